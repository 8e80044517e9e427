#pragma once

#include <optional>
#include <string>

#include "platform/system/channel/FlutterChannel.h"

namespace tolvo_pdf::macos {

/// The standard message codec, byte-compatible with the host's: little-endian values, each a type byte and its
/// payload; sizes in one byte below 254, else 254 and a u16, or 255 and a u32; doubles and the elements of typed
/// lists padded to their own size, counted from the start of the message.
///
/// Decoding never crashes and never allocates more than the message could hold: a truncated message, a count larger
/// than the bytes left, bad UTF-8, an unknown type byte, trailing bytes or nesting of lists and maps beyond
/// `kMaxNesting` throws `tolvo_pdf::Error`. A null at the top of a message (the whole message, the arguments of a
/// call, the result of a reply) decodes as absent, as the platform gave nil there; inside a list or map it is null.
/// Encoding writes absent as null, and throws `tolvo_pdf::Error` for a string that is not UTF-8, a size beyond a
/// u32 or nesting beyond `kMaxNesting`. All functions are pure and may be called from any thread.
namespace standard_codec {

constexpr int kMaxNesting = 512;

Bytes encode(const FlutterValue& value);
FlutterValue decode(ByteSpan message);

/// A call is the method name (a string) followed by the arguments.
Bytes encodeMethodCall(const FlutterMethodCall& call);
FlutterMethodCall decodeMethodCall(ByteSpan message);

/// Success envelope: 0 and the value; error envelope: 1, code, message, details.
Bytes encodeSuccess(const FlutterValue& value);
Bytes encodeError(const FlutterError& error);
/// The bytes of any reply; nothing for "not implemented", which travels as an empty reply.
std::optional<Bytes> encodeReply(const FlutterReply& reply);
/// An empty reply, or none, means "not implemented". An error envelope may carry a fourth value, a stack trace
/// (string or null), which is read and dropped.
FlutterReply decodeReply(std::optional<ByteSpan> reply);

}  // namespace standard_codec
}  // namespace tolvo_pdf::macos
