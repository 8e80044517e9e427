#pragma once

#include <cstdint>
#include <vector>

#include "core/pdf/Composition.h"
#include "core/pdf/structure/Structure.h"

namespace tolvo_pdf::detail {

/// The running counts of one whole composition or transfer, each kept at or below `kStructureBudget`.
struct CompositionBudget {
  std::uint64_t pages = 0;           ///< source pages loaded for copying
  std::uint64_t fields = 0;          ///< form field nodes indexed in those sources
  std::uint64_t annotations = 0;     ///< entries of the "/Annots" arrays of all their pages
  std::uint64_t copies = 0;          ///< copy work of the pages actually copied
  std::uint64_t navigationWork = 0;  ///< work of the navigation fix-up
};

/// Appends a copy of each listed page of `source` (in order, repeats allowed) to the end of `target`, with fresh
/// annotations and form fields and their relationships pointing at the copies, also across the pages of the batch.
/// Navigation to pages left behind is removed first (changing `source`) and counted. Pages already in `target`
/// are not touched. The result's bytes stay empty.
PDFPageCopyResult appendBatch(QPDF& source, QPDF& target, const std::vector<int>& pages, CompositionBudget& budget);

}  // namespace tolvo_pdf::detail
