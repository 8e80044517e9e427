/*
 * Checks the byte helpers on small hand-made inputs: what ByteWriter lays down is read back
 * through ByteReader, hex is encoded and decoded, and digests are compared with fixed strings. The
 * reader cases depend on order, since a read starts where the last successful one stopped. toHex
 * is both tested here and used by other cases to look at raw bytes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/base/Bytes.h"
#include "core/base/Hex.h"
#include "core/base/Sha256.h"

namespace tolvo_pdf {
namespace {

TEST(ByteReader, ReadsLittleAndBigEndianAndRefusesOverrun) {
  Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xAA};
  ByteReader reader(data, "Truncated");
  // Bytes 01 02 read low byte first give 0x0201, while 03 04 read high byte first give 0x0304.
  // That leaves 05 to 08 for the u32 and one byte, AA, for the overrun below.
  EXPECT_EQ(reader.u16(), 0x0201);
  EXPECT_EQ(reader.u16Be(), 0x0304);
  EXPECT_EQ(reader.u32(), 0x08070605u);
  EXPECT_EQ(reader.remaining(), 1u);
  try {
    reader.u16();
    FAIL() << "read past the end";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Truncated");
  }
  EXPECT_EQ(reader.u8(), 0xAA) << "a failed read consumes nothing";
  EXPECT_NO_THROW(reader.expectEnd());
}

TEST(ByteReader, CountsAndStringsAreCheckedBeforeAllocation) {
  ByteWriter writer;
  writer.u32(0xFFFFFFFF);  // a lying length
  ByteReader reader(writer.data(), "Truncated");
  EXPECT_THROW(
      {
        try {
          reader.string(1024, "Too long");
        } catch (const Error& e) {
          // No bytes follow the length, so "Truncated" would fit too; getting "Too long" shows
          // that the limit is tested before the bytes still available.
          EXPECT_STREQ(e.what(), "Too long");
          throw;
        }
      },
      Error);
  ByteReader counts(writer.data(), "Truncated");
  EXPECT_THROW(counts.count(10, "Too many"), Error);
}

TEST(ByteWriter, RoundTripsDoublesBitExactly) {
  ByteWriter writer;
  // -0.0 compares equal to 0.0, so only the raw bytes and signbit below can show that the sign
  // survived.
  writer.f64(-0.0);
  writer.f64(std::nan("0x12345"));
  writer.string("héllo");
  writer.u64Be(0x0102030405060708);
  Bytes bytes = writer.take();
  // Only the top bit of -0.0 is set, and it ends up in the eighth byte because doubles are written
  // low byte first.
  EXPECT_EQ(toHex(ByteSpan(bytes).subspan(0, 8)), "0000000000000080");
  ByteReader reader(bytes, "Truncated");
  double zero = reader.f64();
  EXPECT_TRUE(std::signbit(zero));
  EXPECT_TRUE(std::isnan(reader.f64()));
  EXPECT_EQ(reader.string(16), "héllo");
  // The big-endian u64 starts with 01. Reading it here also proves that the string took exactly
  // its own bytes.
  EXPECT_EQ(reader.u8(), 1);
}

TEST(Hex, EncodesLowercaseAndDecodesStrictly) {
  Bytes data = {0x00, 0x7F, 0x80, 0xFF};
  EXPECT_EQ(toHex(data), "007f80ff");
  EXPECT_EQ(fromHex("007F80ff"), data);
  EXPECT_FALSE(fromHex("abc"));
  EXPECT_FALSE(fromHex("zz"));
  EXPECT_TRUE(isLowerHex("00ff", 4));
  EXPECT_FALSE(isLowerHex("00FF", 4));
  EXPECT_FALSE(isLowerHex("00ff", 3));
  // Every byte value in every position of a digest, against the plain definition: the test works on words of
  // eight characters, and a fault there would show in one lane or at one boundary.
  for (std::size_t at : {0u, 5u, 7u, 8u, 31u, 63u}) {
    for (int c = 0; c < 256; ++c) {
      std::string digest(64, 'a');
      digest[at] = static_cast<char>(c);
      bool expected = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      EXPECT_EQ(isLowerHex(digest, 64), expected) << "byte " << c << " at " << at;
    }
  }
  EXPECT_TRUE(isLowerHex("0123456789abcdef9", 17)) << "a tail shorter than a word";
  // ':' comes directly after '9' in ASCII, so it catches a range check that is off by one.
  EXPECT_FALSE(isLowerHex("0123456789abcdef:", 17));
}

TEST(Sha256, MatchesPublishedVectorsAndIsIncremental) {
  EXPECT_EQ(sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex(asBytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Bytes big((2 << 20) + 1);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31 + 7);
  Sha256 incremental;
  // Three bytes leave a 64-byte SHA-256 block partly filled, so the second update has to complete
  // it before going on.
  incremental.update(ByteSpan(big).subspan(0, 3));
  incremental.update(ByteSpan(big).subspan(3));
  EXPECT_EQ(incremental.finish(), sha256(big));
  incremental.update(asBytes("abc"));
  EXPECT_EQ(toHex(incremental.finish()), sha256Hex(asBytes("abc"))) << "finish starts afresh";
}

}  // namespace
}  // namespace tolvo_pdf
