/*
 * Pins down the value that channel messages are built from: which kinds stay distinct, which
 * accessors throw, how a map resolves a key and how a string's length is counted. Each test builds
 * its own values and shares no state with the others, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {
namespace {

TEST(FlutterValue, KeepsAbsentNullAndEachKindApart) {
  FlutterValue absent;
  FlutterValue null = FlutterValue::null();
  EXPECT_TRUE(absent.isAbsent());
  EXPECT_FALSE(absent.isPresent());
  EXPECT_TRUE(null.isNull());
  EXPECT_FALSE(null.isPresent());
  EXPECT_NE(absent, null);
  EXPECT_NE(FlutterValue(1), FlutterValue(1.0)) << "an integer and a double stay apart";
  EXPECT_NE(FlutterValue(true), FlutterValue(1));
  // Booleans, integers and doubles are all numbers, as they were on the platform.
  EXPECT_TRUE(FlutterValue(true).isNumber());
  EXPECT_TRUE(FlutterValue(2.5).isNumber());
  EXPECT_EQ(FlutterValue(true).doubleValue(), 1.0);
  EXPECT_EQ(FlutterValue(std::int64_t{-7}).doubleValue(), -7.0);
  EXPECT_FALSE(FlutterValue("1").isNumber());
  EXPECT_FALSE(null.isNumber());
}

TEST(FlutterValue, WrongKindAccessThrowsChannelValueError) {
  EXPECT_THROW(FlutterValue("x").integerValue(), ChannelValueError);
  EXPECT_THROW(FlutterValue(1).string(), ChannelValueError);
  EXPECT_THROW(FlutterValue().list(), ChannelValueError);
  EXPECT_THROW(FlutterValue(1.0).boolValue(), ChannelValueError);
  EXPECT_THROW(FlutterValue(FlutterValue::List{}).data(), ChannelValueError);
  // Two bytes cannot hold a whole number of four-byte int32 elements. The next line is refused for
  // its kind instead: a string is not typed data, even over an empty buffer.
  EXPECT_THROW(FlutterValue::typedData(FlutterValue::Kind::int32s, std::make_shared<const Bytes>(Bytes{1, 2})), Error);
  EXPECT_THROW(FlutterValue::typedData(FlutterValue::Kind::string, std::make_shared<const Bytes>()), Error);
}

TEST(FlutterValue, MapLookupFindsTheLastEntryOfAKey) {
  FlutterValue map(FlutterValue::Map{{"a", 1}, {"b", FlutterValue::null()}, {"a", 2}, {3, "three"}});
  EXPECT_EQ(map["a"], FlutterValue(2));
  EXPECT_TRUE(map["b"].isNull()) << "a null entry is present as null";
  EXPECT_TRUE(map["c"].isAbsent());
  EXPECT_EQ(map.find(3), FlutterValue("three"));
  // Keys match by kind as well as by number, so the integer key 3 is not found through 3.0.
  EXPECT_TRUE(map.find(3.0).isAbsent());
  EXPECT_TRUE(FlutterValue(1)["a"].isAbsent()) << "looking into a non-map finds nothing";
  EXPECT_EQ(mapOf({{"x", 1}, {"y", 2}}), mapOf({{"y", 2}, {"x", 1}})) << "maps compare regardless of order";
}

TEST(FlutterValue, CountsStringsInUtf16Units) {
  EXPECT_EQ(FlutterValue("abc").utf16Length(), 3u);
  EXPECT_EQ(FlutterValue("\xC3\xA9").utf16Length(), 1u);
  // The literal is split because a hex escape takes every hex digit after it, so "\x80a" would be
  // read as one escape. The four bytes are one character and count as a surrogate pair: 2 + 1 = 3.
  EXPECT_EQ(FlutterValue("\xF0\x9F\x98\x80"
                         "a")
                .utf16Length(),
            3u)
      << "a supplementary character counts two";
}

}  // namespace
}  // namespace tolvo_pdf::macos
