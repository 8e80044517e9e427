// Restores on the sealed file store with its objects opened ahead on helper threads, against the same restores read
// one object at a time: the same snapshot, and for a document damaged on disk after the store opened, the same
// failure, whichever of the objects it reads first, last or in between is the damaged one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "core/sync/migration/AnnotationMigrationBaseline.h"
#include "tests/core/store/TestCipher.h"
#include "tests/core/sync/EditSequence.h"
#include "tests/core/sync/SyncFixtures.h"

namespace tolvo_pdf::drawing::sync_test {
namespace {

const std::string kAuthentication = "Cannot authenticate annotation storage; existing notes retained";
const std::string kIoFailure = "Annotation storage I/O failed; existing notes were retained";

/// Passes every call to the file store and notes the objects read, in order. It does not read ahead, so the object
/// layer over it reads one object at a time.
class ReadLog final : public AnnotationObjectStore {
 public:
  explicit ReadLog(AnnotationObjectStore& inner) : inner_(inner) {}

  Bytes read(const AnnotationObjectRef& ref) override { return inner_.read(ref); }
  ValidatedAnnotationObject readValidated(const AnnotationObjectRef& ref, const AnnotationNamespace& ns) override {
    reads.push_back(ref);
    return inner_.readValidated(ref, ns);
  }
  void putVerified(const AnnotationObjectRef& ref, ByteSpan bytes) override { inner_.putVerified(ref, bytes); }
  void putVerifiedBatch(std::span<const AnnotationVerifiedWrite> writes) override { inner_.putVerifiedBatch(writes); }
  bool isVerified(const AnnotationObjectRef& ref) override {
    reads.push_back(ref);
    return inner_.isVerified(ref);
  }
  std::optional<AnnotationObjectRef> currentRoot() override { return inner_.currentRoot(); }
  bool compareAndSwapRoot(const std::optional<AnnotationObjectRef>& expected,
                          const AnnotationObjectRef& root) override {
    return inner_.compareAndSwapRoot(expected, root);
  }

  std::vector<AnnotationObjectRef> reads;

 private:
  AnnotationObjectStore& inner_;
};

/// One open of the folder, its object layer either on the file store itself (which reads ahead) or on a `ReadLog`.
struct Opened {
  Opened(const std::string& directory, bool ahead)
      : file(directory, syncNamespace(), store_test::aesGcmCipher(), {}),
        log(file),
        objects(ahead ? static_cast<AnnotationObjectStore&>(file) : log, syncNamespace()),
        document(objects),
        replica(objects, document, sourcePageSizes(), SourceGeometryPrecision::singlePrecision) {}

  AnnotationOpening open() { return replica.open({}, std::nullopt, false, {}, {}, {}); }

