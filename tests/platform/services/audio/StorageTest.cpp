/*
 * Tests the manifest store on top of real spool files: a clip is recorded into the media
 * directory, then committed with a manifest that names it, then loaded back. A commit carries the
 * revision it expects to replace, and the tests check what happens when that revision, the
 * manifest or the media is wrong. One test fails file operations one by one to show that a commit
 * leaves either the old or the new manifest. The fixture gives the spools and the store the same
 * key, so the store can check the media it is told to publish.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "../support/TempDirectory.h"
#include "AudioFixtures.h"
#include "core/base/File.h"
#include "platform/services/audio/TPAudioStorage.h"

namespace tolvo_pdf::macos {
namespace {

using namespace testing;
using Storage = TPAudioStorage;
namespace fs = std::filesystem;

class AudioStore : public ::testing::Test {
 protected:
  AudioStore() {
    std::string audio = privateDirectory(privateDirectory(dir_.path(), "TolvoPDF"), "audio");
    // The callback holds its own copy of the key that record() writes with; under a different key
    // the store could not verify the recordings.
    storage_.emplace(audio + "/metadata", audio + "/media", [key = key_](bool) { return Result<SymmetricKey>(key); });
    media_ = audio + "/media";
  }
  // A failed ASSERT leaves the test body at once, so faults are cleared here as well, before
  // another test runs.
  ~AudioStore() override { file::clearFaults(); }

  // Records a clip of `frames` into the scope and returns its asset.
  Storage::Asset record(const std::string& scope, std::int64_t frames) {
    auto identity = identityOf(scope);
    auto receipt = writeSpool(media_, identity, key_, pcmOf(static_cast<std::size_t>(frames)));
    // Derives the clip from the receipt, as the store compares the two. At 48000 Hz, 20000 frames
    // give 416666 microseconds and 40044 bytes.
    return {identity.asset, receipt.frames * 1000000 / receipt.sampleRate, 2 * receipt.frames + 44};
  }
  // Takes no revision: in these tests a manifest of one clip is committed over revision 0 and one
  // of two clips over revision 1.
  static Bytes manifest(const std::string& scope, const std::vector<Storage::Asset>& assets) {
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> clips;
    for (const auto& asset : assets) clips.emplace_back(asset.id, asset.durationMicroseconds, asset.byteLength);
    return manifestOf(scope, clips);
  }

  TempDirectory dir_;
  SymmetricKey key_ = SymmetricKey::random();
  std::optional<Storage> storage_;
  std::string media_;
};

TEST_F(AudioStore, CommitsExtendByOneClipUnderTheExpectedRevision) {
  std::string scope = scopeFor("owner");
  auto nothing = storage_->load(scope);
  ASSERT_TRUE(nothing) << nothing.error().domain << " " << nothing.error().code;
  EXPECT_FALSE(nothing.value());
  auto first = record(scope, 20000);
  Bytes one = manifest(scope, {first});
  EXPECT_EQ(storage_->commit(scope, first, one, 3).error().code, 1);  // revision 1 does not follow 3
  EXPECT_TRUE(storage_->commit(scope, first, one, 0).value());
  // The store is already at revision 1, yet the identical commit succeeds, so a caller that never
  // saw the first answer can retry.
  auto repeated = storage_->commit(scope, first, one, 0);  // the same commit again
  ASSERT_TRUE(repeated) << repeated.error().domain << " " << repeated.error().code;
  EXPECT_TRUE(repeated.value());
  auto loaded = storage_->load(scope);
  ASSERT_TRUE(loaded) << loaded.error().domain << " " << loaded.error().code;
  EXPECT_EQ(*storage_->load(scope).value(), one);
  EXPECT_EQ(storage_->publishedAsset(scope, first.id).value(), first);

  auto second = record(scope, 1000);
  Bytes two = manifest(scope, {first, second});
  // A different manifest under an outdated revision is an ordinary false and not an error, which
  // lets the caller tell a lost race from a refusal.
  EXPECT_FALSE(storage_->commit(scope, second, manifest(scope, {second}), 0).value());  // the store moved on
  Storage::Asset wrong = second;
  // One sample more than was recorded: 2046 bytes where 1000 frames give 2044. The correct commit
  // below still finds revision 1, so this refusal changed nothing.
  wrong.byteLength += 2;
  EXPECT_EQ(storage_->commit(scope, wrong, manifest(scope, {first, wrong}), 1).error().code,
            static_cast<std::int64_t>(Storage::Code::notPublished));  // the media does not match the clip
  EXPECT_TRUE(storage_->commit(scope, second, two, 1).value());
  EXPECT_EQ(*storage_->load(scope).value(), two);

  // A manifest that breaks a rule is refused before anything is read.
  std::string text(two.begin(), two.end());
  // Each edit breaks one rule: a number for a boolean, an unknown member, a fractional version.
  // Unedited, this manifest would count as a repeated commit and succeed, so the error comes from
  // the edit.
  for (auto [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"\"interrupted\":false", "\"interrupted\":1"},
                                                        {"\"anchors\":[]", "\"anchors\":[],\"extra\":0"},
                                                        {"\"version\":1", "\"version\":1.5"}}) {
    std::string broken = text;
    broken.replace(broken.find(from), from.size(), to);
    EXPECT_EQ(storage_->commit(scope, second, asBytes(broken), 1).error().code, 1) << to;
  }
}

// First counts the calls a clean second commit makes, then repeats that commit once per call with
// that call failing. If a commit makes three fsyncs, it runs three times, with the first, second
// and third failing in turn.
TEST_F(AudioStore, FailingEachWriteFsyncAndRenameOfACommitLeavesTheOldOrTheNewManifest) {
  using file::Op;
  // The commits run on this thread; recordings of earlier tests may still be flushing on theirs.
  file::FaultsOnThisThread onlyHere;
  for (Op op : {Op::write, Op::fsync, Op::rename}) {
    // How many calls of `op` a clean commit makes.
    std::uint64_t calls = 0;
    {
      // Each run has a scope of its own, so it starts from a store holding exactly one clip.
      std::string scope = scopeFor("owner", "count " + std::to_string(static_cast<int>(op)));
      auto first = record(scope, 100);
      ASSERT_TRUE(storage_->commit(scope, first, manifest(scope, {first}), 0).value());
      auto second = record(scope, 100);
      // Resets the counter after the recordings, whose own writes must not be counted.
      file::clearFaults();
      ASSERT_TRUE(storage_->commit(scope, second, manifest(scope, {first, second}), 1).value());
      calls = file::callCount(op);
    }
    // With a count of zero the loop below would pass without testing anything.
    ASSERT_GT(calls, 0u);
    for (std::uint64_t nth = 1; nth <= calls; ++nth) {
      std::string scope =
          scopeFor("owner", "fault " + std::to_string(static_cast<int>(op)) + " " + std::to_string(nth));
      auto first = record(scope, 100);
      Bytes before = manifest(scope, {first});
      ASSERT_TRUE(storage_->commit(scope, first, before, 0).value());
      auto second = record(scope, 100);
      Bytes after = manifest(scope, {first, second});
      file::clearFaults();
      file::injectFault(op, nth, EIO);
      auto committed = storage_->commit(scope, second, after, 1);
      file::clearFaults();
      // The commit must report the failure even when the new manifest is already in place, so an
      // error leaves open which of the two is stored.
      EXPECT_FALSE(committed.ok()) << static_cast<int>(op) << " " << nth;
      auto stored = storage_->load(scope);
      ASSERT_TRUE(stored && stored.value()) << static_cast<int>(op) << " " << nth;
      EXPECT_TRUE(*stored.value() == before || *stored.value() == after);
      // Whatever happened, the commit can be made (or is found made) now.
      auto again = storage_->commit(scope, second, after, 1);
      EXPECT_TRUE(again.ok() && again.value());
      EXPECT_EQ(*storage_->load(scope).value(), after);
    }
  }
}

TEST_F(AudioStore, ARecordingInProgressHoldsTheMediaAndForeignNamesBlockCommits) {
  std::string scope = scopeFor("owner");
  auto first = record(scope, 500);
  ASSERT_TRUE(storage_->commit(scope, first, manifest(scope, {first}), 0).value());
  {
    auto recording = TPAudioSpool::create(media_, identityOf(scope), key_, 48000, 1000, 1000000);
    ASSERT_TRUE(recording);
    // A live spool blocks loading a scope that has a manifest, but neither looking up a published
    // clip nor finding that a scope has none.
    EXPECT_EQ(storage_->load(scope).error().code, static_cast<std::int64_t>(Storage::Code::locked));
    EXPECT_TRUE(storage_->publishedAsset(scope, first.id));
    EXPECT_FALSE(storage_->load(scopeFor("nobody")).value());
  }
  EXPECT_TRUE(storage_->load(scope));
  // The stray file gets a private mode, so its name is what stands out in the metadata directory.
  std::string stray = fs::path(media_).parent_path() / "metadata" / "notes.txt";
  std::ofstream(stray) << "x";
  fs::permissions(stray, fs::perms::owner_read | fs::perms::owner_write);
  auto second = record(scope, 500);
  EXPECT_EQ(storage_->commit(scope, second, manifest(scope, {first, second}), 1).error().code,
            static_cast<std::int64_t>(Storage::Code::quota));
}

}  // namespace
}  // namespace tolvo_pdf::macos
