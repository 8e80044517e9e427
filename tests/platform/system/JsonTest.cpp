#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/system/Json.h"

namespace tolvo_pdf::macos {
namespace {

using namespace std::string_literals;

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Json, RefusesWhatIsNotExactlyOneJsonText) {
  const std::string refused[] = {
      "",
      "\xEF\xBB\xBF{}",     // byte-order mark
      "{}\0junk"s,          // NUL, with junk behind it
      "{\"a\":\"x\0y\"}"s,  // NUL inside a string
      "\0"s,
      "{} {}",                   // trailing content
      "[1,]",                    // trailing comma
      "{\"a\":1 // comment\n}",  // comments
      "\"\xC3\x28\"",            // bad UTF-8
      "\"\xED\xA0\x80\"",        // encoded surrogate
      "[\"\\ud800\"]",           // lone escaped surrogate
      "[01]",
      "NaN",
      nested(kMaxJsonDepth + 1),
      std::string(100000, '['),
  };
  for (const std::string& text : refused) {
    EXPECT_FALSE(parseJson(text).has_value()) << testing::PrintToString(text);
  }
}

TEST(Json, AcceptsDepthUpToTheLimitAndKeepsKeysInOrder) {
  auto deep = parseJson(nested(kMaxJsonDepth));
  ASSERT_TRUE(deep.has_value());
  Json copy = *deep;  // The library copies recursively; the limit keeps that safe.
  EXPECT_EQ(writeJson(copy), nested(kMaxJsonDepth));

  auto object = parseJson(" {\"z\":1,\"a\":[true,null,\"\\u0000\xC3\xA9\"],\"m\":{\"k\":-2}} ");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(writeJson(*object), "{\"z\":1,\"a\":[true,null,\"\\u0000\xC3\xA9\"],\"m\":{\"k\":-2}}");
  EXPECT_EQ((*object)["a"][2].get<std::string>(), "\0\xC3\xA9"s);
  EXPECT_EQ(parseJson("7")->get<int>(), 7);
}

// Switches LC_NUMERIC to German, with its decimal comma, for the life of the object. The locale is compiled into
// the build tree, since a machine need not have it installed.
class GermanNumbers {
 public:
  GermanNumbers() {
    std::string directory = TOLVO_BINARY_DIR "/test-locales";
    std::string command = "mkdir -p '" + directory + "' && { [ -d '" + directory +
                          "/de_DE.UTF-8' ] || localedef -i de_DE -f UTF-8 '" + directory + "/de_DE.UTF-8'; }";
    EXPECT_EQ(std::system(command.c_str()), 0) << "localedef could not build de_DE";
    setenv("LOCPATH", directory.c_str(), 1);
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    EXPECT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
  }
  ~GermanNumbers() {
    std::setlocale(LC_NUMERIC, saved_.c_str());
    unsetenv("LOCPATH");
  }

 private:
  std::string saved_;
};

TEST(Json, NumbersIgnoreTheProcessLocale) {
  GermanNumbers german;
  Json value = {{"half", 0.5}, {"big", 1e21}, {"int", 1234567}, {"neg", -0.25}};
  EXPECT_EQ(writeJson(value), "{\"half\":0.5,\"big\":1e+21,\"int\":1234567,\"neg\":-0.25}");
  auto parsed = parseJson("[595.3,1e-3]");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ((*parsed)[0].get<double>(), 595.3);
  EXPECT_EQ((*parsed)[1].get<double>(), 0.001);
}

TEST(Json, WritingNeverThrows) {
  Json value = {{"bad", "a\xFF"}, {"nan", std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_EQ(writeJson(value), "{\"bad\":\"a\xEF\xBF\xBD\",\"nan\":null}");
}

}  // namespace
}  // namespace tolvo_pdf::macos
