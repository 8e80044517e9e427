// The standard message codec as a peer reaches it: whole messages, method calls and replies. Whatever decodes
// must encode, and its encoding must be a fixed point (decoded and encoded once more, the same bytes): a value that
// changed on the way would reach a handler other than the one the peer sent.

#include <cstdint>
#include <optional>

#include "core/base/Error.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/system/channel/StandardCodec.h"

namespace tolvo_pdf::fuzz {
namespace {

using namespace tolvo_pdf::macos;
namespace codec = tolvo_pdf::macos::standard_codec;

Bytes replyBytes(const FlutterReply& reply) { return codec::encodeReply(reply).value_or(Bytes{}); }

void writeSeeds(auto seed) {
  FlutterValue::Map map{{"page", 3}, {"zoom", 1.5}, {"name", "n\xC3\xA9"}, {"flag", true}};
  map.push_back({"list", FlutterValue::List{1, 2.5, FlutterValue(), "x"}});
  map.push_back({"bytes", FlutterValue::bytes(Bytes{1, 2, 3, 4, 5})});
  map.push_back({"floats", FlutterValue::typedData(FlutterValue::Kind::float64s,
                                                   std::make_shared<const Bytes>(Bytes(16, 0x40)))});
  FlutterValue value(map);
  auto tagged = [](std::uint8_t kind, Bytes bytes) {
    bytes.insert(bytes.begin(), kind);
    return bytes;
  };
  seed("value", tagged(0, codec::encode(value)));
  seed("call", tagged(1, codec::encodeMethodCall({"open", value})));
  seed("success", tagged(2, codec::encodeSuccess(value)));
  seed("error", tagged(2, codec::encodeError({"tolvo_pdf_error", "Invalid editor command", value})));
}

}  // namespace
}  // namespace tolvo_pdf::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tolvo_pdf::fuzz::writeSeedsIfAsked([](auto seed) { tolvo_pdf::fuzz::writeSeeds(seed); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvo_pdf;
  using namespace tolvo_pdf::fuzz;
  if (size == 0) return -1;
  ByteSpan message(data + 1, size - 1);
  switch (data[0]) {
    case 0: requireFixedPoint(message, codec::decode, codec::encode); break;
    case 1: requireFixedPoint(message, codec::decodeMethodCall, codec::encodeMethodCall); break;
    case 2:
      requireFixedPoint(
          message, [](ByteSpan m) { return codec::decodeReply(m); }, replyBytes);
      break;
    default: return -1;
  }
  return 0;
}
