#include "core/drawing/Identity.h"

#include "core/base/Random.h"
#include "core/base/Sha256.h"

namespace tolvo_pdf::drawing {
namespace {

std::array<std::uint8_t, 16> randomIdentityBytes() {
  std::array<std::uint8_t, 16> bytes;
  randomBytes(bytes);
  // The version and variant bits also make the all-zero value impossible.
  bytes[6] = static_cast<std::uint8_t>(0x40 | (bytes[6] & 0x0F));
  bytes[8] = static_cast<std::uint8_t>(0x80 | (bytes[8] & 0x3F));
  return bytes;
}

}  // namespace

MarkId newMarkId() { return MarkId{randomIdentityBytes()}; }
PageId newPageId() { return PageId{randomIdentityBytes()}; }

std::string dataSHA256(ByteSpan data) { return sha256Hex(data); }

}  // namespace tolvo_pdf::drawing
