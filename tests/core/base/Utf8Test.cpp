/*
 * Checks UTF-8 validation, stepwise decoding and conversion to and from UTF-16, mostly with
 * sequences at the edges of what is allowed.
 */
#include <gtest/gtest.h>

#include "core/base/Utf8.h"

namespace tolvo_pdf {
namespace {

TEST(Utf8, RefusesMalformedSequences) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  // F4 8F BF BF is U+10FFFF and F4 90 80 80 is one past it. C0 AF would spell '/' in two bytes.
  // The last case passes its length because a literal alone would end at the zero.
  const Case cases[] = {
      {"ascii", "abc", true},
      {"two bytes", "\xC3\xA9", true},
      {"largest scalar", "\xF4\x8F\xBF\xBF", true},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"stray continuation", "\x80", false},
      {"truncated", "\xE2\x82", false},
      {"bad continuation", "\xE2\x28\xA1", false},
      {"nul is a scalar", std::string("a\0b", 3), true},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8::valid(c.bytes), c.valid) << c.name;
}

TEST(Utf8, DecodesAndLeavesOffsetOnFailure) {
  // One byte, then four, then two of a three-byte sequence: the offset goes 0, 1, 5 and must stay
  // at 5.
  std::string text = "a\xF0\x9F\x98\x80\xE2\x82";
  std::size_t offset = 0;
  EXPECT_EQ(utf8::next(text, offset), U'a');
  EXPECT_EQ(utf8::next(text, offset), U'\U0001F600');
  std::size_t before = offset;
  EXPECT_FALSE(utf8::next(text, offset));
  EXPECT_EQ(offset, before);
}

TEST(Utf8, ConvertsToAndFromUtf16) {
  std::string text = "x\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
  // Three characters take one unit each and the last a surrogate pair: 3 + 2 = 5.
  EXPECT_EQ(utf8::utf16Length(text), 5u);
  auto wide = utf8::toUtf16(text);
  ASSERT_TRUE(wide);
  EXPECT_EQ(*wide, u"x\u00E9\u4E2D\U0001F600");
  EXPECT_EQ(utf8::fromUtf16(*wide), text);
  std::u16string lone = u"a";
  lone.push_back(0xD800);
  EXPECT_FALSE(utf8::fromUtf16(lone));
  EXPECT_EQ(utf8::fromUtf16(lone, U'\uFFFD'), "a\xEF\xBF\xBD");
  std::string encoded;
  // These sit on both sides of each change in encoded length, from one byte to four.
  for (char32_t c : {U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000'}) {
    encoded = utf8::encode(c);
    std::size_t offset = 0;
    EXPECT_EQ(utf8::next(encoded, offset), c);
    EXPECT_EQ(offset, encoded.size());
  }
}

}  // namespace
}  // namespace tolvo_pdf
