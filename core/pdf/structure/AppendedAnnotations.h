#pragma once

// Pending annotations written as an update appended to a PDF that PDFium saved. Internal to core/pdf; runs in qpdf
// and zlib without the engine lock.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

/// What the update can work out before the saved file exists: the records in page order, the distinct
/// appearances (deflated) and ink lists (as text), and which records share them. The appearances are still being
/// deflated on helper threads when the rest is ready, so that the update's own work overlaps with them.
struct PreparedAnnotations {
  std::vector<const pdfium::PendingAnnotation*> ordered;  ///< borrowed from the records given
  std::vector<std::string> appearanceHeads;               ///< the key of each record's appearance dictionary
  std::vector<std::size_t> appearanceOf;                  ///< each record's distinct appearance
  std::vector<std::size_t> appearanceFirsts;              ///< the first record of each distinct appearance
  std::future<std::vector<Bytes>> appearances;            ///< each distinct appearance's content, deflated
  std::vector<std::string> inks;             ///< the ink list text of the first record of each distinct ink list
  std::vector<std::size_t> inkOf;            ///< each record's distinct ink list
  std::vector<std::int64_t> sharedInk;       ///< for each distinct ink list, its shared object, or -1 when used once
  std::vector<std::size_t> sharedInkFirsts;  ///< the first record of each shared ink list
};

/// Works out `PreparedAnnotations`; needs neither PDFium nor the engine lock, so it runs beside PDFium's save.
PreparedAnnotations prepareAnnotations(const pdfium::PendingPages& pending);

/// An update as it is written: its text, with each deflated content in its place.
struct PendingUpdate {
  std::string text;
  /// The contents in order, each with the length of the text that goes before it.
  std::vector<std::pair<std::size_t, Bytes>> contents;

  /// Hands the update to `write` in order, in pieces of any size; false as soon as `write` refuses one.
  bool writeTo(const std::function<bool(ByteSpan)>& write) const;
};

/// The bytes that, appended to the saved file, add every pending annotation after its page's own ones: the
/// appearance streams compressed, the annotation dictionaries in compressed object streams, the changed page
/// dictionaries, and a cross-reference stream that continues the file's own cross-reference chain. None when the
/// saved file cannot be extended that way (encrypted, read only with warnings, or pages and annotation counts
/// other than PDFium's); the caller then lets PDFium write the annotations itself. The saved file is read while
/// `preparing` is still under way.
std::optional<PendingUpdate> pendingUpdate(const std::string& path, const SavedFile& saved,
                                           const pdfium::PendingPages& pending,
                                           std::future<PreparedAnnotations>& preparing);

}  // namespace tolvo_pdf::detail
