#pragma once

#include <string>
#include <vector>

#include "core/base/Bytes.h"
#include "core/drawing/Geometry.h"
#include "platform/legacy/LegacyInk.h"
#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {

/// Limits of one preparation, checked before the work they bound.
inline constexpr int kMaxLegacyPdfPages = 10000;
inline constexpr std::size_t kMaxLegacyPdfBytes = 536870912;
inline constexpr std::size_t kMaxLegacyPointsPerRecord = 8192;
inline constexpr std::uint64_t kMaxLegacyPreparedPoints = 200000;
inline constexpr double kMaxLegacyCoordinate = 1000000000;
inline constexpr std::uint64_t kMaxLegacyPreparedMetadata = 1048576;
inline constexpr std::size_t kMaxLegacyArchiveBytes = 16777216;

/// The legacy PDF as the import needs it: one geometry and one displayed size a page, in page order.
struct LegacySource {
  std::string digest;  ///< SHA-256 of the PDF's bytes, 64 lowercase hexadecimal characters
  /// The visible box as PDFium bounds the page (crop box within media box, both inherited) and the page's
  /// "/Rotate" as the file states it, inherited and not normalised.
  std::vector<drawing::LegacyPageGeometry> geometries;
  /// The page sizes exactly as PDFium reports them, which is how an opened document's sizes are compared.
  std::vector<PageSize> pageSizes;
};

/// Reads the geometry of every page of a legacy PDF. Throws "Cannot read legacy PDF geometry" (no bytes, or more
/// than 512 MiB), "Unsupported legacy PDF" (not a readable PDF, encrypted even without a password, or a page tree
/// that PDFium and the file's structure count differently) or "Invalid legacy page count" (not 1..10000 pages).
LegacySource readLegacySource(ByteSpan pdf);

/// Checks the record dictionaries field by field, in order, and turns them into legacy records with their rich
/// text and images prepared, under the running budgets of one preparation (points, metadata, images). `pageCount`
/// is the number of pages of the legacy PDF. Throws at the first refusal; nothing is kept.
std::vector<drawing::LegacyInk> readLegacyRecords(const FlutterValue& records, std::size_t pageCount);

/// The legacy import as one call: reads the legacy PDF's pages (`readLegacySource`), checks and prepares the
/// record dictionaries (`readLegacyRecords`), places them on a catalog of the PDF's pages with their receipts
/// (`prepareLegacyAnnotations`) and returns the encoded annotation snapshot, bound to the PDF's digest and page
/// sizes, of at most 16 MiB ("Legacy archive budget exceeded"). `records` is the list of record dictionaries.
/// Throws `Error` at the first refusal, with the message of the step that refused; nothing is kept and no file is
/// written. Runs on the calling thread (the editor's worker queue) and shares no state, so several may run at once.
Bytes TPPrepareLegacyInk(ByteSpan pdf, const FlutterValue& records);

}  // namespace tolvo_pdf::macos
