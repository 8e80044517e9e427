#pragma once

// Pending annotations written as an update appended to a PDF that PDFium saved. Internal to core/pdf; runs in qpdf
// and zlib without the engine lock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/base/Bytes.h"
#include "core/pdf/PendingAnnotations.h"

namespace tolvo_pdf::detail {

/// What the update needs to know of the saved file besides its path.
struct SavedFile {
  std::uint64_t size = 0;  ///< its length in bytes
  std::string tail;        ///< its last bytes, which hold "startxref"
  int pageCount = 0;       ///< pages as PDFium counted them
  /// The annotations PDFium counted on every page that has pending ones.
  std::map<int, int> annotationCounts;
};

/// The bytes that, appended to the saved file, add every pending annotation after its page's own ones: the
/// appearance streams compressed, the annotation dictionaries in compressed object streams, the changed page
/// dictionaries, and a cross-reference stream that continues the file's own cross-reference chain. None when the
/// saved file cannot be extended that way (encrypted, read only with warnings, or pages and annotation counts
/// other than PDFium's); the caller then lets PDFium write the annotations itself.
std::optional<Bytes> pendingUpdate(const std::string& path, const SavedFile& saved,
                                   const pdfium::PendingPages& pending);

}  // namespace tolvo_pdf::detail
