/*
 * Exercises the encrypted audio spool and its reader against real files in a temporary directory.
 * A test writes a recording with writeSpool, or drives TPAudioSpool::create, append and finish
 * itself, and then checks the file through the fixture's verify or through TPAudioReader. The
 * record offsets that verify reports serve as a map of the file, so a test can cut and reassemble
 * it at record borders. Tests share the fixture's random key and owner scope, and a live spool
 * blocks another one in the same root, so spools are destroyed before the next is created.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "../support/TempDirectory.h"
#include "AudioFixtures.h"
#include "platform/services/audio/AudioFiles.h"
#include "platform/services/audio/TPAudioReader.h"

namespace tolvo_pdf::macos {
namespace {

using namespace testing;
using Code = AudioMediaCode;
namespace fs = std::filesystem;

// Compares the domain as well as the code, since a bare number could equally come from another
// error domain.
bool isMediaError(const ServiceError& error, Code code) {
  return error.is(kAudioMediaErrorDomain, static_cast<std::int64_t>(code));
}

class Spool : public ::testing::Test {
 protected:
  std::string root() const { return dir_ / "media"; }
  std::string pathOf(const TPAudioIdentity& identity) const { return root() + "/" + TPAudioSpool::fileName(identity); }

  // Opens the file afresh on each call, so it sees what is on disk now, including changes a test
  // has just made. The optional index callback receives the place of each record.
  Result<TPAudioMediaReceipt> verify(const TPAudioIdentity& identity, const SymmetricKey& key,
                                     const TPAudioSpool::IndexChunk& index = {}) {
    file::Fd fd(::open(pathOf(identity).c_str(), O_RDONLY | O_CLOEXEC));
    return TPAudioSpool::verify(fd.get(), identity, key, false, -1, index);
  }
  // Collects where each record starts by letting verify walk the file. A failed verify is only a
  // non-fatal expectation here and may leave the list short, so check its size before indexing
  // into it.
  std::vector<std::int64_t> offsets(const TPAudioIdentity& identity, const SymmetricKey& key) {
    std::vector<std::int64_t> out;
    EXPECT_TRUE(verify(identity, key, [&](std::int64_t offset, std::int64_t) -> Result<void> {
      out.push_back(offset);
      return {};
    }));
    return out;
  }
  // Truncates the existing file instead of replacing it, which keeps its mode and link count. A
  // newly created file would take its mode from the umask and could be refused for its permissions
  // before its content mattered.
  void rewrite(const TPAudioIdentity& identity, const std::string& bytes) {
    std::ofstream out(pathOf(identity), std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  TempDirectory dir_;
  SymmetricKey key_ = SymmetricKey::random();
  std::string scope_ = scopeFor("owner");
};

TEST_F(Spool, RandomAppendsAndSeeksReturnTheExactSamplesOneRecordAtATime) {
  // The fixed seed makes a failure repeatable: the standard defines the output of mt19937, and the
  // plain remainder adds nothing that depends on the library.
  std::mt19937 random(7);
  auto identity = identityOf(scope_);
  // Five full records of 32768 frames and a sixth of 1234, 165074 frames in all at two bytes each.
  // The short last record exercises the end of the file.
  Bytes pcm = pcmOf(5 * 32768 + 1234);
  std::vector<std::size_t> pieces;
  // Sizes are even, from 2 to 65536 bytes, so no piece splits a sample and none exceeds what one
  // append takes.
  for (int i = 0; i < 40; ++i) pieces.push_back(2 * (1 + random() % 32768));
  auto receipt = writeSpool(root(), identity, key_, pcm, 44100, pieces);
  EXPECT_EQ(receipt, (TPAudioMediaReceipt{static_cast<std::int64_t>(pcm.size() / 2), 44100}));
  EXPECT_EQ(offsets(identity, key_).size(), 6u);

  std::int64_t frames = receipt.frames;
  // The clip has to agree with the receipt: 165074 frames at 44100 Hz give 3743174 microseconds,
  // rounded down, and 2 * 165074 + 44 = 330192 bytes.
  TPAudioStorage::Asset published{identity.asset, frames * 1000000 / 44100, 2 * frames + 44};
  auto reader = TPAudioReader::open(root(), identity, key_, published, [] { return true; });
  ASSERT_TRUE(reader) << reader.error().code;
  for (int trial = 0; trial < 60; ++trial) {
    // Trial 0 starts exactly at the end, where the first read must give no block and no error. The
    // other trials start on a frame inside the recording.
    std::int64_t start = trial == 0 ? frames : static_cast<std::int64_t>(random() % frames);
    reader.value()->positionFrames = start;
    Bytes collected;
    for (;;) {
      auto block = reader.value()->nextPCM();
      ASSERT_TRUE(block);
      if (!block.value()) break;
      ASSERT_LE(block.value()->size(), TPAudioSpool::kChunkBytes);  // never more than one record in memory
      collected.insert(collected.end(), block.value()->begin(), block.value()->end());
      if (trial % 3 == 0) break;  // a single read: the tail of the record that holds the position
    }
    // A single read stops at the end of its record. From frame 32868, which is 100 into the second
    // record, it gives 2 * (32768 - 100) = 65336 bytes. From frame 164840 the recording ends
    // first, leaving 2 * 234 = 468 bytes.
    std::size_t expected = trial % 3 == 0 && start < frames
                               ? std::min<std::size_t>(2 * (32768 - start % 32768), pcm.size() - 2 * start)
                               : pcm.size() - 2 * start;
    ASSERT_EQ(collected.size(), expected) << start;
    EXPECT_TRUE(std::equal(collected.begin(), collected.end(), pcm.begin() + 2 * start)) << start;
  }
  // No plaintext on disk: no run of the recording's samples appears in any file.
  EXPECT_FALSE(anyFileHolds(root(), std::string(pcm.begin() + 1000, pcm.begin() + 1016)));
}

TEST_F(Spool, AFlippedDroppedReorderedOrForeignRecordFails) {
  auto identity = identityOf(scope_);
  writeSpool(root(), identity, key_, pcmOf(3 * 32768 + 10));
  std::string original = readFile(pathOf(identity));
  auto at = offsets(identity, key_);
  ASSERT_EQ(at.size(), 4u);
  // The length is the distance to the next record's start, so this works for records 0 to 2; the
  // last one has no successor in the list.
  auto record = [&](std::size_t i) { return original.substr(at[i], at[i + 1] - at[i]); };
  auto other = identityOf(scope_);
  // The second recording has the same length and key, so the offsets found in the first file also
  // cut this one at its record borders.
  writeSpool(root(), other, key_, pcmOf(3 * 32768 + 10));
  std::string foreign = readFile(pathOf(other));

  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string flipped = original;
  // Changes one bit inside the second record and leaves every length as it was.
  flipped[at[1] + 40] = static_cast<char>(flipped[at[1] + 40] ^ 0x01);
  // Records 0 and 1 are both full, so the swap moves no later record; only the order can give it
  // away.
  std::string swapped = original.substr(0, at[0]) + record(1) + record(0) + original.substr(at[2]);
  std::string dropped = original.substr(0, at[1]) + original.substr(at[2]);
  std::string transplanted = original.substr(0, at[1]) + foreign.substr(at[1], at[2] - at[1]) + original.substr(at[2]);
  std::vector<Case> cases = {{"flipped", flipped},
                             {"swapped", swapped},
                             {"dropped", dropped},
                             {"from another asset", transplanted},
                             {"a cut footer", original.substr(0, original.size() - 30)},
                             {"no footer", original.substr(0, at[3] + 5 + 20 + 28)},
                             {"a byte after the footer", original + "x"},
                             {"just the magic", "TPA1"},
                             {"three bytes", "TPA"}};
  for (const Case& c : cases) {
    rewrite(identity, c.bytes);
    EXPECT_FALSE(verify(identity, key_)) << c.name;
  }
  // With the original bytes back the file verifies again, so the failures above came from the
  // edits and not from rewriting the file.
  rewrite(identity, original);
  EXPECT_TRUE(verify(identity, key_));
  EXPECT_FALSE(verify(identity, SymmetricKey::random()));
  EXPECT_FALSE(verify(identityOf(scopeFor("another owner"), identity.asset), key_));
}

TEST_F(Spool, LimitsFramesAndFinishing) {
  auto create = [&](std::int64_t rate, std::int64_t bytes, std::int64_t us) {
    return TPAudioSpool::create(root(), identityOf(scope_), key_, rate, bytes, us);
  };
  // The cases sit on both sides of each bound: rates from 16000 to 192000 are taken inclusively,
  // 134217729 is 128 MiB plus one byte, and 7200000001 microseconds is two hours plus one. With 45
  // bytes, (45 - 44) / 2 leaves no whole frame.
  struct Limit {
    std::int64_t rate, bytes, us;
    bool accepted;
  };
  for (const Limit& l : std::vector<Limit>{{15999, 1000, 1000000, false},
                                           {16000, 1000, 1000000, true},
                                           {192000, 1000, 1000000, true},
                                           {192001, 1000, 1000000, false},
                                           {48000, 45, 1000000, false},
                                           {48000, 134217729, 1000000, false},
                                           {48000, 1000, 20, false},  // floor(20 * 48000 / 1e6) = 0 frames
                                           {48000, 1000, 7200000001, false}}) {
    // The spool dies at the end of each pass; if it lived on, the next accepted case would be
    // refused as busy.
    auto spool = create(l.rate, l.bytes, l.us);
    EXPECT_EQ(spool.ok(), l.accepted) << l.rate << " " << l.bytes << " " << l.us;
    if (!spool.ok()) {
      EXPECT_TRUE(isMediaError(spool.error(), Code::invalid));
    }
  }

  // 46 bytes leave room for (46 - 44) / 2 = 1 frame, although the duration alone would allow
  // 48000.
  auto one = create(48000, 46, 1000000);
  ASSERT_TRUE(one);
  EXPECT_EQ(one.value()->maximumFrames(), 1);
  EXPECT_TRUE(isMediaError(one.value()->finish().error(), Code::invalidMedia));  // nothing admitted yet
  // An odd byte count would split a sample, and 65538 is one sample above the largest append.
  // Neither refusal uses up the single frame, which the next append still gets.
  EXPECT_TRUE(isMediaError(one.value()->append(Bytes(3)).error(), Code::invalid));
  EXPECT_TRUE(isMediaError(one.value()->append(Bytes(65538)).error(), Code::invalid));
  // append returns the frames it admitted: four are offered and one fits. Once full, it admits 0
  // and reports no error.
  EXPECT_EQ(one.value()->append(Bytes(8)).value(), 1);
  EXPECT_EQ(one.value()->append(Bytes(8)).value(), 0);
  auto first = one.value()->finish();
  ASSERT_TRUE(first);
  // finish can be repeated and gives the same receipt, but it closes the spool to further samples.
  EXPECT_EQ(first.value(), one.value()->finish().value());
  EXPECT_TRUE(isMediaError(one.value()->append(Bytes(2)).error(), Code::invalid));
  one.value().reset();

  // Exactly n chunks: no empty last chunk.
  auto identity = identityOf(scope_);
  writeSpool(root(), identity, key_, pcmOf(2 * 32768));
  EXPECT_EQ(offsets(identity, key_).size(), 2u);
}

TEST_F(Spool, OneWriterADirectoryAndAQuota) {
  auto first = TPAudioSpool::create(root(), identityOf(scope_), key_, 48000, 1000, 1000000);
  ASSERT_TRUE(first);
  auto second = TPAudioSpool::create(root(), identityOf(scope_), key_, 48000, 1000, 1000000);
  EXPECT_TRUE(isMediaError(second.error(), Code::busy));
  // Destroying the spool gives up the writer's hold on the directory, so the next create gets past
  // the busy check.
  first.value().reset();

  int fd = ::open((root() + "/notes.txt").c_str(), O_CREAT | O_WRONLY, 0600);
  ::close(fd);
  auto foreign = TPAudioSpool::create(root(), identityOf(scope_), key_, 48000, 1000, 1000000);
  EXPECT_TRUE(isMediaError(foreign.error(), Code::quota));
  fs::remove(root() + "/notes.txt");

  // A reservation that would pass 512 MiB with what is there is refused.
  for (int i = 0; i < 3; ++i) {
    std::string name = root() + "/" + freshAssetId() + ".partial";
    int big = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600);
    // ftruncate gives the file its length without writing data, so the test needs little disk
    // space while the sizes still count.
    ASSERT_EQ(::ftruncate(big, TPAudioSpool::kMaximumFileBytes), 0);
    ::close(big);
  }
  auto full = TPAudioSpool::create(root(), identityOf(scope_), key_, 48000, TPAudioSpool::kMaximumBytes, 7200000000);
  EXPECT_TRUE(isMediaError(full.error(), Code::quota));
  // The small reservation goes through where the large one did not, so it was the requested size
  // that broke the quota.
  EXPECT_TRUE(TPAudioSpool::create(root(), identityOf(scope_), key_, 48000, 1000, 1000000));
}

TEST_F(Spool, TheWalkRefusesLinksOpenDirectoriesAndBadPaths) {
  EXPECT_TRUE(TPAudioSpool::openRoot(root(), false));
  // A path of the wrong form gives invalid, while a problem found on disk gives fileSystem. The
  // 256-character name is one longer than Linux file systems commonly allow, and is still reported
  // as invalid.
  EXPECT_TRUE(isMediaError(TPAudioSpool::openRoot(dir_ / "a/../b", false).error(), Code::invalid));
  EXPECT_TRUE(isMediaError(TPAudioSpool::openRoot("relative/path", false).error(), Code::invalid));
  EXPECT_TRUE(isMediaError(TPAudioSpool::openRoot(dir_ / std::string(256, 'x'), false).error(), Code::invalid));
  fs::create_directory_symlink(root(), dir_ / "link");
  EXPECT_TRUE(isMediaError(TPAudioSpool::openRoot(dir_ / "link", false).error(), Code::fileSystem));
  ::chmod(root().c_str(), 0755);
  EXPECT_TRUE(isMediaError(TPAudioSpool::openRoot(root(), false).error(), Code::fileSystem));
  ::chmod(root().c_str(), 0700);
  // The umask trims the mode given to mkdir, so a separate chmod is needed to make this parent
  // writable by everyone.
  std::string open = dir_ / "open";
  ::mkdir(open.c_str(), 0700);
  ::chmod(open.c_str(), 0777);
  EXPECT_TRUE(isMediaError(TPAudioSpool::openRoot(open + "/inside", false).error(), Code::fileSystem));

  // A spool with two links, or readable by others, is not private.
  auto identity = identityOf(scope_);
  writeSpool(root(), identity, key_, pcmOf(100));
  ::chmod(pathOf(identity).c_str(), 0644);
  EXPECT_TRUE(isMediaError(verify(identity, key_).error(), Code::fileSystem));
  ::chmod(pathOf(identity).c_str(), 0600);
  // The mode is back at 0600 by now, which leaves the second link as the only reason to refuse.
  // The link lies outside the root, so the refusal can't depend on finding another name there.
  fs::create_hard_link(pathOf(identity), dir_ / "second-link");
  EXPECT_TRUE(isMediaError(verify(identity, key_).error(), Code::fileSystem));
}

TEST_F(Spool, TheReaderRefusesAMismatchedClipAndAChangedFile) {
  auto identity = identityOf(scope_);
  auto receipt = writeSpool(root(), identity, key_, pcmOf(40000));
  // 40000 frames give 833333 microseconds and 80044 bytes. This clip opens further down, so each
  // refusal before that comes from the one thing changed: the byte length or the callback's
  // answer.
  TPAudioStorage::Asset right{identity.asset, receipt.frames * 1000000 / 48000, 2 * receipt.frames + 44};
  TPAudioStorage::Asset noHeader = right;
  noHeader.byteLength -= 44;
  EXPECT_TRUE(isMediaError(TPAudioReader::open(root(), identity, key_, noHeader, [] { return true; }).error(),
                           Code::invalidMedia));
  EXPECT_TRUE(isMediaError(TPAudioReader::open(root(), identity, key_, right, [] { return false; }).error(),
                           Code::invalidMedia));
  auto reader = TPAudioReader::open(root(), identity, key_, right, [] { return true; });
  ASSERT_TRUE(reader);
  // The temporary stream is closed at the end of the statement, so the extra byte is in the file
  // before the read. The reader, already open, must notice the change before it hands out its
  // first block.
  std::ofstream(pathOf(identity), std::ios::binary | std::ios::app) << "x";
  EXPECT_TRUE(isMediaError(reader.value()->nextPCM().error(), Code::invalidMedia));
}

}  // namespace
}  // namespace tolvo_pdf::macos
