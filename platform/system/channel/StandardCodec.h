#pragma once

#include <optional>
#include <string>

#include "platform/system/channel/FlutterChannel.h"

namespace tolvo_pdf::macos {

/// The standard message codec, byte-compatible with the host's. Decoding never crashes and never allocates more
/// than the message could hold: a truncated message, a count larger than the bytes left, bad UTF-8, an unknown type
/// byte, trailing bytes or nesting beyond `kMaxNesting` throws `tolvo_pdf::Error`.
namespace standard_codec {

constexpr int kMaxNesting = 512;

Bytes encode(const FlutterValue& value);
FlutterValue decode(ByteSpan message);

Bytes encodeMethodCall(const FlutterMethodCall& call);
FlutterMethodCall decodeMethodCall(ByteSpan message);

/// Success envelope: 0 and the value; error envelope: 1, code, message, details.
Bytes encodeSuccess(const FlutterValue& value);
Bytes encodeError(const FlutterError& error);
/// An empty reply means "not implemented".
FlutterReply decodeReply(std::optional<ByteSpan> reply);

}  // namespace standard_codec
}  // namespace tolvo_pdf::macos
