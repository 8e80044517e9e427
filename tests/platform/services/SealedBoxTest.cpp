/*
 * Checks the sealed box, laid out as nonce, ciphertext and tag, against published AES-GCM answers
 * and against tampering. Hex vectors are turned into bytes and keys; sealWithNonce is used where
 * the nonce must be fixed, and sealBox where a fresh one is wanted. Boxes are then opened with the
 * right key and data, and with a changed box, key or data, which has to fail.
 */
#include <gtest/gtest.h>

#include "core/base/Hex.h"
#include "platform/services/keys/SealedBox.h"

namespace tolvo_pdf::macos {
namespace {

// Dereferences the parse result unchecked, so the text must be valid hex; keyOf also needs exactly
// 64 digits, because a key is 32 bytes.
Bytes hex(std::string_view text) { return *fromHex(text); }

SymmetricKey keyOf(std::string_view text) { return *SymmetricKey::fromBytes(hex(text)); }

// Known answers from the GCM specification (McGrew and Viega), AES-256 with 96-bit nonces.
struct Vector {
  const char* key;
  const char* nonce;
  const char* plaintext;
  const char* associatedData;
  const char* ciphertext;
  const char* tag;
};
constexpr Vector kVectors[] = {
    {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "530f8afbc74536b9a963b4f1c4cb738b"},
    {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
     "ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
     "bcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(SealedBox, PublishedVectorsSealAndOpen) {
  for (const Vector& v : kVectors) {
    SymmetricKey key = keyOf(v.key);
    Bytes nonce = hex(v.nonce);
    Bytes plaintext = hex(v.plaintext);
    Bytes data = hex(v.associatedData);
    // A box is 12 nonce bytes, the ciphertext and 16 tag bytes. The last vector has 60 bytes of
    // plaintext, so its box has 60 + 28 = 88.
    Bytes expected = nonce;
    for (const char* part : {v.ciphertext, v.tag}) {
      Bytes bytes = hex(part);
      expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    Bytes box(plaintext.size() + kBoxOverhead);
    // GCM loses its protection when a nonce repeats under one key, so a chosen nonce suits known
    // answers like these; sealBox picks its own.
    ASSERT_TRUE(sealing_detail::sealWithNonce(
        key, std::span<const std::uint8_t, kNonceBytes>(nonce.data(), kNonceBytes), plaintext, data, box));
    EXPECT_EQ(toHex(box), toHex(expected));
    auto opened = openBox(key, expected, data);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.value(), plaintext);
  }
}

TEST(SealedBox, AnyChangeFailsAuthenticationAndReleasesNothing) {
  const Vector& v = kVectors[2];
  SymmetricKey key = keyOf(v.key);
  Bytes data = hex(v.associatedData);
  auto sealed = sealBox(key, hex(v.plaintext), data);
  ASSERT_TRUE(sealed);
  Bytes box = sealed.value();
  ASSERT_EQ(box.size(), hex(v.plaintext).size() + 28);

  auto failsWith = [&](const Result<Bytes>& result) {
    return !result.ok() && result.error().is(kCryptoErrorDomain, static_cast<int>(CryptoCode::authenticationFailure));
  };
  // Covers all three parts: bytes 0 to 11 are the nonce, 12 to 71 the ciphertext and 72 to 87 the
  // tag.
  for (std::size_t i = 0; i < box.size(); ++i) {
    Bytes flipped = box;
    flipped[i] ^= 0x01;
    EXPECT_TRUE(failsWith(openBox(key, flipped, data))) << "byte " << i;
  }
  // The associated data isn't stored in the box, yet the tag covers it, so the opener must supply
  // the same bytes.
  Bytes otherData = data;
  otherData.back() ^= 0x80;
  EXPECT_TRUE(failsWith(openBox(key, box, otherData)));
  EXPECT_TRUE(failsWith(openBox(SymmetricKey::random(), box, data)));

  // A failed open wipes what it had decrypted.
  Bytes out(box.size() - kBoxOverhead, 0xAA);
  // Only the tag is changed, so the ciphertext itself would decrypt correctly; the 0xAA filling
  // tells a wiped buffer from one never written.
  Bytes flipped = box;
  flipped.back() ^= 0x01;
  EXPECT_FALSE(openBoxInto(key, flipped, data, out));
  EXPECT_EQ(out, Bytes(out.size(), 0));

  // 27 bytes can't hold even the nonce and tag of an empty message, so the error is about size,
  // not authentication.
  auto shortBox = openBox(key, ByteSpan(box).first(27), data);
  ASSERT_FALSE(shortBox);
  EXPECT_EQ(shortBox.error().code, static_cast<int>(CryptoCode::incorrectParameterSize));
}

// A thread keeps its cipher contexts set up between boxes: under keys taken in turn, and after a box that failed,
// every seal is still the one its own key makes and every box opens under its own key only.
TEST(SealedBox, KeysTakenInTurnOnOneThreadEachSealAndOpenTheirOwn) {
  const Vector& v = kVectors[2];
  const SymmetricKey known = keyOf(v.key);
  const SymmetricKey other = SymmetricKey::random();
  const Bytes nonce = hex(v.nonce), plaintext = hex(v.plaintext), data = hex(v.associatedData);
  const std::string published = v.nonce + std::string(v.ciphertext) + v.tag;
  auto sealKnown = [&] {
    Bytes box(plaintext.size() + kBoxOverhead);
    EXPECT_TRUE(sealing_detail::sealWithNonce(
        known, std::span<const std::uint8_t, kNonceBytes>(nonce.data(), kNonceBytes), plaintext, data, box));
    return toHex(box);
  };
  for (int turn = 0; turn < 3; ++turn) {
    // Sealing under the other key first puts that key to use on this thread; the known answer that
    // follows would differ if any of it were still in effect.
    const Bytes mine = sealBox(other, plaintext, data).value();
    EXPECT_EQ(sealKnown(), published) << "turn " << turn;
    EXPECT_FALSE(openBox(known, mine, data));
    EXPECT_EQ(openBox(other, mine, data).value(), plaintext);
    Bytes flipped = mine;
    flipped.back() ^= 0x01;
    // This failure comes right before a good open under the same key, so any state it left behind
    // would show up there.
    EXPECT_FALSE(openBox(other, flipped, data));
    EXPECT_EQ(openBox(other, mine, data).value(), plaintext);
    EXPECT_EQ(openBox(known, hex(published), data).value(), plaintext);
    EXPECT_FALSE(openBox(other, hex(published), data));
  }
}

TEST(SealedBox, EverySealTakesAFreshNonce) {
  SymmetricKey key = SymmetricKey::random();
  Bytes plaintext = {1, 2, 3};
  Bytes a = sealBox(key, plaintext, {}).value();
  Bytes b = sealBox(key, plaintext, {}).value();
  // The first 12 bytes are the nonce. Two random ones match with odds of 1 in 2^96, so equality
  // here would mean reuse.
  EXPECT_NE(Bytes(a.begin(), a.begin() + 12), Bytes(b.begin(), b.begin() + 12));
  EXPECT_EQ(openBox(key, a, {}).value(), plaintext);
  EXPECT_EQ(openBox(key, sealBox(key, {}, {}).value(), {}).value(), Bytes{});
  EXPECT_FALSE(SymmetricKey::fromBytes(Bytes(31)));
  EXPECT_FALSE(SymmetricKey::fromBytes(Bytes(33)));
}

}  // namespace
}  // namespace tolvo_pdf::macos