  posix::AnnotationFileStore file;
  ReadLog log;
  AnnotationObjects objects;
  AnnotationDocument document;
  AnnotationReplica replica;
};

/// Where a packed object's sealed bytes lie.
struct PackedAt {
  std::string pack;
  std::size_t offset = 0;
  std::size_t size = 0;
};

/// Every packed object of the folder by digest, from the packs' entry headers: kind, length, digest, sealed size.
std::map<std::string, PackedAt> packedObjects(const std::string& directory) {
  std::map<std::string, PackedAt> out;
  for (const auto& file : std::filesystem::directory_iterator(directory)) {
    if (file.path().extension() != ".sealed-pack") continue;
    std::ifstream in(file.path(), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 12;
    while (at < bytes.size()) {
      const std::string digest(reinterpret_cast<const char*>(&bytes[at + 5]), 64);
      const std::size_t size = bytes[at + 69] | bytes[at + 70] << 8 | bytes[at + 71] << 16 | bytes[at + 72] << 24;
      out[digest] = {file.path().string(), at + 73, size};
      at += 73 + size;
    }
  }
  return out;
}

void overwriteAt(const std::string& path, std::size_t offset, ByteSpan bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

/// Flips a byte inside one object's sealed bytes, in place: that object no longer opens, its pack's others do.
void damageObject(const PackedAt& at) {
  std::ifstream in(at.pack, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at.offset + at.size / 2));
  const auto byte = static_cast<std::uint8_t>(in.get() ^ 1);
  overwriteAt(at.pack, at.offset + at.size / 2, ByteSpan(&byte, 1));
}

/// Cuts a pack short in place: none of its objects can be read.
void cutPack(const PackedAt& at) {
  ASSERT_EQ(::truncate(at.pack.c_str(), static_cast<off_t>(std::filesystem::file_size(at.pack) - 1)), 0);
}

/// What a restore of the folder throws; "" when it restores.
std::string failureOf(const std::string& directory, bool ahead, const std::function<void()>& afterOpening) {
  Opened opened(directory, ahead);
  afterOpening();
  return errorOf([&] { opened.open(); });
}

TEST(ReadAheadRestore, RestoresAsReadingOneObjectAtATimeAndFailsAtTheSameObject) {
  Document document;
  AnnotationSnapshot snapshot = document.reopen().snapshot;
  EditSequence edits(5);
  // Enough pages of marks for every pack and index level to be read by several helpers at once.
  for (std::size_t page = 0; page < 40; ++page) edits.addMarks(snapshot, page, page % kMarkKinds);
  for (std::size_t page = 0; page < 40; page += 3) edits.addMarks(snapshot, page, 0);
  for (int step = 0; step < 30; ++step) edits.step(snapshot);
  document.session()->replica.save(snapshot);

  // Undamaged, both restore what was saved, reading the same objects.
  std::vector<AnnotationObjectRef> order;
  // The last page's entry in the page list, which helpers open long before the restore comes to it; the last chunk
  // of the archive that the document was migrated from, which a restore reads again even once it accepted it.
  std::optional<AnnotationObjectRef> lastEntry;
  std::vector<AnnotationObjectRef> entries;
  std::optional<AnnotationObjectRef> archiveChunk;
  for (bool ahead : {false, true}) {
    Opened opened(document.directory, ahead);
    ASSERT_TRUE(sameSnapshot(snapshot, opened.open().snapshot));
    if (ahead) continue;
    order = opened.log.reads;
    AnnotationMigrationBaseline baseline(opened.objects, opened.document, opened.document.checkpoint());
    const AnnotationObject descriptor = opened.objects.read(baseline.archive());
    archiveChunk = AnnotationTree(opened.objects).scan(descriptor.children.at(0), AnnotationKey{}, false).back().ref;
    for (const AnnotationObjectRef& ref : order) {
      const AnnotationObject object = decodeAnnotationObject(opened.file.read(ref), ref, syncNamespace());
      if (object.payload.size() >= 8 && std::memcmp(object.payload.data(), "TLVOWPG1", 8) == 0) {
        lastEntry = ref;
        entries.push_back(ref);
      }
    }
  }
  ASSERT_TRUE(lastEntry.has_value());

  // The objects of the restore in the order it first reads them, that lie in packs.
  const std::map<std::string, PackedAt> packed = packedObjects(document.directory);
  std::vector<const PackedAt*> read;
  std::set<std::string> seen;
  std::size_t entry = 0;
  std::size_t chunk = 0;
  // The entry of the last page that one listing of the page list gives, 64 pages, and the first page's entry: a
  // restore that reads ahead learns of every page of a listing before it reads the first.
  const AnnotationObjectRef& listedLast = entries.at(std::min<std::size_t>(63, entries.size() - 1));
  std::size_t listedEntry = 0;
  std::size_t firstEntry = 0;
  for (const AnnotationObjectRef& ref : order) {
    auto at = packed.find(ref.digest);
    if (at == packed.end() || !seen.insert(ref.digest).second) continue;
    if (ref == *lastEntry) entry = read.size();
    if (ref == listedLast) listedEntry = read.size();
    if (ref == entries.front()) firstEntry = read.size();
    if (ref == *archiveChunk) chunk = read.size();
    read.push_back(&at->second);
  }
  ASSERT_GT(read.size(), 500u);
  const std::size_t first = read.size() / 20;
  const std::size_t middle = read.size() / 2;
  const std::size_t last = read.size() - 1;
  // The first read that a damage spoils: the object itself, or the first object read of the pack that is cut.
  auto spoiled = [&](std::size_t object, bool wholePack) {
    if (!wholePack) return object;
    std::size_t i = 0;
    while (read[i]->pack != read[object]->pack) ++i;
    return i;
  };

  // An object of a pack that the restore reads only after the archive.
  std::size_t afterArchive = middle;
  while (spoiled(afterArchive, true) <= chunk) ++afterArchive;
  // An object read after the first page's entry and before that listed entry, in another pack.
  std::size_t beforeListed = listedEntry - 1;
  while (read[beforeListed]->pack == read[listedEntry]->pack || spoiled(beforeListed, true) <= firstEntry)
    --beforeListed;
  const std::string folder = document.directory;
  const std::string saved = folder + ".saved";
  std::filesystem::copy(folder, saved);
  struct Damage {
    std::size_t object;
    bool wholePack;  ///< the object's pack is cut short; else only the object's sealed bytes change
  };
  struct Case {
    const char* what;
    std::vector<Damage> damages;
  } cases[] = {
      {"an early object damaged, the last one's pack cut", {{first, false}, {last, true}}},
      {"an early object's pack cut, the last object damaged", {{first, true}, {last, false}}},
      {"the middle object damaged, a later one's pack cut", {{middle, false}, {middle + 40, true}}},
      {"the middle object's pack cut", {{middle, true}}},
      {"the middle object's pack cut, the last page's entry damaged", {{middle, true}, {entry, false}}},
      {"the last object damaged", {{last, false}}},
      {"a pack cut that the first pages read, a later listed page's entry damaged",
       {{beforeListed, true}, {listedEntry, false}}},
      {"the original archive's last chunk damaged, a later pack cut", {{chunk, false}, {afterArchive, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Damage* met = &c.damages.front();
    for (const Damage& d : c.damages) {
      if (spoiled(d.object, d.wholePack) < spoiled(met->object, met->wholePack)) met = &d;
    }
    const std::string expected = met->wholePack ? kIoFailure : kAuthentication;
    for (bool ahead : {false, true}) {
      SCOPED_TRACE(ahead ? "read ahead" : "one at a time");
      std::filesystem::remove_all(folder);
      std::filesystem::copy(saved, folder);
      auto damage = [&] {
        for (const Damage& d : c.damages) d.wholePack ? cutPack(*read[d.object]) : damageObject(*read[d.object]);
      };
      EXPECT_EQ(failureOf(folder, ahead, damage), expected);
    }
  }
  std::filesystem::remove_all(saved);
}

}  // namespace
}  // namespace tolvo_pdf::drawing::sync_test
