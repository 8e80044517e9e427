/*
 * Checks how a cache scope is parsed from its JSON text and tied to its key. The text must be an
 * array of six non-empty strings whose second is the owner and whose last is the source hash, and
 * the key must be the digest of the exact text. The helpers build such arrays and compute the
 * matching key, so most cases differ from a valid pair in one detail.
 */
#include <gtest/gtest.h>

#include "platform/services/cache/TPSourceCacheScope.h"
#include "platform/services/cache/TPSourceCacheStorage.h"

namespace tolvo_pdf::macos {
namespace {

const std::string kHash = TPSourceCacheScope::digest(asBytes("source"));

// Puts quotes and commas around the strings without escaping them, so {"a", "b"} becomes
// ["a","b"]. A backslash sequence passed in therefore reaches the parser as a JSON escape.
std::string arrayOf(std::vector<std::string> strings) {
  std::string out = "[";
  for (std::size_t i = 0; i < strings.size(); ++i) out += (i ? ",\"" : "\"") + strings[i] + "\"";
  return out + "]";
}

// Computes the right key for whatever text it gets, so a refusal must come from the text itself.
Result<TPSourceCacheScope> make(const std::string& text) {
  return TPSourceCacheScope::make(text, TPSourceCacheScope::digest(asBytes(text)));
}

// Only the invalidInput failure counts. A result that fails with another error is not refused in
// this sense.
bool refused(const Result<TPSourceCacheScope>& result) {
  return !result.ok() && result.error() == TPSourceCacheStorage::failure(TPSourceCacheStorage::Code::invalidInput);
}

TEST(SourceCacheScope, KeepsTheTextAsSentAndItsParts) {
  std::string text = arrayOf({"a", "owner", "c", "d", "e", kHash});
  auto scope = make(text);
  ASSERT_TRUE(scope);
  EXPECT_EQ(scope.value().canonical, text);
  EXPECT_EQ(scope.value().owner, "owner");
  EXPECT_EQ(scope.value().hash, kHash);
  EXPECT_EQ(scope.value().key, TPSourceCacheScope::digest(asBytes(text)));
  // The same array written with other spacing is another text, so its key differs.
  std::string spaced = "[ " + text.substr(1);
  EXPECT_TRUE(refused(TPSourceCacheScope::make(spaced, scope.value().key)));
  EXPECT_EQ(TPSourceCacheScope::digest({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(SourceCacheScope, RefusesEveryMalformedPair) {
  std::string upper = kHash;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string combining;  // 512 characters of two code points each: more than 512 code units and bytes
  for (int i = 0; i < 512; ++i) combining += "e\xcc\x81";
  // The cases cover a wrong number of elements, a wrong type, empty or NUL content, a malformed
  // hash and an overlong element.
  const std::string cases[] = {
      arrayOf({"a", "b", "c", "d", kHash}),
      arrayOf({"a", "b", "c", "d", "e", "f", kHash}),
      R"(["a","b","c","d",5,")" + kHash + "\"]",
      R"({"a":"b"})",
      arrayOf({"", "b", "c", "d", "e", kHash}),
      arrayOf({"a", "b\\u0000", "c", "d", "e", kHash}),
      arrayOf({"a", "b", "c", "d", "e", upper}),
      arrayOf({"a", "b", "c", "d", "e", kHash.substr(1)}),
      arrayOf({"a", "b", "c", "d", "e", kHash + "0"}),
      arrayOf({"a", "b", std::string(513, 'x'), "d", "e", kHash}),
      arrayOf({"a", "b", combining + "e", "d", "e", kHash}),
  };
  for (const std::string& text : cases) EXPECT_TRUE(refused(make(text))) << text.substr(0, 80);
  // This element is 1536 bytes long but has 512 visible characters, so the limit counts
  // characters, not bytes or code points.
  EXPECT_TRUE(make(arrayOf({"a", "b", combining, "d", "e", kHash})));
  EXPECT_TRUE(make(arrayOf({"a", "b", std::string(512, 'x'), "d", "e", kHash})));

  std::string valid = arrayOf({"a", "b", "c", "d", "e", kHash});
  EXPECT_TRUE(refused(TPSourceCacheScope::make(valid, TPSourceCacheScope::digest(asBytes(valid + " ")))));
  std::string key = TPSourceCacheScope::digest(asBytes(valid));
  // The same digest in capitals is refused, so keys are compared letter for letter.
  for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(refused(TPSourceCacheScope::make(valid, key)));

  // Broken JSON and a bare string report a property list error, while a parsed object, as in the
  // cases above, counts as invalid input.
  auto notJson = make("[\"a\",");
  ASSERT_FALSE(notJson);
  EXPECT_EQ(notJson.error(), cocoaError(CocoaCode::propertyListReadCorrupt));
  EXPECT_EQ(make("\"bare\"").error(), cocoaError(CocoaCode::propertyListReadCorrupt));

  // 16384 bytes pass the size check (and fail later); one more is refused before parsing.
  std::string padded = arrayOf({"a", "b", "c", "d", "e", kHash});
  // Trailing spaces are legal JSON, so the text grows to exactly 16384 bytes without changing the
  // array.
  std::string atLimit = padded + std::string(16384 - padded.size(), ' ');
  EXPECT_TRUE(make(atLimit));
  EXPECT_TRUE(refused(make(atLimit + " ")));
}

}  // namespace
}  // namespace tolvo_pdf::macos
