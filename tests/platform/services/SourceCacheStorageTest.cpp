/*
 * Tests the encrypted source cache directly on its files. A prepare makes room in the folder and
 * writes a .pending file, a commit publishes it under the scope's key, and a load opens the
 * published entry. The tests check the byte layout, then alter files, move the clock by passing
 * dates, fill the folder past its limits and kill a writing process. A cache folder can be shared
 * by several storages and processes, so the lock file and the file times are part of the state
 * under test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "core/base/File.h"
#include "platform/services/cache/TPSourceCacheStorage.h"
#include "platform/services/keys/Keychain.h"
#include "support/CacheFixtures.h"
#include "support/Processes.h"
#include "support/TempDirectory.h"

namespace tolvo_pdf::macos {
namespace {

using Code = TPSourceCacheStorage::Code;
using testing::TempDirectory;
namespace fs = std::filesystem;

constexpr std::string_view kFolder = "TolvoPDF/source-cache";
constexpr std::int64_t kEntry = 4 * 1048576;
constexpr std::int64_t kTotal = 64 * 1048576;

// Compares the whole error, so a failure for another reason does not pass. It works with results
// of different value types.
bool failsWith(const auto& result, Code code) {
  return !result.ok() && result.error() == TPSourceCacheStorage::failure(code);
}

// A new request for each call, so that cancelling one leaves the others active.
auto active() { return std::make_shared<TPSourceCacheRequest>(); }

// The order of the members matters: root and storage are built from dir, which must therefore be
// declared first.
struct Cache {
  TempDirectory dir;
  std::string root = dir / std::string(kFolder);
  TPSourceCacheStorage storage = make(kEntry, kTotal).value();
  std::string owner = testing::freshOwner();

  // Makes a second storage with other limits over the same folder, so it sees the entries the
  // first one wrote.
  Result<TPSourceCacheStorage> make(std::int64_t entry, std::int64_t total) const {
    return TPSourceCacheStorage::make(dir.path().string(), kFolder, entry, total);
  }

  // Prepares and commits `bytes`; the scope.
  TPSourceCacheScope put(const Bytes& bytes, Date now = Date::now(), double lifetime = 3600,
                         const std::string& name = "doc") {
    auto scope = testing::scopeOf(owner, bytes, name);
    // One date serves the prepare and the commit, so the deadline cannot pass between them,
    // however slow the machine is.
    auto prepared = storage.prepare(scope, bytes, lifetime, now, active());
    EXPECT_TRUE(prepared) << prepared.error().domain << prepared.error().code;
    if (prepared) {
      EXPECT_TRUE(storage.commit(prepared.value(), now));
    }
    return scope;
  }
  // There are three outcomes to tell apart: an error, a success without bytes for a missing or
  // expired entry, and a success with the bytes.
  Result<std::optional<Bytes>> get(const TPSourceCacheScope& scope, Date now = Date::now()) {
    return storage.load(scope, kEntry, now, active());
  }
  std::string entryPath(const TPSourceCacheScope& scope) const { return root + "/" + scope.key + ".tpcache"; }
  std::vector<std::string> files(std::string_view suffix) const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(root)) {
      std::string name = entry.path().filename().string();
      if (name.size() > suffix.size() && name.ends_with(suffix)) out.push_back(name);
    }
    // Directory order is unspecified. Sorting by name lets the list be compared with the ordered
    // map of the eviction model.
    std::sort(out.begin(), out.end());
    return out;
  }
};

Bytes fileBytes(const std::string& path) {
  std::string text = testing::readFile(path);
  return Bytes(text.begin(), text.end());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sets access and modification time alike, with the fraction as nanoseconds: 12.25 becomes 12
// seconds and 250000000 nanoseconds. Tests use it to give a file an age without waiting.
void setModified(const std::string& path, double seconds) {
  timespec times[2];
  for (auto& t : times) {
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
  }
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(SourceCacheStorage, WritesTheEntryFormatAndReadsItBack) {
  Cache cache;
  Bytes tiny = {'%', 'P', 'D', 'F', '-', '1', '.', '7'};
  auto scope = cache.put(tiny);
  Bytes file = fileBytes(cache.entryPath(scope));
  // The header takes 24 bytes. A record adds 4 bytes of length, a 12-byte nonce, the ciphertext
  // and a 16-byte tag, so 8 bytes of source give 24 + 4 + 12 + 8 + 16 = 64.
  ASSERT_EQ(file.size(), 64u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "TPC1");
  // The length is stored with its highest byte first. Bytes 12 to 19 hold the expiry, which
  // changes from run to run and is not compared.
  EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 12), (Bytes{0, 0, 0, 0, 0, 0, 0, 8}));
  // One chunk, then the length of its record: 36 is the nonce, the 8 bytes and the tag.
  EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 28), (Bytes{0, 0, 0, 1, 0, 0, 0, 36}));
  EXPECT_EQ(cache.get(scope).value(), tiny);
  EXPECT_EQ(fs::status(cache.root).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(cache.root + "/cache.lock").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // One byte more than a full chunk of 1048576, so a second record is needed and the overhead of
  // 32 bytes is paid twice.
  Bytes two = testing::sourceBytes(1048577);
  auto twoScope = cache.put(two);
  Bytes twoFile = fileBytes(cache.entryPath(twoScope));
  EXPECT_EQ(twoFile.size(), 24u + 1048577u + 64u);
  EXPECT_EQ(Bytes(twoFile.begin() + 20, twoFile.begin() + 24), (Bytes{0, 0, 0, 2}));
  // Skips the header and the full first record to reach the second one's length, which is 1 + 28 =
  // 29.
  std::size_t second = 24 + 4 + 1048576 + 28;
  EXPECT_EQ(Bytes(twoFile.begin() + static_cast<long>(second), twoFile.begin() + static_cast<long>(second) + 4),
            (Bytes{0, 0, 0, 29}));
  EXPECT_EQ(cache.get(twoScope).value(), two);
  // A source of exactly one chunk has a single record; no empty record follows it.
  Bytes one = testing::sourceBytes(1048576);
  EXPECT_EQ(fileBytes(cache.entryPath(cache.put(one))).size(), 24u + 1048576u + 32u);

  // No plaintext on disk.
  std::string marker(reinterpret_cast<const char*>(two.data()) + 4096, 64);
  EXPECT_FALSE(testing::anyFileHolds(cache.root, marker));
  EXPECT_TRUE(cache.files(".pending").empty());
}

// A data folder whose "TolvoPDF" is a link to another place is refused before anything is made behind the link.
TEST(SourceCacheStorage, RefusesALinkedFolderBeforeMakingAnythingBehindIt) {
  TempDirectory base;
  TempDirectory elsewhere;
  fs::create_directory_symlink(elsewhere.path(), base / "TolvoPDF");
  EXPECT_TRUE(failsWith(TPSourceCacheStorage::make(base.path().string(), kFolder, kEntry, kTotal), Code::fileSystem));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(SourceCacheStorage, ChecksItsInputs) {
  Cache cache;
  EXPECT_TRUE(cache.make(8, 2 * 8 + 8192));
  // 2 * 8 + 8192 is the smallest total for entries of 8 bytes, so one byte less is refused.
  EXPECT_TRUE(failsWith(cache.make(8, 2 * 8 + 8191), Code::invalidInput));
  EXPECT_TRUE(failsWith(cache.make(7, kTotal), Code::invalidInput));
  EXPECT_TRUE(failsWith(cache.make(kEntry, 1073741825), Code::invalidInput));

  Bytes bytes = testing::sourceBytes(4096);
  auto scope = testing::scopeOf(cache.owner, bytes);
  Date now = Date::now();
  for (double lifetime : {1.0, 604800.0}) EXPECT_TRUE(cache.storage.prepare(scope, bytes, lifetime, now, active()));
  // NaN compares false with either bound, so a check that only asked for too small or too large
  // would let it through.
  for (double lifetime : {0.5, 604801.0, std::nan("")})
    EXPECT_TRUE(failsWith(cache.storage.prepare(scope, bytes, lifetime, now, active()), Code::invalidInput));
  // The source is one byte shorter than the one the scope was made from, so its digest no longer
  // matches.
  EXPECT_TRUE(failsWith(cache.storage.prepare(scope, Bytes(bytes.begin(), bytes.end() - 1), 60, now, active()),
                        Code::invalidInput));
  // This scope does match its bytes, which leaves the size below 8 as the reason for the refusal.
  Bytes seven = {'%', 'P', 'D', 'F', '-', '1', '.'};
  EXPECT_TRUE(failsWith(cache.storage.prepare(testing::scopeOf(cache.owner, seven), seven, 60, now, active()),
                        Code::invalidInput));
  // Both sources have 2048 bytes and scopes that match. Only the second argument differs: 1019 is
  // still accepted and 1020 is not.
  Bytes late = testing::sourceBytes(2048, 1019);
  EXPECT_TRUE(cache.storage.prepare(testing::scopeOf(cache.owner, late), late, 60, now, active()));
  Bytes tooLate = testing::sourceBytes(2048, 1020);
  EXPECT_TRUE(failsWith(cache.storage.prepare(testing::scopeOf(cache.owner, tooLate), tooLate, 60, now, active()),
                        Code::invalidInput));
  EXPECT_TRUE(failsWith(cache.storage.prepare(scope, bytes, 60, Date{std::nan("")}, active()), Code::invalidInput));
  // A caller's maximum must lie between 8 and the storage's own entry limit, both included.
  EXPECT_TRUE(failsWith(cache.storage.load(scope, 7, now, active()), Code::invalidInput));
  EXPECT_TRUE(failsWith(cache.storage.load(scope, kEntry + 1, now, active()), Code::invalidInput));

  // The other arguments are valid, so the cancelled request alone makes both calls fail, and with
  // inactive rather than invalidInput.
  auto cancelled = active();
  cancelled->cancel();
  EXPECT_TRUE(failsWith(cache.storage.prepare(scope, bytes, 60, now, cancelled), Code::inactive));
  EXPECT_TRUE(failsWith(cache.storage.load(scope, kEntry, now, cancelled), Code::inactive));
  // The prepares accepted above were never committed, so their temporary files are still there.
  for (auto& prepared : cache.files(".pending")) fs::remove(cache.root + "/" + prepared);
}

TEST(SourceCacheStorage, EveryAlterationOfAnEntryFailsTheLoad) {
  Cache cache;
  // Two full chunks and one of 100 bytes. The swap below needs two records of equal size.
  Bytes bytes = testing::sourceBytes(2 * 1048576 + 100);
  auto scope = cache.put(bytes);
  std::string path = cache.entryPath(scope);
  Bytes good = fileBytes(path);
  std::size_t record = 4 + 1048576 + 28;
  struct Alteration {
    const char* what;
    std::function<Bytes(Bytes)> apply;
  };
  // Flips the lowest bit of one byte. The function gets its own copy of the file, so good stays
  // intact for the next alteration.
  auto flip = [](std::size_t at) {
    return [at](Bytes b) {
      b[at] ^= 0x01;
      return b;
    };
  };
  // The first offsets are the last bytes of the header fields: the length ends at 11, the expiry
  // at 19, the count at 23 and the first record length at 27. Flipping byte 19 moves the expiry by
  // only one millisecond, so the entry is still live and the load must fail because of the change,
  // not because of its age.
  const Alteration alterations[] = {
      {"magic", flip(0)},
      {"length", flip(11)},
      {"expiry", flip(19)},
      {"count", flip(23)},
      {"record length", flip(27)},
      {"nonce", flip(24 + 4)},
      {"ciphertext", flip(24 + 4 + 12 + 500)},
      {"tag", flip(24 + record - 1)},
      {"last chunk", flip(good.size() - 1)},
      {"truncated", [](Bytes b) { return Bytes(b.begin(), b.end() - 1); }},
      {"truncated to the header", [](Bytes b) { return Bytes(b.begin(), b.begin() + 24); }},
      {"extra byte",
       [](Bytes b) {
         b.push_back(0);
         return b;
       }},
      {"swapped chunks",
       [record](Bytes b) {
         // Both records stay whole and keep their valid sizes, so this is caught only if a chunk
         // is tied to its position.
         std::swap_ranges(b.begin() + 24, b.begin() + 24 + static_cast<long>(record),
                          b.begin() + 24 + static_cast<long>(record));
         return b;
       }},
  };
  for (const Alteration& alteration : alterations) {
    writeFile(path, alteration.apply(good));
    auto loaded = cache.get(scope);
    EXPECT_FALSE(loaded) << alteration.what;
    if (!loaded) {
      // Damage to the structure can be noticed before decryption and gives invalidData. Damage to
      // encrypted or authenticated bytes gives the crypto error. The test accepts either for any
      // alteration.
      EXPECT_TRUE(loaded.error() == TPSourceCacheStorage::failure(Code::invalidData) ||
                  loaded.error().is(kCryptoErrorDomain, static_cast<int>(CryptoCode::authenticationFailure)))
          << alteration.what;
    }
  }
  // Putting the original bytes back makes the load work again, so the failures above came from the
  // alterations and not from a lost key.
  writeFile(path, good);
  EXPECT_EQ(cache.get(scope).value(), bytes);

  // The same file under another scope's name does not open.
  Bytes other = testing::sourceBytes(2 * 1048576 + 100);
  auto otherScope = cache.put(other, Date::now(), 3600, "other");
  // The two sources have the same length, so the copied file fits the other entry in size and must
  // be refused for belonging to another scope.
  fs::copy_file(path, cache.entryPath(otherScope), fs::copy_options::overwrite_existing);
  EXPECT_FALSE(cache.get(otherScope));

  // An entry larger than a smaller storage allows is invalid there, and its header length is checked against
  // what the caller accepts before anything is read.
  auto smaller = cache.make(1048576, kTotal).value();
  // The entry holds 2 MiB and 100 bytes. It exceeds 1048576 once as the storage's limit and once
  // as the maximum a caller passes to the larger storage.
  EXPECT_TRUE(failsWith(smaller.load(scope, 1048576, Date::now(), active()), Code::invalidData));
  EXPECT_TRUE(failsWith(cache.storage.load(scope, 1048576, Date::now(), active()), Code::invalidData));
}

TEST(SourceCacheStorage, ExpiryAndCommitDeadlines) {
  Cache cache;
  Bytes bytes = testing::sourceBytes(5000);
  Date now = Date::now();
  auto scope = cache.put(bytes, now, 10);
  EXPECT_EQ(cache.get(scope, now.adding(9.9)).value(), bytes);
  // The expiry instant itself no longer counts as live. An expired entry is a success without
  // bytes, like a miss, and not an error.
  auto expired = cache.get(scope, now.adding(10));
  ASSERT_TRUE(expired);
  EXPECT_FALSE(expired.value());
  EXPECT_TRUE(fs::exists(cache.entryPath(scope)));  // left for the next reservation

  auto prepared = cache.storage.prepare(scope, bytes, 10, now, active()).value();
  // A commit one millisecond after the deadline is refused. The failed commit leaves the temporary
  // file in place, so the caller still has to discard it.
  EXPECT_TRUE(failsWith(cache.storage.commit(prepared, now.adding(10.001)), Code::inactive));
  EXPECT_EQ(cache.files(".pending").size(), 1u);
  EXPECT_TRUE(cache.storage.discard(prepared));
  // Discarding twice succeeds, so a cleanup path need not know whether another one ran first.
  EXPECT_TRUE(cache.storage.discard(prepared));
  EXPECT_TRUE(cache.files(".pending").empty());

  auto cancelled = cache.storage.prepare(scope, bytes, 10, now, active()).value();
  // The prepared entry carries the request it was made with, so a cancel after the prepare still
  // stops the commit.
  cancelled.request->cancel();
  EXPECT_TRUE(failsWith(cache.storage.commit(cancelled, now), Code::inactive));
  EXPECT_TRUE(cache.storage.discard(cancelled));
}

TEST(SourceCacheStorage, TheReservationClearsOnlyItsOwnFiles) {
  Cache cache;
  Date now = Date::now();
  auto scope = cache.put(testing::sourceBytes(100), now);
  std::string pendingOld = cache.root + "/" + std::string(32, 'a') + ".pending";
  std::string pendingYoung = cache.root + "/" + std::string(32, 'b') + ".pending";
  // None of these has the name of a cache file, which is 32 lowercase hex digits with .pending or
  // 64 with .tpcache. They must survive whatever their content.
  std::string foreign[] = {cache.root + "/" + std::string(32, 'A') + ".pending",
                           cache.root + "/" + std::string(64, 'C') + ".tpcache", cache.root + "/notes.txt",
                           cache.root + "/" + std::string(63, 'c') + ".tpcache"};
  for (const auto& path : {pendingOld, pendingYoung}) writeFile(path, Bytes(10));
  for (const auto& path : foreign) writeFile(path, Bytes(10));
  // One file is 301 seconds old and the other 299. Only the older one may be taken for a leftover;
  // the younger could belong to a writer still at work.
  setModified(pendingOld, now.secondsSince1970 - 301);
  setModified(pendingYoung, now.secondsSince1970 - 299);
  // The name is valid but the content is one byte shorter than the 24-byte header, so the file
  // counts as a broken entry and is removed.
  std::string invalid = cache.root + "/" + std::string(64, 'd') + ".tpcache";
  writeFile(invalid, Bytes(23));

  // Storing another entry runs the reservation, which does the clearing checked below.
  cache.put(testing::sourceBytes(100), now, 3600, "next");
  EXPECT_FALSE(fs::exists(pendingOld));
  EXPECT_TRUE(fs::exists(pendingYoung));
  EXPECT_FALSE(fs::exists(invalid));
  for (const auto& path : foreign) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(cache.entryPath(scope)));

  // A FIFO under an entry's name fails the reservation at once instead of hanging it.
  std::string fifo = cache.root + "/" + std::string(64, 'e') + ".tpcache";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Bytes bytes = testing::sourceBytes(100);
  EXPECT_TRUE(failsWith(cache.storage.prepare(testing::scopeOf(cache.owner, bytes), bytes, 60, now, active()),
                        Code::invalidData));
  fs::remove(fifo);
  // The invalid file was removed above, so this link points nowhere. It is refused as a file
  // system failure instead of being followed or cleared away.
  fs::create_symlink(invalid, fifo);
  EXPECT_TRUE(failsWith(cache.storage.prepare(testing::scopeOf(cache.owner, bytes), bytes, 60, now, active()),
                        Code::fileSystem));
  fs::remove(fifo);

  // The lock is held through a descriptor of its own until the end of the test. A load meeting it
  // reports locked at once instead of waiting.
  file::Fd holder(::open((cache.root + "/cache.lock").c_str(), O_RDWR));
  ASSERT_EQ(file::tryLockExclusive(holder.get()), file::LockResult::acquired);
  EXPECT_TRUE(failsWith(cache.get(scope), Code::locked));
}

// A small model of the reservation: expired entries go, then the least recently used until the new entry fits
// the byte budget and the file count. The directory must hold what the model holds after every step.
TEST(SourceCacheStorage, EvictionAndExpiryFollowAModel) {
  Cache cache;
  constexpr std::int64_t kSmallEntry = 4096;
  // 2 * 4096 + 8192 = 16384 is the smallest total allowed for this entry size, so the byte budget
  // is reached often.
  constexpr std::int64_t kSmallTotal = 2 * kSmallEntry + 8192;
  auto storage = cache.make(kSmallEntry, kSmallTotal).value();
  struct Modelled {
    std::uint64_t size;
    double lastUse;
    std::uint64_t expires;
  };
  std::map<std::string, Modelled> model;  // by entry name
  std::vector<std::pair<TPSourceCacheScope, Bytes>> sources;
  std::mt19937 random(7);
  for (int i = 0; i < 40; ++i) {
    // About one source in four has 1000 to 3999 bytes and the rest 8 to 47, so one large entry may
    // push out several small ones.
    Bytes bytes = testing::sourceBytes(random() % 4 == 0 ? 1000 + random() % 3000 : 8 + random() % 40);
    sources.emplace_back(testing::scopeOf(cache.owner, bytes, "s" + std::to_string(i)), bytes);
  }
  double clock = Date::now().secondsSince1970 + 1000;
  for (int step = 0; step < 400; ++step) {
    // Time moves on by at least a quarter of a second per step, so no two uses share a time and
    // the eviction order is never a tie.
    clock += 0.25 + (random() % 1000) / 1000.0;
    Date now{clock};
    auto& [scope, bytes] = sources[random() % sources.size()];
    std::string name = scope.key + ".tpcache";
    auto found = model.find(name);
    if (random() % 3 == 0) {
      auto loaded = storage.load(scope, kSmallEntry, now, active());
      ASSERT_TRUE(loaded) << loaded.error().code;
      // Expiry is compared in whole milliseconds, and an entry that expires exactly now is already
      // dead.
      bool live = found != model.end() && found->second.expires > static_cast<std::uint64_t>(clock * 1000);
      ASSERT_EQ(loaded.value().has_value(), live) << step;
      if (live) {
        EXPECT_EQ(*loaded.value(), bytes);
        // A hit renews the entry's last use and keeps it from being evicted early. A miss changes
        // nothing.
        found->second.lastUse = clock;
      }
    } else {
      double lifetime = 1 + random() % 20;
      auto nowMs = static_cast<std::uint64_t>(clock * 1000);
      // An expired entry under the name being written is kept in the model, because its file stays
      // until the commit replaces it.
      for (auto it = model.begin(); it != model.end();)
        it = it->second.expires <= nowMs && it->first != name ? model.erase(it) : std::next(it);
      // A header of 24 bytes and one record's overhead of 32. These sources fit one chunk, so 8
      // bytes of source count as 64.
      std::uint64_t incoming = 24 + bytes.size() + 32;
      // A sorted copy, so that entries can be erased from the model while the loop walks through
      // it.
      std::vector<std::pair<std::string, Modelled>> byAge(model.begin(), model.end());
      std::stable_sort(byAge.begin(), byAge.end(),
                       [](auto& a, auto& b) { return a.second.lastUse < b.second.lastUse; });
      std::uint64_t total = 0;
      for (auto& [_, entry] : model) total += entry.size;
      for (auto& [victim, entry] : byAge) {
        // The entry being replaced is not evicted, yet its size stays in the total, since the old
        // and the new file exist side by side until the rename.
        if (victim == name) continue;
        // The limits are tested before each removal, so no more goes than needed. 127 remaining
        // files leave room for the new one as the 128th.
        if (total + incoming <= kSmallTotal && model.size() <= 127) break;
        total -= entry.size;
        model.erase(victim);
      }
      auto prepared = storage.prepare(scope, bytes, lifetime, now, active());
      ASSERT_TRUE(prepared) << step << " " << prepared.error().code;
      ASSERT_TRUE(storage.commit(prepared.value(), now));
      setModified(cache.entryPath(scope), clock);  // the write's own time stands in for the modelled clock
      // The expiry comes from the prepared entry instead of being computed again, so the model
      // rounds just as the storage does.
      model[name] = {incoming, clock, prepared.value().expires};
    }
    std::vector<std::string> expected;
    for (auto& [entryName, _] : model) expected.push_back(entryName);
    ASSERT_EQ(cache.files(".tpcache"), expected) << "step " << step;
  }
}

TEST(SourceCacheStorage, ACountOf127EntriesIsKeptAndThe128thEvictsTheOldest) {
  Cache cache;
  double clock = Date::now().secondsSince1970;
  std::vector<TPSourceCacheScope> scopes;
  for (int i = 0; i < 128; ++i) {
    Bytes bytes = testing::sourceBytes(8);
    scopes.push_back(cache.put(bytes, Date{clock + i}, 3600, "n" + std::to_string(i)));
    // Gives the files ages one second apart, so the first is clearly the oldest. At 64 bytes each
    // they stay far below the byte budget, which leaves the count as the only limit reached.
    setModified(cache.entryPath(scopes.back()), clock + i);
  }
  EXPECT_EQ(cache.files(".tpcache").size(), 128u);  // 127 kept, the new one the 128th
  EXPECT_TRUE(fs::exists(cache.entryPath(scopes[0])));
  // This reservation finds 128 entries and must get down to 127, so exactly the oldest one goes.
  cache.put(testing::sourceBytes(8), Date{clock + 200}, 3600, "last");
  EXPECT_EQ(cache.files(".tpcache").size(), 128u);
  EXPECT_FALSE(fs::exists(cache.entryPath(scopes[0])));
  EXPECT_TRUE(fs::exists(cache.entryPath(scopes[1])));
}

// A writer killed at any moment before its rename leaves the old entry whole. The replacement caches the same
// source again with a longer lifetime, so the header tells which of the two is published. The first writer is
// killed once it has prepared, before its rename for certain; the others at random moments.
TEST(SourceCacheStorage, AKillBeforeTheRenameLeavesTheOldEntry) {
  Cache cache;
  Bytes source = testing::sourceBytes(3 * 1048576);
  std::string sourcePath = cache.dir / "source.pdf";
  writeFile(sourcePath, source);
  auto scope = cache.put(source);
  // Reads the first 24 bytes of the published file. They include the expiry, which would change if
  // the replacement were published.
  auto headerNow = [&] {
    Bytes header = fileBytes(cache.entryPath(scope));
    header.resize(24);
    return header;
  };
  std::mt19937 random(11);
  for (int round = 0; round < 12; ++round) {
    bool held = round == 0;
    Bytes before = headerNow();
    std::string command = "cache-replace " + cache.owner + " " + cache.root + " " + sourcePath + (held ? " hold" : "");
    testing::Child writer({testing::selfPath()}, {{"TOLVO_SERVICES_HELPER", command}});
    // Reading this line first keeps the helper's start-up time out of the random delay, so the
    // kill falls near the actual work.
    ASSERT_EQ(writer.readLine(), "ready");  // the writer is about to prepare
    if (held) {
      ASSERT_EQ(writer.readLine(), "prepared");
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 100000));
    }
    // SIGKILL cannot be caught, so the writer gets no chance to clean up or to finish its rename.
    writer.kill(SIGKILL);
    // This load also needs the cache lock, so it would fail with locked if the dead writer's lock
    // were still held.
    auto loaded = cache.get(scope);
    // A client killed inside a keyring call can leave the keyring refusing the next lookup for a moment; what this
    // test judges is the entry on disk, so the lookup is asked again before the entry is read.
    for (int retry = 0; retry < 10 && !loaded && loaded.error().code == keychain_status::interactionNotAllowed;
         ++retry) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      loaded = cache.get(scope);
    }
    ASSERT_TRUE(loaded) << loaded.error().code;
    ASSERT_TRUE(loaded.value());
    EXPECT_EQ(*loaded.value(), source);
    // Only the held round can demand the old header, since the writer had prepared but not
    // renamed. In the other rounds the rename may already have happened, and the source is the
    // same in both entries.
    if (held) {
      EXPECT_EQ(headerNow(), before) << "an entry that was never committed was published";
    }
  }
}

}  // namespace
}  // namespace tolvo_pdf::macos
