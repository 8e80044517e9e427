/*
 * Checks how data is sealed under per-owner keychain keys, and that the bytes which bind a box to
 * its purpose stay the same. A fake keychain counts items and adds and can fail or hold its calls,
 * so a test can tell whether a key was made or left alone. Fixtures pin the labels and one sealed
 * box; the other tests cover key creation, errors passed through, size limits and the way owner
 * and context are joined.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/base/Hex.h"
#include "platform/services/keys/RecordContexts.h"
#include "platform/services/keys/SealingContexts.h"
#include "platform/services/keys/TPAnnotationCipher.h"
#include "platform/services/keys/TPArchiveCrypto.h"
#include "support/FakeKeychain.h"

namespace tolvo_pdf::macos {
namespace {

using testing::InstalledKeychain;

KeychainItem itemOf(std::string_view owner) { return {TPArchiveCrypto::keychainService(), std::string(owner)}; }

// A missing fixture gives an empty string, so the error shows up later, where the text is used.
std::string fixture(const char* name) {
  std::ifstream in(std::string(TOLVO_SOURCE_DIR) + "/tests/platform/services/fixtures/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The labels are part of every sealed file: changing one makes every stored note unreadable.
TEST(SealingContexts, AreTheCommittedBytes) {
  // Each line is a name, a space and the label. Order, spaces and the final newline all count, as
  // the whole text is compared with the fixture.
  std::string labels = "annotation-object " + std::string(sealing_context::kAnnotationObject) + "\n" +
                       "source-cache-chunk " + std::string(sealing_context::kSourceCacheChunk) + "\n" + "audio-spool " +
                       std::string(sealing_context::kAudioSpool) + "\n" + "audio-manifest " +
                       std::string(sealing_context::kAudioManifest) + "\n" + "workspace-links " +
                       std::string(sealing_context::kWorkspaceLinks) + "\n" + "review-progress " +
                       std::string(sealing_context::kReviewProgress) + "\n";
  EXPECT_EQ(labels, fixture("sealing-contexts.txt"));
}

// The scoped records of a document seal under these contexts: one committed example of each.
TEST(SealingContexts, RecordContextsAreTheCommittedForms) {
  EXPECT_EQ(workspaceLinksContext("ctx", "[\"a\"]"), "ctx:tolvo-pdf.workspace-links.v1:[\"a\"]");
  EXPECT_EQ(reviewProgressContext("ctx", "k"), "ctx:tolvo-pdf.review-progress.v1:k");
}

// A box committed once, under a fixed key: the whole associated data of the annotation cipher stays the same.
TEST(SealingContexts, ACommittedAnnotationBoxStillOpens) {
  auto key = *SymmetricKey::fromBytes(*fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
  // Owner and object name are both authenticated, so they must stay as they were when the box was
  // made, as must the label and the encoding around them.
  auto cipher = TPAnnotationCipher::withKey(key, "document:1").value();
  std::string box = fixture("annotation-box.hex");
  while (!box.empty() && box.back() == '\n') box.pop_back();
  auto opened = cipher->open(*fromHex(box), asBytes("object"));
  ASSERT_TRUE(opened) << opened.error().description;
  EXPECT_EQ(std::string(opened.value().begin(), opened.value().end()), "sealed once, opened forever");
}

TEST(TPArchiveCrypto, SealCreatesOneKeyAndOpenNeverCreates) {
  InstalledKeychain keychain;
  // 28 bytes pass the length check, so the lookup for the unknown owner is reached; its error
  // comes back and the keychain stays empty.
  auto stranger = TPArchiveCrypto::open(Bytes(28), "nobody", "context");
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error(), osStatusError(-25300));
  EXPECT_EQ(keychain->items(), 0u);

  auto first = TPArchiveCrypto::seal(asBytes("notes"), "doc", "context");
  ASSERT_TRUE(first);
  auto second = TPArchiveCrypto::seal({}, "doc", "context");
  ASSERT_TRUE(second);
  EXPECT_EQ(second.value().size(), 28u);
  EXPECT_EQ(keychain->adds(), 1);
  EXPECT_EQ(TPArchiveCrypto::open(second.value(), "doc", "context").value(), Bytes{});
  auto opened = TPArchiveCrypto::open(first.value(), "doc", "context");
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened.value().begin(), opened.value().end()), "notes");

  auto otherContext = TPArchiveCrypto::open(first.value(), "doc", "contexts");
  ASSERT_FALSE(otherContext);
  EXPECT_EQ(otherContext.error().code, static_cast<int>(CryptoCode::authenticationFailure));
  // Gives this owner a key of its own. Without it the open below would fail at the lookup and say
  // nothing about using the wrong key.
  ASSERT_TRUE(TPArchiveCrypto::seal(asBytes("x"), "other", "context"));
  auto otherOwner = TPArchiveCrypto::open(first.value(), "other", "context");
  ASSERT_FALSE(otherOwner);
  EXPECT_EQ(otherOwner.error().code, static_cast<int>(CryptoCode::authenticationFailure));

  // Too short to be a box: refused before the keychain is asked.
  keychain->failFinds(-25291);
  auto tooShort = TPArchiveCrypto::open(Bytes(27), "doc", "context");
  ASSERT_FALSE(tooShort);
  EXPECT_EQ(tooShort.error(), cryptoError(CryptoCode::incorrectParameterSize));
}

TEST(TPArchiveCrypto, KeychainFailuresPassThroughAndNothingIsReplaced) {
  InstalledKeychain keychain;
  // One byte either side of the 32 that a key needs. An item of the wrong size is reported and
  // kept as it is, not replaced by a new key.
  for (std::size_t size : {31u, 33u}) {
    keychain->put(itemOf("odd"), Bytes(size, 1));
    auto sealed = TPArchiveCrypto::seal(asBytes("x"), "odd", "c");
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error(), osStatusError(-26275));
    EXPECT_EQ(keychain->get(itemOf("odd")), Bytes(size, 1));
  }
  // A lookup that fails for another reason than a missing item must not lead to a new key, as the
  // real one may still exist.
  keychain->failFinds(-25308);
  auto locked = TPArchiveCrypto::seal(asBytes("x"), "locked", "c");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), osStatusError(-25308));
  // Clears the lookup failure, so the search finds no item and the seal goes on to the add, which
  // then fails.
  keychain->failFinds(0);
  keychain->failAdds(-25291);
  auto unavailable = TPArchiveCrypto::seal(asBytes("x"), "new", "c");
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error(), osStatusError(-25291));
  EXPECT_EQ(keychain->items(), 1u);
}

TEST(TPArchiveCrypto, NoItemIsAddedOnceTheCallerStoppedWaiting) {
  InstalledKeychain keychain;
  TPKeyOperation keys(SerialQueue::create("keys"));
  // Holds the keychain call past the 0.05 deadline. After the release the job goes on with a lease
  // that is no longer live, and it must then end without adding an item.
  keychain->hold(true);
  auto result = keys.perform(0.05, true, [&](const TPKeyOperation::Lease& lease) {
    return TPArchiveCrypto::fetchKey(*keychain, itemOf("late"), true, lease);
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), TPKeyOperation::failure(TPKeyOperation::Failure::timedOut));
  keychain->release();
  // The job ends on the worker; a later job runs only after it.
  (void)keys.perform(5, true, [](const TPKeyOperation::Lease&) -> Result<SecretBytes> { return SecretBytes(); });
  EXPECT_EQ(keychain->adds(), 0);
}

TEST(TPAnnotationCipher, ChecksItsLimitsAndBindsTheOwner) {
  InstalledKeychain keychain;
  EXPECT_EQ(TPAnnotationCipher::withOwner("", true).error(), cocoaError(CocoaCode::fileReadCorruptFile));
  EXPECT_TRUE(TPAnnotationCipher::withOwner(std::string(512, 'a'), true));
  EXPECT_EQ(TPAnnotationCipher::withOwner(std::string(513, 'a'), true).error(),
            cocoaError(CocoaCode::fileReadCorruptFile));
  std::string twoByte;
  // 512 characters of two bytes each are 1024 bytes: the owner's limit of 512 counts bytes, not
  // characters.
  for (int i = 0; i < 512; ++i) twoByte += "\xc3\xa9";
  EXPECT_FALSE(TPAnnotationCipher::withOwner(twoByte, true));
  EXPECT_EQ(TPAnnotationCipher::withOwner("absent", false).error(), osStatusError(-25300));

  auto cipher = TPAnnotationCipher::withOwner("doc", true).value();
  // The plaintext must have 1 to 266240 bytes and the context 1 to 4096. With 28 bytes of overhead
  // the largest box has 266268, so 266269 is refused on opening, as is 27.
  EXPECT_EQ(cipher->seal({}, asBytes("c")).error(), cocoaError(CocoaCode::fileWriteInvalidFileName));
  EXPECT_EQ(cipher->seal(Bytes(266241), asBytes("c")).error(), cocoaError(CocoaCode::fileWriteInvalidFileName));
  EXPECT_EQ(cipher->seal(Bytes(1), {}).error(), cocoaError(CocoaCode::fileReadCorruptFile));
  EXPECT_EQ(cipher->seal(Bytes(1), Bytes(4097)).error(), cocoaError(CocoaCode::fileReadCorruptFile));
  auto largest = cipher->seal(Bytes(266240, 7), Bytes(4096, 'c'));
  ASSERT_TRUE(largest);
  EXPECT_EQ(cipher->open(largest.value(), Bytes(4096, 'c')).value(), Bytes(266240, 7));
  EXPECT_EQ(cipher->open(Bytes(27), asBytes("c")).error(), cocoaError(CocoaCode::fileReadCorruptFile));
  EXPECT_EQ(cipher->open(Bytes(266269), asBytes("c")).error(), cocoaError(CocoaCode::fileReadCorruptFile));

  // "a:" + "b" and "a" + ":b" differ, because the owner's length stands in front of it.
  auto key = SymmetricKey::random();
  // Both ciphers share one key, so only the associated data can tell their boxes apart.
  auto withColon = TPAnnotationCipher::withKey(key, "a:").value();
  auto without = TPAnnotationCipher::withKey(key, "a").value();
  EXPECT_NE(withColon->associatedData(asBytes("b")).value(), without->associatedData(asBytes(":b")).value());
  auto box = withColon->seal(asBytes("x"), asBytes("b")).value();
  EXPECT_EQ(without->open(box, asBytes(":b")).error().code, static_cast<int>(CryptoCode::authenticationFailure));
  // The data is the label, the owner's length, a colon, the owner, a colon and the context. Owner
  // "a:" with "b" gives "2:a::b", while "a" with ":b" gives "1:a::b"; without the length both
  // would read "a::b".
  Bytes data = withColon->associatedData(asBytes("b")).value();
  EXPECT_EQ(std::string(sealing_context::kAnnotationObject) + "2:a::b", std::string(data.begin(), data.end()));
}

}  // namespace
}  // namespace tolvo_pdf::macos
