#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/Hex.h"
#include "core/store/AnnotationDigestMap.h"
#include "core/store/AnnotationObject.h"

namespace tolvo_pdf::drawing {
namespace {

// Keys whose first eight bytes (the slot) and next four (the tag) are chosen, so that probes collide on purpose.
// The slots are the last ones of any table size, so that probes also wrap around.
AnnotationDigestKey keyOf(std::uint8_t slot, std::uint8_t tag, std::uint8_t rest) {
  AnnotationDigestKey key;
  for (std::size_t i = 0; i < 8; ++i) key.bytes[i] = 0xFF;
  key.bytes[0] = static_cast<std::uint8_t>(0xFF - slot);
  key.bytes[8] = tag;
  key.bytes[31] = rest;
  return key;
}

// A key spells its digest back byte for byte, for every digit; anything but 64 lowercase hexadecimal characters has
// no key.
TEST(AnnotationDigestMapTest, KeysAreTheBytesTheirDigestsSpell) {
  AnnotationDigestKey every;
  for (std::size_t i = 0; i < every.bytes.size(); ++i) every.bytes[i] = static_cast<std::uint8_t>(i * 0x11 + i / 16);
  for (const AnnotationDigestKey& key : {every, AnnotationDigestKey{}}) {
    std::optional<AnnotationDigestKey> parsed = annotationDigestKey(toHex(key.bytes));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->bytes, key.bytes);
  }
  const std::string good = toHex(every.bytes);
  for (const std::string& bad : {std::string(63, 'a'), good + "0", "A" + good.substr(1), "g" + good.substr(1),
                                 ":" + good.substr(1), "/" + good.substr(1), "`" + good.substr(1)})
    EXPECT_FALSE(annotationDigestKey(bad).has_value()) << bad;
}

// A reference keeps whatever digest text it is given, exactly: a SHA-256's in place, a longer one from outside whole,
// so that the checks refuse it rather than a valid-looking prefix. Copies, moves and assignments, from itself too,
// keep the text.
TEST(AnnotationDigestMapTest, ReferencesKeepTheirDigestTextsWhole) {
  AnnotationDigestKey every;
  for (std::size_t i = 0; i < every.bytes.size(); ++i) every.bytes[i] = static_cast<std::uint8_t>(i * 7);
  const std::string good = toHex(every.bytes);
  for (const std::string& text : {good, good + "0", good + good + good, std::string(), std::string("abc")}) {
    AnnotationObjectRef ref{AnnotationObjectKind::leaf, 300, text};
    EXPECT_EQ(ref.digest.view(), text);
    EXPECT_EQ(validAnnotationObjectRef(ref), text == good) << text;
    AnnotationObjectRef copy = ref;
    EXPECT_EQ(copy, ref);
    AnnotationObjectRef moved = std::move(copy);
    EXPECT_EQ(moved.digest, text);
    copy = moved;
    copy = copy;
    const std::string tail = text.substr(text.empty() ? 0 : 1);
    copy.digest = copy.digest.view().substr(text.empty() ? 0 : 1);
    EXPECT_EQ(copy.digest, tail);
    moved = std::move(copy);
    EXPECT_EQ(moved.digest + "!", tail + "!");
    EXPECT_LT(AnnotationDigestText(text), AnnotationDigestText(text + "0"));
  }
}

// Same slot with other tags, same slot and tag with other bytes, and enough keys to grow the table several times:
// every key keeps its own value and its place, absent keys are not found, and entries stay in insertion order.
TEST(AnnotationDigestMapTest, CollidingKeysKeepTheirValuesThroughGrowth) {
  std::vector<AnnotationDigestKey> keys;
  for (int i = 0; i < 300; ++i)
    keys.push_back(
        keyOf(static_cast<std::uint8_t>(i % 3), static_cast<std::uint8_t>(i % 7), static_cast<std::uint8_t>(i)));
  AnnotationDigestMap<int> map;
  std::vector<const int*> places;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto [value, inserted] = map.tryEmplace(keys[i], static_cast<int>(i));
    ASSERT_TRUE(inserted);
    ASSERT_EQ(*value, static_cast<int>(i));
    places.push_back(value);
  }
  EXPECT_EQ(map.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_NE(map.find(keys[i]), nullptr);
    EXPECT_EQ(*map.find(keys[i]), static_cast<int>(i));
    // Values stay where they were entered while the table grows.
    EXPECT_EQ(map.find(keys[i]), places[i]);
  }
  EXPECT_FALSE(map.contains(keyOf(0, 0, 255)));
  EXPECT_FALSE(map.contains(keyOf(9, 0, 0)));

  auto [again, inserted] = map.tryEmplace(keys[42], -1);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(*again, 42);

  std::size_t position = 0;
  for (const auto& [key, value] : map) {
    EXPECT_EQ(key, keys[position]);
    EXPECT_EQ(value, static_cast<int>(position));
    ++position;
  }

  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_FALSE(map.contains(keys[0]));
  EXPECT_TRUE(map.tryEmplace(keys[0], 7).second);
}

}  // namespace
}  // namespace tolvo_pdf::drawing
