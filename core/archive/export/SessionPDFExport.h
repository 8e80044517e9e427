#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/archive/session/Session.h"
#include "core/pdf/Document.h"

namespace tolvo_pdf::drawing {

/// What happens to Tape marks when marks become PDF annotations; other values are refused.
enum class TapeExportMode : std::uint32_t {
  omitTape = 0,  ///< Tape marks are left out
  drawTape = 1,  ///< Tape marks are drawn, after every other mark of their page
};

// Marks become real PDF annotations with appearance streams, written by the PDF engine in the marks' own units.
// Each call runs on its caller's thread from start to end; the engine serialises its own PDF library calls.

/// Opens `sourceBytes` (with `password`) after checking that they are exactly the session's source, by SHA-256
/// and by the page sizes, and returns the document with the session's marks applied.
std::shared_ptr<Document> prepareSessionPDF(std::vector<std::uint8_t> sourceBytes, const Session& session,
                                            const std::string& password, TapeExportMode mode);
/// The same for the PDF file at `source` (at most 512 MiB).
std::shared_ptr<Document> prepareSessionPDF(const std::filesystem::path& source, const Session& session,
                                            const std::string& password, TapeExportMode mode);

/// Prepares the document and publishes it as the new file `destination`, which must not exist. Nothing is
/// written when any step fails.
void exportSessionPDF(std::vector<std::uint8_t> sourceBytes, const std::filesystem::path& destination,
                      const Session& session, const std::string& password, TapeExportMode mode);
void exportSessionPDF(const std::filesystem::path& source, const std::filesystem::path& destination,
                      const Session& session, const std::string& password, TapeExportMode mode);

namespace detail {
/// Adds `marks` (with their page indexes) to `document`, which nobody else uses, in mark order: paths, variable
/// ink, highlights and notes at once; Pencil, image and sticky-paper marks collected and written at their places
/// in one batch each; Tape last under `drawTape`. Returns the document changed in place or the one the batches
/// produced. A failure may leave the given document partly annotated.
std::shared_ptr<Document> applyPDFMarks(std::shared_ptr<Document> document, std::span<const Mark> marks,
                                        TapeExportMode mode);
}  // namespace detail

}  // namespace tolvo_pdf::drawing
