/*
 * Holds the codec to exact bytes in both directions. Small helpers assemble expected messages from
 * literal bytes, and tables of named cases run through encode and decode, first for single values,
 * then for method calls and reply envelopes. The malformed tables compare the exact error text
 * through errorOf, so a case passes only if it fails for the expected reason. The recurring
 * subtlety is alignment: padding depends on how many bytes of the whole message come before a
 * value.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "platform/system/channel/StandardCodec.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos {
namespace {

using testing_support::errorOf;

namespace codec = standard_codec;
using Kind = FlutterValue::Kind;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The parentheses select `count` copies of the byte; braces would ask for a list of the two
// values.
Bytes repeat(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

// Shifting takes the lowest byte first whatever the byte order of the machine. For 1.0, whose bits
// are 0x3FF0000000000000, that gives six zeros, then 0xF0, 0x3F.
Bytes littleDouble(double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  Bytes out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return out;
}

// `elements` holds raw little-endian bytes, not element values: as int32s, {1, 0, 0, 0, 2, 0, 0,
// 0} is the two numbers 1 and 2, and the wire count is 2, not 8.
FlutterValue typed(Kind kind, Bytes elements) {
  return FlutterValue::typedData(kind, std::make_shared<const Bytes>(std::move(elements)));
}

struct WireCase {
  const char* name;
  FlutterValue value;
  Bytes bytes;
};

// Each value against the bytes the wire format gives for it, written out by hand.
TEST(StandardCodec, ValuesMatchTheWireFormatBothWays) {
  // Zeros run from the end of the tag or count up to the next multiple of the element size. A lone
  // double has its tag at offset 0, so seven zeros bring it to offset 8; inside the list below,
  // the tag sits at offset 3 and four are enough.
  const std::vector<WireCase> cases = {
      {"true", true, {1}},
      {"false", false, {2}},
      {"small integer", 1, {3, 1, 0, 0, 0}},
      {"negative integer", -2, {3, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"largest int32", std::int64_t{2147483647}, {3, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"beyond int32", std::int64_t{2147483648}, {4, 0, 0, 0, 0x80, 0, 0, 0, 0}},
      {"double padded to 8 from the message start", 1.5, concat({{6}, repeat(0, 7), littleDouble(1.5)})},
      {"negative zero keeps its sign", -0.0, concat({{6}, repeat(0, 7), littleDouble(-0.0)})},
      {"ascii string", "hello", {7, 5, 'h', 'e', 'l', 'l', 'o'}},
      {"utf-8 string counts bytes", "\xC3\xA9", {7, 2, 0xC3, 0xA9}},
      {"empty string", "", {7, 0}},
      {"bytes are not padded", typed(Kind::bytes, {1, 2, 3}), {8, 3, 1, 2, 3}},
      {"int32 list padded to 4", typed(Kind::int32s, {1, 0, 0, 0, 2, 0, 0, 0}), {9, 2, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
      {"int64 list padded to 8", typed(Kind::int64s, repeat(0xFF, 8)),
       concat({{10, 1}, repeat(0, 6), repeat(0xFF, 8)})},
      {"float64 list padded to 8", typed(Kind::float64s, littleDouble(1.0)),
       concat({{11, 1}, repeat(0, 6), littleDouble(1.0)})},
      {"float32 list padded to 4", typed(Kind::float32s, {0, 0, 0x80, 0x3F}), {14, 1, 0, 0, 0, 0, 0x80, 0x3F}},
      {"list", FlutterValue::List{1, "a"}, {12, 2, 3, 1, 0, 0, 0, 7, 1, 'a'}},
      {"null inside a list stays null", FlutterValue::List{FlutterValue::null()}, {12, 1, 0}},
      {"double inside a list is padded from the message start", FlutterValue::List{true, 2.0},
       concat({{12, 2, 1, 6}, repeat(0, 4), littleDouble(2.0)})},
      {"map", mapOf({{"a", true}, {"b", FlutterValue::null()}}), {13, 2, 7, 1, 'a', 1, 7, 1, 'b', 0}},
      {"map with an integer key", FlutterValue(FlutterValue::Map{{7, "x"}}), {13, 1, 3, 7, 0, 0, 0, 7, 1, 'x'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only this direction pins the order of map entries, since maps compare equal in any order.
    EXPECT_EQ(codec::encode(c.value), c.bytes);
    EXPECT_EQ(codec::decode(c.bytes), c.value);
  }
}

TEST(StandardCodec, NullAtTheTopOfAMessageIsAbsent) {
  // Absent and null share the single byte 0, so a decoder cannot tell them apart. At the top level
  // the byte reads back as absent, while inside a list it stays null.
  EXPECT_EQ(codec::encode(FlutterValue()), Bytes{0});
  EXPECT_EQ(codec::encode(FlutterValue::null()), Bytes{0});
  EXPECT_TRUE(codec::decode(Bytes{0}).isAbsent());
  EXPECT_TRUE(codec::decodeMethodCall(Bytes{7, 1, 'f', 0}).arguments.isAbsent());
  // The first 0 is the success envelope and the second is the null result.
  EXPECT_TRUE(std::get<FlutterValue>(codec::decodeReply(Bytes{0, 0})).isAbsent());
}

TEST(StandardCodec, SizesTakeTheirThreeForms) {
  struct SizeCase {
    std::size_t length;
    Bytes header;
  };
  // Up to 253 the size is one byte. 254 announces two little-endian bytes and 255 announces four,
  // so the size 254 itself already needs the longer form: 254, then 0xFE, 0x00.
  const std::vector<SizeCase> cases = {
      {253, {7, 253}},
      {254, {7, 254, 254, 0}},
      {65535, {7, 254, 0xFF, 0xFF}},
      {65536, {7, 255, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'x');
    Bytes wire = concat({c.header, Bytes(text.begin(), text.end())});
    EXPECT_EQ(codec::encode(text), wire);
    EXPECT_EQ(codec::decode(wire).string(), text);
  }
  // A list count takes the same forms; each of the 300 elements is a one-byte true.
  Bytes list = concat({{12, 254, 0x2C, 0x01}, repeat(1, 300)});
  // The count 300 is 0x012C, written low byte first as 0x2C, 0x01 after the marker 254.
  EXPECT_EQ(codec::encode(FlutterValue::List(300, true)), list);
  EXPECT_EQ(codec::decode(list).list().size(), 300u);
  // The reader accepts a longer form than needed, as the host's does.
  EXPECT_EQ(codec::decode(Bytes{7, 254, 1, 0, 'z'}).string(), "z");
}

TEST(StandardCodec, MethodCallsAndRepliesFollowTheEnvelopes) {
  // The arguments' padding is counted from the first byte of the call, not of the arguments.
  Bytes call = concat({{7, 1, 'm', 6}, repeat(0, 4), littleDouble(2.0)});
  // The name takes offsets 0 to 2 and the double's tag offset 3, so four zeros bring the number to
  // offset 8.
  EXPECT_EQ(codec::encodeMethodCall({"m", 2.0}), call);
  FlutterMethodCall decoded = codec::decodeMethodCall(call);
  EXPECT_EQ(decoded.method, "m");
  EXPECT_EQ(decoded.arguments, FlutterValue(2.0));

  // The envelope byte counts towards the alignment too: the tag moves to offset 1, and six zeros
  // are needed where a bare double takes seven.
  Bytes success = concat({{0, 6}, repeat(0, 6), littleDouble(0.5)});
  EXPECT_EQ(codec::encodeSuccess(0.5), success);
  EXPECT_EQ(std::get<FlutterValue>(codec::decodeReply(success)), FlutterValue(0.5));

  // After the envelope byte 1 come three ordinary values in a fixed order: code, message, details.
  Bytes error = {1, 7, 4, 'c', 'o', 'd', 'e', 7, 3, 'm', 's', 'g', 13, 1, 7, 1, 'k', 3, 1, 0, 0, 0};
  EXPECT_EQ(codec::encodeError({"code", "msg", mapOf({{"k", 1}})}), error);
  auto decodedError = std::get<FlutterError>(codec::decodeReply(error));
  EXPECT_EQ(decodedError.code, "code");
  EXPECT_EQ(decodedError.message, "msg");
  EXPECT_EQ(decodedError.details, mapOf({{"k", 1}}));

  // A null message and a trailing stack trace, as other hosts send them.
  auto withTrace = std::get<FlutterError>(codec::decodeReply(Bytes{1, 7, 1, 'c', 0, 0, 7, 2, 's', 't'}));
  EXPECT_EQ(withTrace.code, "c");
  // A null message becomes an empty string, whereas null details become absent.
  EXPECT_EQ(withTrace.message, "");
  EXPECT_TRUE(withTrace.details.isAbsent());

  // Not implemented is the reply without any bytes. On the way back, no reply and an empty span
  // both mean it, although an empty message given to decode is an error.
  EXPECT_EQ(codec::encodeReply(FlutterMethodNotImplemented), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<FlutterMethodNotImplementedTag>(codec::decodeReply(std::nullopt)));
  EXPECT_TRUE(std::holds_alternative<FlutterMethodNotImplementedTag>(codec::decodeReply(ByteSpan())));
}

TEST(StandardCodec, TypedDataIsCopiedOnceAndThenShared) {
  Bytes payload(1 << 20, 0x5A);
  FlutterValue value = FlutterValue::bytes(payload);
  FlutterValue copy = value;
  // Comparing the buffer pointers, not the contents, is what shows that copying a value or putting
  // it in a list leaves the payload shared.
  EXPECT_EQ(copy.sharedData().get(), value.sharedData().get());
  FlutterValue inList = FlutterValue::List{value};
  EXPECT_EQ(inList.list()[0].sharedData().get(), value.sharedData().get());
  FlutterValue decoded = codec::decode(codec::encode(inList));
  EXPECT_EQ(decoded.list()[0].data(), payload);
}

// Each level is a list of one element, around a single true. Depth 2 gives {12, 1, 12, 1, 1}; the
// scalar adds no level of its own.
Bytes nestedLists(int depth) {
  Bytes out;
  for (int i = 0; i < depth; ++i) out.insert(out.end(), {12, 1});
  out.push_back(1);
  return out;
}

struct MalformedCase {
  const char* name;
  Bytes bytes;
  const char* message;
};

TEST(StandardCodec, MalformedMessagesThrowWithoutLargeAllocations) {
  // List, map and typed data counts are held against the bytes that remain, with a message of
  // their own, while an oversized string reports truncation. The int64 case claims 0x1FFFFFFF
  // elements of eight bytes with only ten bytes behind the count.
  const std::vector<MalformedCase> cases = {
      {"empty", {}, "Truncated channel message"},
      {"truncated int32", {3, 1, 0}, "Truncated channel message"},
      {"truncated double", {6, 0, 0, 0, 0, 0, 0, 0, 1, 2}, "Truncated channel message"},
      {"truncated padding", {6, 0}, "Truncated channel message"},
      {"truncated string", {7, 5, 'a'}, "Truncated channel message"},
      {"truncated size", {7, 254, 1}, "Truncated channel message"},
      {"list element cut short", {12, 2, 3, 1}, "Truncated channel message"},
      {"map missing a value", {13, 1, 7, 1, 'a'}, "Truncated channel message"},
      {"list count beyond the bytes", {12, 255, 0xFF, 0xFF, 0xFF, 0xFF, 1}, "Channel message count exceeds its bytes"},
      {"map count beyond the bytes",
       {13, 255, 0xFF, 0xFF, 0xFF, 0x7F, 1, 1},
       "Channel message count exceeds its bytes"},
      {"bytes count beyond the bytes", {8, 255, 0xFF, 0xFF, 0xFF, 0xFF, 1}, "Channel message count exceeds its bytes"},
      {"int64 count beyond the bytes", concat({{10, 255, 0xFF, 0xFF, 0xFF, 0x1F}, repeat(0, 10)}),
       "Channel message count exceeds its bytes"},
      {"string size beyond the bytes", {7, 255, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, "Truncated channel message"},
      {"bad continuation byte", {7, 2, 0xC3, 0x28}, "Invalid UTF-8 in channel message"},
      {"overlong form", {7, 2, 0xC0, 0x80}, "Invalid UTF-8 in channel message"},
      {"surrogate", {7, 3, 0xED, 0xA0, 0x80}, "Invalid UTF-8 in channel message"},
      {"bad UTF-8 in a map key", {13, 1, 7, 1, 0xFF, 0}, "Invalid UTF-8 in channel message"},
      {"large integer type", {5, 1, '1'}, "Unknown channel value type"},
      {"type past the last", {15}, "Unknown channel value type"},
      {"type 255", {255}, "Unknown channel value type"},
      {"trailing byte", {0, 0}, "Trailing bytes in channel message"},
      {"nesting one beyond the limit", nestedLists(codec::kMaxNesting + 1), "Channel message nested too deeply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // errorOf returns an empty string when nothing is thrown, so a message that is wrongly
    // accepted fails here as well.
    EXPECT_EQ(errorOf([&] { codec::decode(c.bytes); }), c.message);
  }
  // Together with the last case above this fixes the boundary: kMaxNesting lists are accepted and
  // one more is refused.
  EXPECT_NO_THROW(codec::decode(nestedLists(codec::kMaxNesting)));
}

TEST(StandardCodec, MalformedCallsAndEnvelopesThrow) {
  // The first case is two well-formed values, the integer 1 and a null, so only the kind of the
  // method name is at fault. The second shows that the arguments must be present on the wire even
  // when they are null.
  const std::vector<MalformedCase> calls = {
      {"method is not a string", {3, 1, 0, 0, 0, 0}, "Invalid method call"},
      {"no arguments", {7, 1, 'm'}, "Truncated channel message"},
      {"trailing value", {7, 1, 'm', 0, 0}, "Trailing bytes in channel message"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { codec::decodeMethodCall(c.bytes); }), c.message);
  }
  // A null code is refused, but a null message is not: the case without details gets past it and
  // fails only for want of the next value. A fourth value is optional, yet the boolean given as a
  // stack trace is rejected.
  const std::vector<MalformedCase> replies = {
      {"unknown envelope", {2, 0}, "Invalid reply envelope"},
      {"code is not a string", {1, 0, 0, 0}, "Invalid reply envelope"},
      {"message is a number", {1, 7, 1, 'c', 3, 0, 0, 0, 0, 0}, "Invalid reply envelope"},
      {"stack trace is a number", {1, 7, 1, 'c', 0, 0, 1}, "Invalid reply envelope"},
      {"error without details", {1, 7, 1, 'c', 0}, "Truncated channel message"},
      {"success with trailing bytes", {0, 0, 0}, "Trailing bytes in channel message"},
  };
  for (const auto& c : replies) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { codec::decodeReply(ByteSpan(c.bytes)); }), c.message);
  }
}

TEST(StandardCodec, EncodingRefusesWhatTheHostCouldNotRead) {
  // 0xC3 opens a two-byte sequence that never gets its second byte. The method name below goes
  // through the same check as a string value.
  EXPECT_EQ(errorOf([] { codec::encode(std::string("\xC3")); }), "Channel string is not UTF-8");
  EXPECT_EQ(errorOf([] { codec::encodeMethodCall({"\xFF", {}}); }), "Channel string is not UTF-8");
  FlutterValue deep = 1;
  // The loop runs kMaxNesting + 1 times, once for each list around the integer, so this is the
  // smallest depth that the decoder refuses too.
  for (int i = 0; i <= codec::kMaxNesting; ++i) deep = FlutterValue::List{deep};
  EXPECT_EQ(errorOf([&] { codec::encode(deep); }), "Channel message nested too deeply");
}

}  // namespace
}  // namespace tolvo_pdf::macos
