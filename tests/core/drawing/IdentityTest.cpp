/*
 * Checks that new identities are distinct and marked as version 4 UUIDs, how identities are
 * ordered, and the hash of empty data.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/drawing/Identity.h"

namespace tolvo_pdf::drawing {
namespace {

TEST(Identity, FreshIdentitiesCarryVersionFourBits) {
  std::set<MarkId> seen;
  for (int i = 0; i < 1000; ++i) {
    MarkId id = newMarkId();
    EXPECT_EQ(id.bytes[6] >> 4, 4);
    // The top two bits of byte 8 are the UUID variant, binary 10.
    EXPECT_EQ(id.bytes[8] >> 6, 2);
    EXPECT_FALSE(id.isZero());
    seen.insert(id);
    PageId page = newPageId();
    EXPECT_EQ(page.bytes[6] >> 4, 4);
    EXPECT_EQ(page.bytes[8] >> 6, 2);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Identity, OrdersBytesAsUnsigned) {
  MarkId low, high;
  // Read as signed bytes, 0x80 would be -128 and sort before 0x7F.
  low.bytes[0] = 0x7F;
  high.bytes[0] = 0x80;
  EXPECT_LT(low, high);
  EXPECT_TRUE(MarkId{}.isZero());
}

TEST(Identity, ContentHashIsLowercaseHex) {
  EXPECT_EQ(dataSHA256({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace tolvo_pdf::drawing
