/*
 * Adds up the bytes that marks are charged for. Sums use element counts, not vector capacity, so
 * equal marks cost the same.
 */
#include "core/drawing/store/Charges.h"

#include "core/text/StorageCharge.h"

namespace tolvo_pdf::drawing::detail {

constexpr std::uint64_t kPointBytes = 16;
constexpr std::uint64_t kFactorBytes = 8;

std::uint64_t markHeapBytes(const Mark& mark) {
  std::uint64_t bytes = kPointBytes * mark.points.size() + kFactorBytes * mark.widthFactors.size() + mark.text.size() +
                        legacyMetadataStorageCharge(mark.legacyMetadata);
  // Pen pressures cost 8 bytes each: 100 points with pressures come to 1600 + 800 bytes.
  if (mark.pen) bytes += kFactorBytes * mark.pen->pressures.size();
  if (mark.sourceAnchor) bytes += mark.sourceAnchor->pageTextDigest.size();
  if (mark.richText) bytes += text::richTextStorageBytes(*mark.richText);
  return bytes;
}

std::uint64_t changeMarkBytes(const Mark& mark) { return sizeof(Mark) + markHeapBytes(mark); }

std::uint64_t richTextCharge(const Mark& mark) {
  return mark.richText ? text::richTextPersistenceCharge(*mark.richText) : 0;
}

}  // namespace tolvo_pdf::drawing::detail
