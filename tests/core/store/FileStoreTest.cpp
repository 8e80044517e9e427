#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "StoreTestSupport.h"
#include "core/base/File.h"
#include "core/base/Sha256.h"
#include "core/store/AnnotationBlob.h"
#include "core/store/AnnotationDocument.h"

namespace tolvo_pdf::store_test {
namespace {

namespace fs = std::filesystem;
using posix::AnnotationCipher;
using posix::AnnotationFileStep;
using posix::AnnotationFileStore;

constexpr const char* kIoFailure = "Annotation storage I/O failed; existing notes were retained";
/// A file system clock that never moves: every change falls within the tick of a status taken before it.
constexpr std::chrono::nanoseconds kStoppedClock = std::chrono::hours(24 * 365 * 200);

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, ByteSpan bytes, mode_t mode = 0600) {
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::fchmod(fd, mode);
  ::close(fd);
}

class FileStoreTest : public testing::Test {
 protected:
  std::unique_ptr<AnnotationFileStore> open(const std::string& directory, AnnotationNamespace ns,
                                            AnnotationCipher cipher = aesGcmCipher(),
                                            posix::AnnotationFileObserver observer = {}) {
    return std::make_unique<AnnotationFileStore>(directory, std::move(ns), std::move(cipher), std::move(observer));
  }
  std::unique_ptr<AnnotationFileStore> open() { return open(dir_, ns_); }

  // Commits `payloads` as leaves under keys 0.. of a new index; returns the new root.
  AnnotationObjectRef commit(AnnotationFileStore& store, const std::vector<Bytes>& payloads, bool batch = true) {
    AnnotationObjects objects(store, ns_);
    std::optional<AnnotationObjects::OpeningBatch> scope;
    if (batch) scope.emplace(objects);
    AnnotationDocument document(objects);
    AnnotationCheckpoint base = document.checkpoint();
    AnnotationTransaction transaction = document.begin(base.root);
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      AnnotationBlobWriter blob(objects);
      blob.append(payloads[i]);
      transaction.put({testKey(static_cast<std::uint8_t>(i)), blob.finish()});
    }
    AnnotationCommit result = transaction.commit();
    EXPECT_EQ(result.outcome, AnnotationPublishOutcome::published);
    return *result.checkpoint.root;
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<std::string> files() const { return TempDirectory::names(dir_); }
  std::vector<std::string> filesEnding(const std::string& suffix) const {
    std::vector<std::string> out;
    for (const std::string& name : files()) {
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        out.push_back(name);
      }
    }
    return out;
  }

  TempDirectory temp_;
  std::string dir_ = temp_.sub("doc.objects-v1");
  AnnotationNamespace ns_ = testNamespace('a');
};

TEST_F(FileStoreTest, PlantedTextAppearsInNoFileAndReadsBack) {
  const std::string planted = "PLANTED-NOTE-TEXT-4c1d";
  std::vector<Bytes> payloads = {bytesOf(planted), Bytes(300000, 'x')};
  payloads[1].insert(payloads[1].begin() + 140000, planted.begin(), planted.end());
  AnnotationObjectRef root;
  {
    auto store = open();
    root = commit(*store, payloads);
    store->writeJournal(bytesOf(planted));
    store->pinCandidate(root);
    // A loose object, outside a batch.
    AnnotationObjects objects(*store, ns_);
    objects.stage(AnnotationObjectKind::leaf, bytesOf(planted + " loose"), {});
  }
  EXPECT_FALSE(filesEnding(".sealed-pack").empty());
  EXPECT_FALSE(filesEnding(".obj").empty());
  for (const std::string& name : files()) {
    Bytes content = readFile(path(name));
    EXPECT_EQ(std::search(content.begin(), content.end(), planted.begin(), planted.end()), content.end()) << name;
    struct stat st;
    ASSERT_EQ(::stat(path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    EXPECT_NE(name.find(".pending"), 0u);
  }

  auto store = open();
  AnnotationObjects objects(*store, ns_);
  AnnotationDocument document(objects);
  AnnotationCheckpoint checkpoint = document.checkpoint();
  EXPECT_EQ(checkpoint.root, root);
  AnnotationBlobReader second(objects, *document.find(checkpoint, testKey(1)));
  EXPECT_EQ(second.read(140000, planted.size()), bytesOf(planted));
  EXPECT_EQ(store->readJournal(), bytesOf(planted));
  EXPECT_TRUE(store->candidatePinned(root));
}

TEST_F(FileStoreTest, FilesSwappedBetweenNamesOrDocumentsDoNotOpen) {
  std::string otherDir = temp_.sub("other.objects-v1");
  AnnotationNamespace otherNs = testNamespace('d');
  AnnotationObjectRef a, b;
  {
    auto store = open();
    AnnotationObjects objects(*store, ns_);
    a = objects.stage(AnnotationObjectKind::leaf, bytesOf("first"), {});
    b = objects.stage(AnnotationObjectKind::leaf, bytesOf("second"), {});
    commit(*store, {bytesOf("x")});
    auto other = open(otherDir, otherNs);
    AnnotationObjects otherObjects(*other, otherNs);
    AnnotationTransaction t = AnnotationDocument(otherObjects).begin(std::nullopt);
    t.requireReaderFloor(2);
    t.commit();
  }
  // Same name length and role, another object's sealed bytes.
  fs::copy_file(path(a.digest + ".obj"), path(b.digest + ".obj"), fs::copy_options::overwrite_existing);
  fs::copy_file(otherDir + "/head.sealed", path("head.sealed"), fs::copy_options::overwrite_existing);
  auto store = open();
  EXPECT_EQ(errorOf([&] { store->read(b); }), "Cannot authenticate annotation storage; existing notes retained");
  EXPECT_EQ(errorOf([&] { store->currentRoot(); }), "Cannot authenticate annotation storage; existing notes retained");
  EXPECT_EQ(store->read(a).size(), a.length);
  // Another key does not open anything either.
  store.reset();
  auto wrongKey = open(dir_, ns_, aesGcmCipher(2));
  EXPECT_EQ(errorOf([&] { wrongKey->read(a); }), "Cannot authenticate annotation storage; existing notes retained");
}

// A read in parts gives what the whole read gives, and fails where it fails with the same message: objects loose
// and packed, a missing one, one whose file holds another object's sealed bytes, and another reader's namespace.
TEST_F(FileStoreTest, PartsReadAsTheWholeObject) {
  AnnotationObjectRef leaf, node, packed, swapped;
  {
    auto store = open();
    AnnotationObjects objects(*store, ns_);
    leaf = objects.stage(AnnotationObjectKind::leaf, bytesOf("leaf"), {});
    swapped = objects.stage(AnnotationObjectKind::leaf, bytesOf("other"), {});
    AnnotationObjectRef children[] = {leaf, swapped};
    node = objects.stage(AnnotationObjectKind::node, bytesOf("node"), children);
    packed = commit(*store, {bytesOf("in a pack")});
  }
  fs::copy_file(path(leaf.digest + ".obj"), path(swapped.digest + ".obj"), fs::copy_options::overwrite_existing);
  AnnotationObjectRef missing = leaf;
  missing.digest = std::string(64, 'e');
  auto store = open();
  auto outcome = [](auto&& read) -> std::string {
    try {
      auto [kind, children, payload] = read();
      std::string out = std::to_string(static_cast<int>(kind)) + ":" + std::string(payload.begin(), payload.end());
      for (const AnnotationObjectRef& child : children) out += ":" + child.digest;
      return out;
    } catch (const Error& error) {
      return error.what();
    }
  };
  for (const AnnotationNamespace& ns : {ns_, testNamespace('b')}) {
    for (const AnnotationObjectRef& ref : {leaf, node, packed, missing, swapped}) {
      std::string whole = outcome([&] {
        AnnotationObject object = store->readValidated(ref, ns).release(ref, ns);
        return std::tuple(object.kind, object.children, Bytes(object.payload));
      });
      std::string parts = outcome([&] {
        AnnotationObjectStore::ValidatedParts read = store->readValidatedParts(ref, ns);
        return std::tuple(read.parts.kind, read.parts.children,
                          Bytes(read.parts.payload.begin(), read.parts.payload.end()));
      });
      EXPECT_EQ(parts, whole) << ref.digest;
    }
  }
  EXPECT_EQ(outcome([&] {
              AnnotationObjectStore::ValidatedParts read = store->readValidatedParts(node, ns_);
              return std::tuple(read.parts.kind, read.parts.children,
                                Bytes(read.parts.payload.begin(), read.parts.payload.end()));
            }),
            "2:node:" + leaf.digest + ":" + swapped.digest);
}

TEST_F(FileStoreTest, OneWriterAcrossProcesses) {
  auto first = open();
  EXPECT_EQ(errorOf([&] { open(); }), "Annotation document is already open for writing");
  first.reset();

  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    try {
      AnnotationFileStore held(dir_, ns_, aesGcmCipher(), {});
      char c = 1;
      if (::write(ready[1], &c, 1) != 1 || ::read(release[0], &c, 1) != 1) status = 2;
    } catch (...) {
      status = 1;
    }
    ::_exit(status);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(errorOf([&] { open(); }), "Annotation document is already open for writing");
  ASSERT_EQ(::write(release[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NO_THROW(open());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// Two writers on two threads share one store: every round, of the two commits from one head, exactly one wins.
TEST_F(FileStoreTest, WritersOnTwoThreadsConflictInsteadOfLosingNotes) {
  auto store = open();
  constexpr int kRounds = 12;
  std::atomic<int> published{0}, conflicts{0}, arrived{0};
  auto barrier = [&](int target) {
    arrived.fetch_add(1);
    while (arrived.load() < target) std::this_thread::yield();
  };
  auto writer = [&](std::uint8_t id) {
    AnnotationObjects objects(*store, ns_);
    AnnotationDocument document(objects);
    for (int round = 0; round < kRounds; ++round) {
      AnnotationTransaction t = document.begin(document.checkpoint().root);
      t.put({testKey(id), objects.stage(AnnotationObjectKind::leaf, Bytes{id, static_cast<std::uint8_t>(round)}, {})});
      barrier(4 * round + 2);  // both began from the same head
      AnnotationCommit commit = t.commit();
      (commit.outcome == AnnotationPublishOutcome::published ? published : conflicts).fetch_add(1);
      barrier(4 * round + 4);  // both committed
    }
  };
  std::thread a(writer, 1), b(writer, 2);
  a.join();
  b.join();
  EXPECT_EQ(published.load(), kRounds);
  EXPECT_EQ(conflicts.load(), kRounds);
  AnnotationObjects objects(*store, ns_);
  EXPECT_EQ(AnnotationDocument(objects).checkpoint().generation, static_cast<std::uint64_t>(kRounds));
}

TEST_F(FileStoreTest, UntrustedDirectoriesAndLockFilesAreRefused) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> prepare;  // returns the directory to open
  } cases[] = {
      {"group-readable directory",
       [](const std::string& d) {
         ::chmod(d.c_str(), 0750);
         return d;
       }},
      {"directory given as a symbolic link",
       [](const std::string& d) {
         std::string link = d + "-link";
         ::symlink(d.c_str(), link.c_str());
         return link;
       }},
      {"lock is a symbolic link",
       [](const std::string& d) {
         ::symlink((d + "/elsewhere").c_str(), (d + "/.writer.lock").c_str());
         return d;
       }},
      {"lock has two links",
       [](const std::string& d) {
         ::close(::open((d + "/.writer.lock").c_str(), O_CREAT | O_WRONLY, 0600));
         ::link((d + "/.writer.lock").c_str(), (d + "/extra").c_str());
         return d;
       }},
      {"lock readable by others",
       [](const std::string& d) {
         ::close(::open((d + "/.writer.lock").c_str(), O_CREAT | O_WRONLY, 0600));
         ::chmod((d + "/.writer.lock").c_str(), 0644);
         return d;
       }},
      {"lock is a FIFO",
       [](const std::string& d) {
         ::mkfifo((d + "/.writer.lock").c_str(), 0600);
         return d;
       }},
      {"missing directory", [](const std::string& d) { return d + "/absent"; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string directory = c.prepare(temp_.sub("case" + std::to_string(n++)));
    EXPECT_EQ(errorOf([&] { open(directory, ns_); }), kIoFailure) << c.what;
  }
  AnnotationNamespace bad = ns_;
  bad.legacy[0] = 'G';
  EXPECT_EQ(errorOf([&] { open(dir_, bad); }), "Invalid annotation file store configuration");
  AnnotationCipher noOpen = aesGcmCipher();
  noOpen.open = nullptr;
  EXPECT_EQ(errorOf([&] { open(dir_, ns_, noOpen); }), "Invalid annotation file store configuration");
}

TEST_F(FileStoreTest, UntrustedObjectFilesFailTheirReads) {
  AnnotationObjectRef a;
  {
    auto store = open();
    AnnotationObjects objects(*store, ns_);
    a = objects.stage(AnnotationObjectKind::leaf, bytesOf("object"), {});
  }
  std::string object = path(a.digest + ".obj");
  Bytes good = readFile(object);
  struct Case {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"empty", [&] { writeFile(object, {}); }},
      {"above its bound", [&] { writeFile(object, Bytes(a.length + 4105, 1)); }},
      {"symbolic link",
       [&] {
         writeFile(path("target"), good);
         ::unlink(object.c_str());
         ::symlink("target", object.c_str());
       }},
      {"FIFO",
       [&] {
         ::unlink(object.c_str());
         ::mkfifo(object.c_str(), 0600);
       }},
      {"second link",
       [&] {
         writeFile(object, good);
         ::link(object.c_str(), path("another").c_str());
       }},
      {"readable by the group", [&] { writeFile(object, good, 0640); }},
      {"temporary linked to another file",
       [&] {
         writeFile(object, good);
         writeFile(path("stray"), good);
         ::link(path("stray").c_str(), path("." + a.digest + ".obj.pending").c_str());
       }},
  };
  for (const Case& c : cases) {
    c.damage();
    auto store = open();
    EXPECT_EQ(errorOf([&] { store->read(a); }), kIoFailure) << c.what;
    EXPECT_EQ(errorOf([&] { store->isVerified(a); }), kIoFailure) << c.what;
    for (const char* name : {"target", "another", "stray"}) ::unlink(path(name).c_str());
    ::unlink(path("." + a.digest + ".obj.pending").c_str());
  }

  // A crash between the link and the removal of the temporary leaves a second link: it is retired.
  writeFile(object, good);
  ::link(object.c_str(), path("." + a.digest + ".obj.pending").c_str());
  ::close(::open(path(".head.sealed.pending").c_str(), O_CREAT | O_WRONLY, 0600));
  auto store = open();
  EXPECT_EQ(store->read(a).size(), a.length);
  EXPECT_FALSE(fs::exists(path("." + a.digest + ".obj.pending")));
  EXPECT_FALSE(store->currentRoot());
  EXPECT_FALSE(fs::exists(path(".head.sealed.pending")));
}

TEST_F(FileStoreTest, HeadJournalAndPins) {
  auto store = open();
  AnnotationObjects objects(*store, ns_);
  AnnotationTransaction t = AnnotationDocument(objects).begin(std::nullopt);
  t.put({testKey(1), objects.stage(AnnotationObjectKind::leaf, bytesOf("r"), {})});
  AnnotationObjectRef r = *t.prepare().root;
  AnnotationTransaction t2 = AnnotationDocument(objects).begin(std::nullopt);
  t2.requireReaderFloor(2);
  AnnotationObjectRef s = *t2.prepare().root;

  EXPECT_TRUE(store->compareAndSwapRoot(std::nullopt, r));
  EXPECT_FALSE(store->compareAndSwapRoot(std::nullopt, r));
  EXPECT_TRUE(store->compareAndSwapRoot(r, s));
  EXPECT_EQ(store->currentRoot(), s);
  AnnotationObjectRef unstored = s;
  unstored.digest[0] = unstored.digest[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(errorOf([&] { store->compareAndSwapRoot(s, unstored); }), "Unverified annotation head object");

  EXPECT_FALSE(store->readJournal());
  EXPECT_EQ(errorOf([&] { store->writeJournal({}); }), "Invalid annotation reference journal size");
  EXPECT_EQ(errorOf([&] { store->writeJournal(Bytes(8193, 1)); }), "Invalid annotation reference journal size");
  store->writeJournal(Bytes(8192, 7));
  EXPECT_EQ(store->readJournal(), Bytes(8192, 7));

  EXPECT_FALSE(store->candidatePinned(unstored));
  store->pinCandidate(unstored);
  EXPECT_TRUE(store->candidatePinned(unstored));
  EXPECT_EQ(filesEnding(".candidate").size(), 1u);
  store.reset();

  // A damaged journal fails both journal operations and leaves the file as it was; a damaged head likewise.
  Bytes journal = readFile(path("journal.sealed"));
  Bytes damaged = journal;
  damaged[20] ^= 1;
  writeFile(path("journal.sealed"), damaged);
  Bytes head = readFile(path("head.sealed"));
  store = open();
  EXPECT_FALSE(errorOf([&] { store->readJournal(); }).empty());
  EXPECT_FALSE(errorOf([&] { store->writeJournal(bytesOf("new")); }).empty());
  EXPECT_EQ(readFile(path("journal.sealed")), damaged);
  writeFile(path("journal.sealed"), journal);
  writeFile(path("head.sealed"), Bytes(head.begin(), head.end() - 1));
  EXPECT_FALSE(errorOf([&] { store->currentRoot(); }).empty());
  EXPECT_FALSE(errorOf([&] { store->compareAndSwapRoot(s, r); }).empty());
  EXPECT_FALSE(errorOf([&] { store->writeJournal(bytesOf("new")); }).empty());
  EXPECT_EQ(readFile(path("head.sealed")).size(), head.size() - 1);
}

// What a damaged head or pack answers, as the host is told: a head file of no bytes is the storage failure, one
// that does not open is not authentic, and a pack found damaged when the store opens is left out, so that what only
// it held is missing; a pack damaged while the store is open fails the read of its copy as that copy fails.
TEST_F(FileStoreTest, DamagedHeadsAndPacksAnswerWhatTheyAre) {
  const std::string kAuthentication = "Cannot authenticate annotation storage; existing notes retained";
  commit(*open(), {bytesOf("damaged")});
  const Bytes head = readFile(path("head.sealed"));
  const std::vector<std::string> packs = filesEnding(".sealed-pack");
  ASSERT_EQ(packs.size(), 1u);
  const Bytes pack = readFile(path(packs[0]));
  Bytes flippedHead = head;
  flippedHead[40] ^= 1;
  Bytes flippedPack = pack;
  flippedPack[pack.size() - 20] ^= 1;
  struct Case {
    const char* what;
    std::function<void()> alter;
    bool whileOpen;
    std::string error;
  } cases[] = {
      {"a head of no bytes", [&] { writeFile(path("head.sealed"), {}); }, false, kIoFailure},
      {"a head with a byte changed", [&] { writeFile(path("head.sealed"), flippedHead); }, false, kAuthentication},
      {"the root's pack damaged at rest", [&] { writeFile(path(packs[0]), flippedPack); }, false,
       "Annotation head object is missing"},
      {"the root's pack damaged while open", [&] { writeFile(path(packs[0]), flippedPack); }, true, kAuthentication},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path("head.sealed"), head);
    writeFile(path(packs[0]), pack);
    std::unique_ptr<AnnotationFileStore> store;
    if (!c.whileOpen) c.alter();
    store = open();
    if (c.whileOpen) c.alter();
    EXPECT_EQ(errorOf([&] { store->currentRoot(); }), c.error);
  }
}

// What an owner's check finds of a head as it stands: one that is there but does not open to a stored root is damage
// for good, as a changed pack is, and the store publishes no head again; a head that reads, or one that is gone (the
// owner knows whether it had one), is none.
TEST_F(FileStoreTest, ARecheckTakesAHeadThatNoLongerOpensForDamage) {
  struct Case {
    const char* what;
    std::function<void(const std::string& head)> alter;
    bool damaged;
  } cases[] = {
      {"untouched", [](const std::string&) {}, false},
      {"removed", [](const std::string& head) { fs::remove(head); }, false},
      {"a byte flipped",
       [](const std::string& head) {
         Bytes bytes = readFile(head);
         bytes[bytes.size() / 2] ^= 0x5a;
         writeFile(head, bytes);
       },
       true},
      {"cut short", [](const std::string& head) { fs::resize_file(head, fs::file_size(head) / 2); }, true},
      {"emptied", [](const std::string& head) { fs::resize_file(head, 0); }, true},
      {"readable by others",
       [](const std::string& head) { fs::permissions(head, fs::perms::others_read, fs::perm_options::add); }, true},
      {"a folder",
       [](const std::string& head) {
         fs::remove(head);
         fs::create_directory(head);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fs::permissions(dir_, fs::perms::owner_all);
    auto store = open();
    AnnotationObjectRef root = commit(*store, {bytesOf("a note")});
    c.alter(path("head.sealed"));
    if (!c.damaged) {
      store->recheck();
      continue;
    }
    EXPECT_THROW(store->recheck(), drawing::AnnotationStoreDamaged);
    fs::remove_all(path("head.sealed"));
    EXPECT_THROW(store->compareAndSwapRoot(std::nullopt, root), drawing::AnnotationStoreDamaged)
        << "no head follows it";
  }
}

// A store without a head tells whether it holds objects all the same: notes that no head names.
TEST_F(FileStoreTest, AStoreTellsWhetherItHoldsObjectsWithoutAHead) {
  EXPECT_FALSE(open()->holdsObjects());
  commit(*open(), {bytesOf("a note")});
  fs::remove(path("head.sealed"));
  auto store = open();
  EXPECT_FALSE(store->currentRoot().has_value());
  EXPECT_TRUE(store->holdsObjects());
  store.reset();
  for (const std::string& pack : filesEnding(".sealed-pack")) fs::remove(path(pack));
  EXPECT_FALSE(open()->holdsObjects());
}

// The head read last, or written last, is seen changed on disk by the next read of it, however it changed: the
// store asks the file again rather than trusting what it read before.
TEST_F(FileStoreTest, HeadChangedOnDiskIsMetByTheNextRead) {
  AnnotationObjectRef r, s;
  Bytes older, newer;
  {
    auto store = open();
    AnnotationObjects objects(*store, ns_);
    AnnotationTransaction t = AnnotationDocument(objects).begin(std::nullopt);
    t.put({testKey(1), objects.stage(AnnotationObjectKind::leaf, bytesOf("r"), {})});
    r = *t.commit().checkpoint.root;
    older = readFile(path("head.sealed"));
    AnnotationTransaction t2 = AnnotationDocument(objects).begin(r);
    t2.put({testKey(2), objects.stage(AnnotationObjectKind::leaf, bytesOf("s"), {})});
    s = *t2.commit().checkpoint.root;
    newer = readFile(path("head.sealed"));
  }
  ASSERT_EQ(older.size(), newer.size());
  Bytes flipped = newer;
  flipped[30] ^= 1;
  const std::string aside = path("aside");
  const std::string kAuthentication = "Cannot authenticate annotation storage; existing notes retained";
  auto replaceWith = [&](const Bytes& bytes) {
    writeFile(path("incoming"), bytes);
    ASSERT_EQ(::rename(path("incoming").c_str(), path("head.sealed").c_str()), 0);
  };
  auto overwriteInPlace = [&](const Bytes& bytes) {
    int fd = ::open(path("head.sealed").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
    ::close(fd);
  };
  struct Case {
    const char* what;
    std::function<void()> alter;
    std::optional<AnnotationObjectRef> head;  ///< what the next read gives when `error` is empty
    std::string error;
  } cases[] = {
      {"replaced by the older head", [&] { replaceWith(older); }, r, ""},
      {"the older head written over it in place", [&] { overwriteInPlace(older); }, r, ""},
      {"sealed bytes changed in place", [&] { overwriteInPlace(flipped); }, std::nullopt, kAuthentication},
      {"cut short in place", [&] { overwriteInPlace(Bytes(newer.begin(), newer.end() - 1)); }, std::nullopt,
       kAuthentication},
      {"made readable by the group", [&] { ASSERT_EQ(::chmod(path("head.sealed").c_str(), 0640), 0); }, std::nullopt,
       kIoFailure},
      {"given a second link", [&] { ASSERT_EQ(::link(path("head.sealed").c_str(), aside.c_str()), 0); }, std::nullopt,
       kIoFailure},
      {"removed", [&] { ASSERT_EQ(::unlink(path("head.sealed").c_str()), 0); }, std::nullopt, ""},
  };
  // On this file system's clock, and on one that stops: a change within the tick of the status taken last.
  for (const bool stopped : {false, true}) {
    std::optional<file::CoarseFileTimes> clock;
    if (stopped) clock.emplace(kStoppedClock);
    for (const Case& c : cases) {
      for (bool written : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (written ? ", after a swap" : ", after a read") +
                     (stopped ? ", the clock stopped" : ""));
        ::unlink(aside.c_str());
        writeFile(path("head.sealed"), written ? older : newer);
        auto store = open();
        // The head the store knows last: read, or installed by a swap.
        if (written) {
          EXPECT_TRUE(store->compareAndSwapRoot(r, s));
        } else {
          EXPECT_EQ(store->currentRoot(), s);
        }
        EXPECT_EQ(store->currentRoot(), s);
        c.alter();
        if (c.error.empty()) {
          EXPECT_EQ(store->currentRoot(), c.head);
          EXPECT_FALSE(store->compareAndSwapRoot(s, s));
        } else {
          EXPECT_EQ(errorOf([&] { store->currentRoot(); }), c.error);
          EXPECT_EQ(errorOf([&] { store->compareAndSwapRoot(s, r); }), c.error);
        }
      }
    }
  }
}

// A read reports only what is durable, and flushes the directory for it unless no name there changed since the
// last flush: a name made by anyone else, or a flush that failed, makes the next read flush.
// A pack that changes on disk while the store is open is met before the next head could name what it held: the
// head is refused, and stays refused, while a pack whose bytes still check out passes, also when its file was
// written again in place. So is a pack that the save itself wrote, altered before its head is published. Each is
// met however soon after the last change it comes (on a clock that stops), and when the directory's watch lost
// track of what happened meanwhile.
TEST_F(FileStoreTest, APackChangedOnDiskSinceItWasCheckedRefusesTheNextHead) {
  constexpr const char* kChanged = "Annotation storage changed on disk; existing notes were retained";
  auto packs = [&] {
    std::set<std::string> out;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
      if (entry.path().filename().string().ends_with(".sealed-pack")) out.insert(entry.path().string());
    return out;
  };
  auto inPlace = [](const std::string& file, const Bytes& bytes) {
    int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  auto flipped = [](Bytes bytes) {
    bytes[bytes.size() / 2] ^= 0x5a;
    return bytes;
  };
  const std::string elsewhere = temp_.sub("elsewhere");
  ::mkdir(elsewhere.c_str(), 0700);
  // More notifications than the watch holds for a store that does not ask for them: it loses track. Two files take
  // turns, since the kernel merges a notification with the one before it when they are alike.
  auto loseTrack = [&] {
    const std::string names[] = {path(".flood-a"), path(".flood-b")};
    for (const std::string& name : names) writeFile(name, bytesOf("x"));
    for (int i = 0; i < 20000; ++i) ::utimensat(AT_FDCWD, names[i % 2].c_str(), nullptr, 0);
    for (const std::string& name : names) ::unlink(name.c_str());
  };
  enum class When : std::uint8_t { beforeTheSave, duringTheSave };
  struct Case {
    const char* what;
    std::function<void(const std::string& pack)> alter;
    bool refused;
    When when = When::beforeTheSave;
    /// The change is one that no notification reports: a status that shows it, or the content read, meets it.
    bool unreported = false;
  } cases[] = {
      {"untouched", [](const std::string&) {}, false},
      {"the same bytes written again in place", [&](const std::string& pack) { inPlace(pack, readFile(pack)); }, false},
      {"a byte flipped in place", [&](const std::string& pack) { inPlace(pack, flipped(readFile(pack))); }, true},
      {"removed", [](const std::string& pack) { ::unlink(pack.c_str()); }, true},
      {"replaced by a file of the same bytes",
       [&](const std::string& pack) {
         writeFile(pack + ".incoming", readFile(pack));
         ::rename((pack + ".incoming").c_str(), pack.c_str());
       },
       false},
      {"replaced by a file of other bytes",
       [&](const std::string& pack) {
         writeFile(pack + ".incoming", flipped(readFile(pack)));
         ::rename((pack + ".incoming").c_str(), pack.c_str());
       },
       true},
      {"the save's own pack flipped before its head",
       [&](const std::string& pack) { inPlace(pack, flipped(readFile(pack))); }, true, When::duringTheSave},
      {"a byte flipped through a link in another folder",
       [&](const std::string& pack) {
         const std::string link = elsewhere + "/pack";
         ASSERT_EQ(::link(pack.c_str(), link.c_str()), 0);
         inPlace(link, flipped(readFile(pack)));
         ASSERT_EQ(::unlink(link.c_str()), 0);
       },
       true, When::beforeTheSave, true},
  };
  for (const bool stopped : {false, true}) {
    for (const bool lost : {false, true}) {
      std::optional<file::CoarseFileTimes> clock;
      if (stopped) clock.emplace(kStoppedClock);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (stopped ? ", the clock stopped" : "") +
                     (lost ? ", the watch lost track" : ""));
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        fs::permissions(dir_, fs::perms::owner_all);
        std::set<std::string> before;
        bool armed = false;
        auto store = open(dir_, ns_, aesGcmCipher(), [&](AnnotationFileStep step) {
          if (!armed || step != AnnotationFileStep::immutableSynced) return;
          armed = false;
          for (const std::string& pack : packs())
            if (!before.contains(pack)) c.alter(pack);
          if (lost) loseTrack();
        });
        AnnotationObjectRef first = commit(*store, {bytesOf("first note")});
        const std::string pack = *packs().begin();
        // A second pack beside it holds the next head's root: the check before the swap is what meets the damage.
        AnnotationObjectRef second = commit(*store, {bytesOf("another note")});
        ASSERT_NE(second, first);
        // A change that only its status shows needs a clock that moved on since the status was taken.
        if (c.unreported) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        before = packs();
        if (c.when == When::beforeTheSave) {
          c.alter(pack);
          if (lost) loseTrack();
        } else {
          armed = true;
        }
        if (!c.refused) {
          EXPECT_NE(commit(*store, {bytesOf("third note")}), second);
          continue;
        }
        EXPECT_EQ(errorOf([&] { commit(*store, {bytesOf("third note")}); }), kChanged);
        EXPECT_EQ(store->currentRoot(), second) << "the head stays where it was";
        EXPECT_EQ(errorOf([&] { commit(*store, {bytesOf("fourth note")}); }), kChanged) << "and no head follows it";
      }
    }
  }
}

// A pack that cannot be read when it is checked again (here, no descriptor is left) tells nothing of its bytes: the
// check fails as any passing failure does, the store is not taken for damaged, and the next check reads the pack.
TEST_F(FileStoreTest, APackThatCannotBeReadForItsCheckIsNotTakenForDamage) {
  auto store = open();
  commit(*store, {bytesOf("first note")});
  const std::vector<std::string> packs = filesEnding(".sealed-pack");
  ASSERT_FALSE(packs.empty());
  // Its own bytes written again in place: the next check reads it by content.
  const Bytes bytes = readFile(path(packs.front()));
  writeFile(path("incoming"), bytes);
  ASSERT_EQ(::rename(path("incoming").c_str(), path(packs.front()).c_str()), 0);
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int lowest = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  struct rlimit lowered = limit;
  lowered.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const std::string failed = errorOf([&] { store->recheck(); });
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(failed, kIoFailure);
  store->recheck();
  commit(*store, {bytesOf("second note")});
}

// After the system clock is set back, a status taken then is not counted as settled by a clock floor read before:
// a change within the tick of that status is still met by the next read.
TEST_F(FileStoreTest, TheClockFloorFollowsTheClockDown) {
  AnnotationObjectRef r, s;
  Bytes older, newer;
  {
    auto store = open();
    AnnotationObjects objects(*store, ns_);
    AnnotationTransaction t = AnnotationDocument(objects).begin(std::nullopt);
    t.put({testKey(1), objects.stage(AnnotationObjectKind::leaf, bytesOf("r"), {})});
    r = *t.commit().checkpoint.root;
    older = readFile(path("head.sealed"));
    AnnotationTransaction t2 = AnnotationDocument(objects).begin(r);
    t2.put({testKey(2), objects.stage(AnnotationObjectKind::leaf, bytesOf("s"), {})});
    s = *t2.commit().checkpoint.root;
    newer = readFile(path("head.sealed"));
  }
  ASSERT_EQ(older.size(), newer.size());
  auto store = open();
  // The floor is read on this clock...
  EXPECT_EQ(store->currentRoot(), s);
  // ...which then stops at the epoch, far behind it.
  file::CoarseFileTimes setBack(kStoppedClock);
  writeFile(path("incoming"), older);
  ASSERT_EQ(::rename(path("incoming").c_str(), path("head.sealed").c_str()), 0);
  EXPECT_EQ(store->currentRoot(), r);
  // Within the tick of the status just taken: the file's times do not move.
  int fd = ::open(path("head.sealed").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, newer.data(), newer.size(), 0), static_cast<ssize_t>(newer.size()));
  ::close(fd);
  EXPECT_EQ(store->currentRoot(), s);
}

TEST_F(FileStoreTest, ReadsFlushTheDirectoryWhenANameChangedSinceItsLastFlush) {
  EncodedAnnotationObject e = encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("kept")});
  const AnnotationVerifiedWrite write{e.ref, e.bytes};
  AnnotationObjectRef root = commit(*open(), {bytesOf("root")});
  auto store = open();
  store->writeJournal(bytesOf("journal"));
  store->pinCandidate(root);
  store->putVerified(e.ref, e.bytes);
  const std::vector<std::pair<std::string, std::function<void()>>> reads = {
      {"head", [&] { EXPECT_EQ(store->currentRoot(), root); }},
      {"journal", [&] { EXPECT_EQ(store->readJournal(), bytesOf("journal")); }},
      {"pin", [&] { EXPECT_TRUE(store->candidatePinned(root)); }},
      {"stored object", [&] { store->putVerified(e.ref, e.bytes); }},
      {"stored batch", [&] { store->putVerifiedBatch(std::span(&write, 1)); }},
  };
  auto flushes = [](const std::function<void()>& run) {
    file::clearFaults();
    run();
    return file::callCount(file::Op::fsync);
  };
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    EXPECT_EQ(flushes(read), 0u) << "nothing changed since the last write's flush";
    writeFile(path("foreign-" + name), bytesOf("x"));
    EXPECT_EQ(flushes(read), 1u) << "a name made by someone else";
    EXPECT_EQ(flushes(read), 0u);
    fs::remove(path("foreign-" + name));
    file::clearFaults();
    file::injectFault(file::Op::fsync, 1, EIO);
    EXPECT_EQ(errorOf(read), kIoFailure);
    file::clearFaults();
    EXPECT_EQ(flushes(read), 1u) << "after a failed flush";
    EXPECT_EQ(flushes(read), 0u);
  }
  // A store that has not flushed the directory yet does so at its first read.
  store.reset();
  store = open();
  EXPECT_EQ(flushes(reads[0].second), 1u);
  EXPECT_EQ(flushes(reads[0].second), 0u);
}

TEST_F(FileStoreTest, RepeatedWritesReportNoSteps) {
  std::vector<AnnotationFileStep> steps;
  auto store = open(dir_, ns_, aesGcmCipher(), [&](AnnotationFileStep s) { steps.push_back(s); });
  EncodedAnnotationObject e = encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("once")});
  std::vector<AnnotationFileStep> install = {AnnotationFileStep::immutableWritten,
                                             AnnotationFileStep::immutablePublished,
                                             AnnotationFileStep::immutableSynced};
  store->putVerified(e.ref, e.bytes);
  EXPECT_EQ(steps, install);
  steps.clear();
  store->putVerified(e.ref, e.bytes);
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(filesEnding(".obj").size(), 1u);

  AnnotationObjectRef root{AnnotationObjectKind::documentRoot, 300, std::string(64, '7')};
  store->pinCandidate(root);
  store->pinCandidate(root);
  EXPECT_EQ(steps, install);
  EXPECT_EQ(errorOf([&] { store->pinCandidate(e.ref); }), "Invalid annotation head reference");
}

// At most eight pack descriptors stay open, whatever the number of packs read.
TEST_F(FileStoreTest, PackReadersAreBounded) {
  auto openDescriptors = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), {}); };
  std::vector<AnnotationObjectRef> refs;
  {
    auto store = open();
    for (int i = 0; i < 9; ++i) {
      EncodedAnnotationObject e =
          encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("pack " + std::to_string(i))});
      std::vector<AnnotationVerifiedWrite> batch = {{e.ref, e.bytes}};
      store->putVerifiedBatch(batch);
      refs.push_back(e.ref);
    }
  }
  EXPECT_EQ(filesEnding(".sealed-pack").size(), 9u);
  auto store = open();
  auto before = openDescriptors();
  for (const AnnotationObjectRef& ref : refs) EXPECT_TRUE(store->isVerified(ref));
  EXPECT_EQ(openDescriptors() - before, 8);
  EXPECT_TRUE(store->isVerified(refs[0]));
  EXPECT_EQ(openDescriptors() - before, 8);
}

// Reads ahead and reads of parts, on several threads at once, read their entries after letting go of the store's
// lock, while other reads, and their own, evict the readers they read through: a read ahead of entries of twelve
// packs evicts four of its own readers before it reads through them. Each read gets its object's bytes, and no more
// than eight pack descriptors stay open after.
TEST_F(FileStoreTest, ReadsAheadOutliveTheReadersTheyEvict) {
  auto openDescriptors = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), {}); };
  constexpr int kPacks = 24, kEntries = 4, kThreads = 4, kSpread = 12;
  std::vector<EncodedAnnotationObject> objects;
  {
    auto store = open();
    for (int p = 0; p < kPacks; ++p) {
      std::vector<AnnotationVerifiedWrite> batch;
      for (int e = 0; e < kEntries; ++e) {
        objects.push_back(
            encodeAnnotationObject({AnnotationObjectKind::leaf,
                                    ns_,
                                    {},
                                    bytesOf("pack " + std::to_string(p) + " entry " + std::to_string(e))}));
        batch.push_back({objects.back().ref, objects.back().bytes});
      }
      store->putVerifiedBatch(batch);
    }
  }
  auto payload = [&](std::size_t k) { return decodeAnnotationObject(objects[k].bytes, objects[k].ref, ns_).payload; };
  auto store = open();
  const auto before = openDescriptors();
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        // Each thread walks the packs in an order of its own.
        std::vector<std::size_t> picked;
        for (int i = 0; i < kSpread; ++i)
          picked.push_back(
              static_cast<std::size_t>(((round + i * (2 * t + 1)) % kPacks) * kEntries + (round + i) % kEntries));
        std::vector<AnnotationObjectRef> refs;
        for (std::size_t k : picked) refs.push_back(objects[k].ref);
        const auto ahead = store->readAhead(refs, ns_);
        for (std::size_t i = 0; i < picked.size(); ++i)
          if (!ahead[i] || !equalBytes(ahead[i]->parts.payload, payload(picked[i]))) ++wrong;
        const std::size_t single = (picked[0] + 5) % objects.size();
        if (!equalBytes(store->readValidatedParts(objects[single].ref, ns_).parts.payload, payload(single))) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_LE(openDescriptors() - before, 8);
}

TEST_F(FileStoreTest, SealedOutputBounds) {
  for (auto [extra, accepted] : {std::pair{4096u, true}, {4097u, false}}) {
    TempDirectory temp;
    std::string directory = temp.sub("d");
    AnnotationCipher padded = aesGcmCipher();
    std::size_t overhead = 28;
    auto seal = padded.seal;
    auto open = padded.open;
    padded.seal = [seal, pad = extra - overhead](ByteSpan bytes, std::string_view context) {
      Bytes out = seal(bytes, context);
      out.resize(out.size() + pad, 0);
      return out;
    };
    padded.open = [open, pad = extra - overhead](ByteSpan bytes, std::string_view context) {
      if (bytes.size() < pad) throw Error("short");
      return open(bytes.first(bytes.size() - pad), context);
    };
    AnnotationFileStore store(directory, ns_, padded, {});
    AnnotationObjects objects(store, ns_);
    if (accepted) {
      AnnotationObjectRef ref = objects.stage(AnnotationObjectKind::leaf, bytesOf("bounded"), {});
      EXPECT_TRUE(store.isVerified(ref));
    } else {
      EXPECT_EQ(errorOf([&] { objects.stage(AnnotationObjectKind::leaf, bytesOf("bounded"), {}); }),
                "Invalid annotation cipher output");
      AnnotationObjects::OpeningBatch batch(objects);
      AnnotationObjectRef ref = objects.stage(AnnotationObjectKind::leaf, bytesOf("bounded"), {});
      EXPECT_EQ(errorOf([&] { objects.flush(ref); }), "Invalid annotation cipher output");
      EXPECT_EQ(TempDirectory::names(directory), std::vector<std::string>{".writer.lock"});
    }
  }
  AnnotationCipher empty = aesGcmCipher();
  empty.seal = [](ByteSpan, std::string_view) { return Bytes{}; };
  auto store = open(dir_, ns_, empty);
  AnnotationObjects objects(*store, ns_);
  EXPECT_EQ(errorOf([&] { objects.stage(AnnotationObjectKind::leaf, bytesOf("x"), {}); }),
            "Invalid annotation cipher output");
  EXPECT_EQ(errorOf([&] { store->writeJournal(bytesOf("j")); }), "Invalid annotation journal cipher output");
}

TEST_F(FileStoreTest, BatchesPackOnlyWhatNoLooseFileHolds) {
  std::vector<AnnotationObjectRef> refs;
  std::vector<AnnotationVerifiedWrite> writes;
  for (const char* text : {"stored loose", "interrupted loose write", "new", "copied in loose"}) {
    EncodedAnnotationObject e = encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf(text)});
    refs.push_back(e.ref);
    writes.push_back({e.ref, e.bytes});
  }
  // The loose file of the last object, as another store of the document sealed it.
  TempDirectory elsewhere;
  open(elsewhere.path(), ns_)->putVerified(refs[3], writes[3].bytes);
  const Bytes copied = readFile(elsewhere.path() + "/" + refs[3].digest + ".obj");

  auto store = open();
  store->putVerified(refs[0], writes[0].bytes);
  // Files that appear while the store is open, as a crash or a copy left them, are seen by the next batch.
  const std::string interrupted = path("." + refs[1].digest + ".obj.pending");
  writeFile(interrupted, bytesOf("half written"));
  writeFile(path(refs[3].digest + ".obj"), copied);
  store->putVerifiedBatch(writes);
  EXPECT_FALSE(fs::exists(interrupted)) << "the batch retires a loose write's leftover temporary";
  std::vector<std::string> packs = filesEnding(".sealed-pack");
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(readFile(path(packs[0])).at(8), 2u) << "the objects stored loose are not packed again";
  for (std::size_t i = 0; i < refs.size(); ++i) EXPECT_EQ(store->read(refs[i]), writes[i].bytes);

  // A loose file that appeared under the name of an object the batch writes, but does not open as it, fails the
  // batch before anything is written.
  EncodedAnnotationObject other = encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("other")});
  EncodedAnnotationObject fresh = encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("fresh")});
  writeFile(path(other.ref.digest + ".obj"), copied);
  std::vector<AnnotationVerifiedWrite> refused = {{fresh.ref, fresh.bytes}, {other.ref, other.bytes}};
  EXPECT_EQ(errorOf([&] { store->putVerifiedBatch(refused); }),
            "Cannot authenticate annotation storage; existing notes retained");
  EXPECT_EQ(filesEnding(".sealed-pack").size(), 1u);
}

// Bytes that the writing object layer encoded itself are not hashed again, but must still be of the store's
// namespace and of their reference's kind and length, with the messages that decoding them gives.
TEST_F(FileStoreTest, ObjectsEncodedHereAreCheckedWithoutHashingAgain) {
  auto encoded = [&](const AnnotationNamespace& ns, const char* text) {
    EncodedAnnotationObject e = encodeAnnotationObject({AnnotationObjectKind::leaf, ns, {}, bytesOf(text)});
    return AnnotationVerifiedWrite{e.ref, e.bytes, true};
  };
  auto store = open();
  AnnotationVerifiedWrite good = encoded(ns_, "mine");
  AnnotationVerifiedWrite foreign = encoded(testNamespace('b'), "theirs");
  AnnotationVerifiedWrite otherKind = encoded(ns_, "kind");
  otherKind.ref.kind = AnnotationObjectKind::node;
  AnnotationVerifiedWrite longer = encoded(ns_, "length");
  ++longer.ref.length;
  struct Case {
    AnnotationVerifiedWrite write;
    const char* message;
  } cases[] = {
      {foreign, "Annotation object namespace mismatch"},
      {otherKind, "Annotation object namespace mismatch"},
      {longer, "Annotation object address mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<AnnotationVerifiedWrite> batch = {good, c.write};
    EXPECT_EQ(errorOf([&] { store->putVerifiedBatch(batch); }), c.message);
    EXPECT_TRUE(filesEnding(".sealed-pack").empty());
  }
  store->putVerifiedBatch(std::vector<AnnotationVerifiedWrite>{good});
  EXPECT_EQ(store->read(good.ref), good.bytes);
  // The object layer marks its own writes so: they read back from the store opened anew.
  AnnotationObjectRef root = commit(*store, {bytesOf("through the layer")});
  store.reset();
  EXPECT_EQ(open()->read(root).size(), root.length);
}

// Stores open at the same time, in this process and in a child forked from it, each learn of the leftovers that
// appear in their own directory, whichever of them asks first.
TEST_F(FileStoreTest, StoresOpenTogetherEachSeeTheirOwnLeftovers) {
  auto writeOf = [&](const std::string& text) {
    EncodedAnnotationObject e = encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf(text)});
    return AnnotationVerifiedWrite{e.ref, e.bytes};
  };
  auto leftover = [](const std::string& directory, const AnnotationVerifiedWrite& write) {
    std::string name = directory + "/." + write.ref.digest + ".obj.pending";
    writeFile(name, bytesOf("half written"));
    return name;
  };
  TempDirectory other;
  auto first = open();
  auto second = open(other.path(), ns_);
  AnnotationVerifiedWrite a = writeOf("first"), b = writeOf("second"), c = writeOf("child");
  std::string firstLeftover = leftover(dir_, a);
  std::string secondLeftover = leftover(other.path(), b);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TempDirectory own;
    int status = 3;
    try {
      AnnotationFileStore store(own.path(), ns_, aesGcmCipher(), {});
      std::string name = leftover(own.path(), c);
      store.putVerifiedBatch(std::span(&c, 1));
      status = fs::exists(name) ? 1 : 0;
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's store retires its own leftover";

  second->putVerifiedBatch(std::span(&b, 1));
  EXPECT_FALSE(fs::exists(secondLeftover));
  EXPECT_TRUE(fs::exists(firstLeftover)) << "a batch looks only at its own directory";
  first->putVerifiedBatch(std::span(&a, 1));
  EXPECT_FALSE(fs::exists(firstLeftover)) << "seen although the other store read the notifications first";
  EXPECT_EQ(first->read(a.ref), a.bytes);
  EXPECT_EQ(second->read(b.ref), b.bytes);
}

TEST_F(FileStoreTest, BatchesOfOneStepShareOneDirectoryFlush) {
  std::vector<std::vector<AnnotationVerifiedWrite>> batches(3);
  for (int i = 0; i < 6; ++i) {
    EncodedAnnotationObject e =
        encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("step " + std::to_string(i))});
    batches[i / 2].push_back({e.ref, e.bytes});
  }
  batches[2][1] = batches[0][0];  // stored by the first pack of the same step
  auto stepOf = [](std::vector<std::vector<AnnotationVerifiedWrite>>& all) {
    return [&all, next = std::size_t{0}]() mutable -> std::span<const AnnotationVerifiedWrite> {
      return next < all.size() ? std::span<const AnnotationVerifiedWrite>(all[next++])
                               : std::span<const AnnotationVerifiedWrite>();
    };
  };
  using S = AnnotationFileStep;
  std::vector<S> steps;
  std::uint64_t fsyncs = 0;
  {
    auto store = open(dir_, ns_, aesGcmCipher(), [&](S s) {
      steps.push_back(s);
      if (s == S::immutableSynced) fsyncs = file::callCount(file::Op::fsync);
    });
    file::clearFaults();
    store->putVerifiedBatches(stepOf(batches));
    // Every pack is flushed before it is linked; the new names are flushed once, after the last link.
    EXPECT_EQ(steps,
              (std::vector{S::immutableWritten, S::immutablePublished, S::immutableWritten, S::immutablePublished,
                           S::immutableWritten, S::immutablePublished, S::immutableSynced}));
    EXPECT_EQ(fsyncs, 4u) << "three packs and one directory flush";
    for (const auto& batch : batches)
      for (const auto& write : batch) EXPECT_TRUE(store->isVerified(write.ref));

    // A step that stores nothing new still makes what it reports durable; one that asks for nothing does nothing.
    steps.clear();
    store->putVerifiedBatches(stepOf(batches));
    EXPECT_EQ(steps, std::vector{S::immutableSynced});
    steps.clear();
    std::vector<std::vector<AnnotationVerifiedWrite>> none;
    store->putVerifiedBatches(stepOf(none));
    EXPECT_TRUE(steps.empty());
  }
  EXPECT_EQ(filesEnding(".sealed-pack").size(), 3u);
  auto reopened = open(dir_, ns_, aesGcmCipher(), {});
  for (const auto& batch : batches)
    for (const auto& write : batch) EXPECT_EQ(reopened->read(write.ref), write.bytes);
}

TEST_F(FileStoreTest, ABatchAfterAPackInTheMakingSeesItAndFailsOnlyAfterItIsPublished) {
  auto leaf = [&](const std::string& text) {
    EncodedAnnotationObject e = encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf(text)});
    return AnnotationVerifiedWrite{e.ref, e.bytes};
  };
  // The second batch repeats an object of the first, whose pack is being written while the second is sealed; the
  // third is refused.
  std::vector<std::vector<AnnotationVerifiedWrite>> batches = {
      {leaf("first"), leaf("second")}, {leaf("first"), leaf("third")}, std::vector(65, leaf("refused"))};
  using S = AnnotationFileStep;
  std::vector<S> steps;
  {
    auto store = open(dir_, ns_, aesGcmCipher(), [&](S s) { steps.push_back(s); });
    std::size_t next = 0;
    EXPECT_EQ(errorOf([&] {
                store->putVerifiedBatches([&]() -> std::span<const AnnotationVerifiedWrite> {
                  return next < batches.size() ? std::span<const AnnotationVerifiedWrite>(batches[next++])
                                               : std::span<const AnnotationVerifiedWrite>();
                });
              }),
              "Annotation write batch is too large");
    EXPECT_EQ(steps,
              (std::vector{S::immutableWritten, S::immutablePublished, S::immutableWritten, S::immutablePublished}));
  }
  std::vector<std::string> packs = filesEnding(".sealed-pack");
  ASSERT_EQ(packs.size(), 2u);
  std::vector<std::uint32_t> counts;
  for (const std::string& name : packs) counts.push_back(readFile(path(name))[8]);
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{1, 2})) << "the repeated object is stored once";
  EXPECT_TRUE(filesEnding(".pending").empty());
  auto reopened = open();
  for (std::size_t b = 0; b < 2; ++b)
    for (const auto& write : batches[b]) EXPECT_EQ(reopened->read(write.ref), write.bytes);
  EXPECT_FALSE(reopened->isVerified(batches[2][0].ref));
}

// A batch that fails once its pack is linked leaves the pack published, and a retry by the same store finds its
// objects there: it writes no second pack (on a nearly full disk each would eat what was freed), and makes the
// directory durable before it reports them stored.
TEST_F(FileStoreTest, ARetryUsesThePackThatAFailureLeftPublished) {
  bool refuse = false;
  auto store = open(dir_, ns_, aesGcmCipher(), [&](AnnotationFileStep step) {
    if (refuse && step == AnnotationFileStep::immutablePublished) throw Error("observer stopped the batch");
  });
  struct Case {
    const char* what;
    std::function<void()> arm;
    std::string error;
  } cases[] = {
      // The pack's own flush is the first; the directory's the second.
      {"the directory flush fails", [] { file::injectFault(file::Op::fsync, 2, ENOSPC); }, kIoFailure},
      {"an observer stops it once linked", [&] { refuse = true; }, "observer stopped the batch"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AnnotationVerifiedWrite> batch;
    for (int i = 0; i < 3; ++i) {
      EncodedAnnotationObject e =
          encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("retried " + std::to_string(n++))});
      batch.push_back({e.ref, e.bytes});
    }
    const std::size_t before = filesEnding(".sealed-pack").size();
    file::clearFaults();
    c.arm();
    EXPECT_EQ(errorOf([&] { store->putVerifiedBatch(batch); }), c.error);
    refuse = false;
    file::clearFaults();
    EXPECT_EQ(filesEnding(".sealed-pack").size(), before + 1);
    store->putVerifiedBatch(batch);
    EXPECT_EQ(filesEnding(".sealed-pack").size(), before + 1);
    EXPECT_EQ(file::callCount(file::Op::write), 0u);
    EXPECT_EQ(file::callCount(file::Op::fsync), 1u) << "the directory, before the objects count as stored";
    for (const AnnotationVerifiedWrite& write : batch) EXPECT_EQ(store->read(write.ref), write.bytes);
  }
}

TEST_F(FileStoreTest, PacksServeAtOnceAndDamagedCopiesFallBack) {
  int maintenance = 0;
  auto withMaintenance = [&] {
    AnnotationCipher cipher = aesGcmCipher();
    cipher.requestMaintenance = [&] { ++maintenance; };
    return cipher;
  };
  std::vector<AnnotationObjectRef> refs;
  std::vector<AnnotationVerifiedWrite> writes;
  for (int i = 0; i < 3; ++i) {
    EncodedAnnotationObject e =
        encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("packed " + std::to_string(i))});
    refs.push_back(e.ref);
    writes.push_back({e.ref, e.bytes});
  }
  std::vector<AnnotationFileStep> steps;
  {
    auto store = open(dir_, ns_, withMaintenance(), [&](AnnotationFileStep s) { steps.push_back(s); });
    std::vector<AnnotationVerifiedWrite> twice = {writes[0], writes[0], writes[1], writes[2]};
    store->putVerifiedBatch(twice);
    for (const auto& ref : refs) EXPECT_TRUE(store->isVerified(ref));
    EXPECT_EQ(steps, (std::vector{AnnotationFileStep::immutableWritten, AnnotationFileStep::immutablePublished,
                                  AnnotationFileStep::immutableSynced}));
    steps.clear();
    store->putVerifiedBatch(writes);
    EXPECT_EQ(steps, std::vector{AnnotationFileStep::immutableSynced}) << "nothing new: only a directory flush";
    EXPECT_EQ(filesEnding(".sealed-pack").size(), 1u);
    // The same object also as a loose file.
    store->putVerified(refs[0], writes[0].bytes);
    EXPECT_TRUE(filesEnding(".obj").empty()) << "a packed object is not written again";
  }
  std::string pack = filesEnding(".sealed-pack").at(0);
  Bytes packBytes = readFile(path(pack));

  // A pack copy that does not open falls back to the loose file, and the owner is asked for maintenance.
  {
    // The same object as a loose file, sealed by a store of the same document elsewhere.
    std::string elsewhere = temp_.sub("elsewhere");
    AnnotationFileStore(elsewhere, ns_, aesGcmCipher(), {}).putVerified(refs[0], writes[0].bytes);
    Bytes sealed = readFile(elsewhere + "/" + refs[0].digest + ".obj");
    writeFile(path(refs[0].digest + ".obj"), sealed);
    Bytes damaged = packBytes;
    damaged[12 + 73 + 20] ^= 1;  // inside the first entry's sealed bytes
    std::string damagedName = sha256Hex(damaged) + ".sealed-pack";
    ::unlink(path(pack).c_str());
    writeFile(path(damagedName), damaged);
    maintenance = 0;
    auto store = open(dir_, ns_, withMaintenance());
    EXPECT_EQ(store->read(refs[0]), writes[0].bytes);
    EXPECT_EQ(maintenance, 1);
    EXPECT_EQ(store->read(refs[1]), writes[1].bytes);
    EXPECT_EQ(maintenance, 1);
    ::unlink(path(damagedName).c_str());
    ::unlink(path(refs[0].digest + ".obj").c_str());
  }

  // Two packs with the same object, sealed under two keys: the one whose name sorts first is read; opened with
  // the other key it does not open, so the second copy serves and maintenance is requested.
  {
    std::string elsewhere = temp_.sub("second-pack");
    std::vector<AnnotationVerifiedWrite> one = {writes[1]};
    AnnotationFileStore(elsewhere, ns_, aesGcmCipher(2), {}).putVerifiedBatch(one);
    std::string foreign = TempDirectory::names(elsewhere).back();
    writeFile(path(foreign), readFile(elsewhere + "/" + foreign));
    writeFile(path(pack), packBytes);
    AnnotationCipher cipher = aesGcmCipher(foreign < pack ? 1 : 2);
    cipher.requestMaintenance = [&] { ++maintenance; };
    maintenance = 0;
    auto store = open(dir_, ns_, cipher);
    EXPECT_EQ(store->read(refs[1]), writes[1].bytes);
    EXPECT_EQ(maintenance, 1);
    store.reset();
    ::unlink(path(foreign).c_str());
    ::unlink(path(pack).c_str());
  }

  // Packs that cannot be indexed are skipped at open, one maintenance request each.
  Bytes trailing = packBytes;
  trailing.push_back(0);
  Bytes zero = packBytes;
  zero[8] = 0;
  struct Bad {
    std::string name;
    Bytes bytes;
  } bad[] = {
      {std::string(64, '0') + ".sealed-pack", packBytes},  // name is not the hash
      {sha256Hex(trailing) + ".sealed-pack", trailing},
      {sha256Hex(zero) + ".sealed-pack", zero},
      {"x.sealed-pack", packBytes},
  };
  for (const Bad& b : bad) writeFile(path(b.name), b.bytes);
  writeFile(path(".hidden.sealed-pack"), packBytes);
  maintenance = 0;
  {
    auto store = open(dir_, ns_, withMaintenance());
    EXPECT_EQ(maintenance, 4);
    EXPECT_FALSE(store->isVerified(refs[0]));
  }
  for (const Bad& b : bad) ::unlink(path(b.name).c_str());

  // A pack with its crash-surviving temporary as a second link is skipped too; the next batch retires it.
  writeFile(path(pack), packBytes);
  ::link(path(pack).c_str(), path("." + pack + ".pending").c_str());
  maintenance = 0;
  {
    auto store = open(dir_, ns_, withMaintenance());
    EXPECT_EQ(maintenance, 1);
    EXPECT_FALSE(store->isVerified(refs[0]));
  }
  ::unlink(path("." + pack + ".pending").c_str());
  {
    auto store = open(dir_, ns_, withMaintenance());
    EXPECT_TRUE(store->isVerified(refs[2]));
    // Replaced under the same name by a file of another size: reads fail.
    writeFile(path(pack), Bytes(packBytes.begin(), packBytes.end() - 1));
    EXPECT_EQ(errorOf([&] { store->read(refs[2]); }), kIoFailure);
  }
}

// An opening reads its packs ahead of indexing them, a few at a time: with far more packs than it holds at once,
// and damaged ones among them, every intact pack is indexed and each damaged one is skipped with one request.
TEST_F(FileStoreTest, ManyPacksOpenWithTheDamagedOnesSkipped) {
  constexpr int kPacks = 90;
  std::vector<std::pair<AnnotationObjectRef, std::string>> packOf;
  {
    auto store = open();
    std::set<std::string> before;
    for (int i = 0; i < kPacks; ++i) {
      EncodedAnnotationObject e =
          encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("many " + std::to_string(i))});
      std::vector<AnnotationVerifiedWrite> batch = {{e.ref, e.bytes}};
      store->putVerifiedBatch(batch);
      for (const std::string& name : filesEnding(".sealed-pack"))
        if (before.insert(name).second) packOf.push_back({e.ref, name});
    }
  }
  std::vector<std::string> packs = filesEnding(".sealed-pack");
  ASSERT_EQ(packs.size(), static_cast<std::size_t>(kPacks));
  std::sort(packs.begin(), packs.end());
  // Every seventh pack in name order, the first and the last among them, gets a byte that its name does not hash.
  std::set<std::string> damaged;
  for (std::size_t i = 0; i < packs.size(); i += 7) damaged.insert(packs[i]);
  damaged.insert(packs.back());
  for (const std::string& name : damaged) {
    Bytes bytes = readFile(path(name));
    bytes.back() ^= 1;
    writeFile(path(name), bytes);
  }
  int maintenance = 0;
  AnnotationCipher cipher = aesGcmCipher();
  cipher.requestMaintenance = [&] { ++maintenance; };
  auto store = open(dir_, ns_, cipher);
  EXPECT_EQ(maintenance, static_cast<int>(damaged.size()));
  // Each object lies in the pack of its own batch: it is stored exactly when that pack is intact.
  ASSERT_EQ(packOf.size(), packs.size());
  for (const auto& [ref, name] : packOf) EXPECT_EQ(store->isVerified(ref), !damaged.contains(name)) << name;
  EXPECT_EQ(maintenance, static_cast<int>(damaged.size()));
}

// A pack changed on disk after reads have opened it: the next read through the open reader meets the change.
// A file put under the pack's name is read afresh (and refused when its bytes do not open), a pack whose size,
// mode or links changed is refused, and one whose sealed bytes changed in place is read as it now is.
TEST_F(FileStoreTest, PackAlteredBetweenTwoReadsIsMetByTheSecond) {
  std::vector<AnnotationVerifiedWrite> writes;
  for (int i = 0; i < 3; ++i) {
    EncodedAnnotationObject e =
        encodeAnnotationObject({AnnotationObjectKind::leaf, ns_, {}, bytesOf("altered " + std::to_string(i))});
    writes.push_back({e.ref, e.bytes});
  }
  {
    auto store = open();
    store->putVerifiedBatch(writes);
  }
  const std::string pack = filesEnding(".sealed-pack").at(0);
  const Bytes original = readFile(path(pack));
  // Inside the last entry's sealed bytes.
  std::size_t last = 12;
  for (int i = 0; i < 2; ++i) last += 73 + (original[last + 69] | original[last + 70] << 8 | original[last + 71] << 16);
  Bytes damaged = original;
  damaged[last + 73 + 20] ^= 1;
  Bytes grown = original;
  grown.push_back(0);
  const std::string aside = path("aside");
  const std::string kAuthentication = "Cannot authenticate annotation storage; existing notes retained";

  auto replaceWith = [&](const Bytes& bytes) {
    writeFile(path("incoming"), bytes);
    ASSERT_EQ(::rename(path("incoming").c_str(), path(pack).c_str()), 0);
  };
  auto overwriteInPlace = [&](const Bytes& bytes) {
    int fd = ::open(path(pack).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
    ::close(fd);
  };
  struct Case {
    const char* what;
    std::function<void()> alter;
    std::string error;  ///< empty: the second read succeeds
  } cases[] = {
      {"replaced by a copy", [&] { replaceWith(original); }, ""},
      {"replaced by a damaged copy", [&] { replaceWith(damaged); }, kAuthentication},
      {"moved aside, a damaged copy in its place",
       [&] {
         ASSERT_EQ(::rename(path(pack).c_str(), aside.c_str()), 0);
         writeFile(path(pack), damaged);
       },
       kAuthentication},
      {"replaced by a shorter file", [&] { replaceWith(Bytes(original.begin(), original.end() - 1)); }, kIoFailure},
      {"grown in place", [&] { overwriteInPlace(grown); }, kIoFailure},
      {"cut short in place", [&] { overwriteInPlace(Bytes(original.begin(), original.end() - 1)); }, kIoFailure},
      {"sealed bytes changed in place", [&] { overwriteInPlace(damaged); }, kAuthentication},
      {"made readable by the group", [&] { ASSERT_EQ(::chmod(path(pack).c_str(), 0640), 0); }, kIoFailure},
      {"given a second link", [&] { ASSERT_EQ(::link(path(pack).c_str(), aside.c_str()), 0); }, kIoFailure},
      {"removed", [&] { ASSERT_EQ(::unlink(path(pack).c_str()), 0); }, kIoFailure},
  };
  // On this file system's clock, and on one that stops: a change within the tick of the status taken last.
  for (const bool stopped : {false, true}) {
    std::optional<file::CoarseFileTimes> clock;
    if (stopped) clock.emplace(kStoppedClock);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (stopped ? ", the clock stopped" : ""));
      ::unlink(aside.c_str());
      writeFile(path(pack), original);
      auto store = open();
      // Two reads: the second one reads the whole file, which then serves the rest.
      EXPECT_EQ(store->read(writes[0].ref), writes[0].bytes);
      EXPECT_EQ(store->read(writes[1].ref), writes[1].bytes);
      // Found once, an entry is not opened again while its file shows no change: that it changed is still met.
      EXPECT_TRUE(store->isVerified(writes[2].ref));
      c.alter();
      // Reading ahead and reading the parts check the file as the plain read does, the first entry of a read ahead
      // included.
      const std::vector<std::optional<AnnotationFileStore::ValidatedParts>> ahead =
          store->readAhead(std::vector{writes[2].ref, writes[1].ref}, ns_);
      if (c.error.empty()) {
        EXPECT_TRUE(ahead[0] && ahead[1]);
        EXPECT_EQ(store->read(writes[2].ref), writes[2].bytes);
        // Unchanged since, the new file serves the next reads too.
        EXPECT_EQ(store->read(writes[0].ref), writes[0].bytes);
        EXPECT_EQ(store->read(writes[1].ref), writes[1].bytes);
        const AnnotationFileStore::ValidatedParts parts = store->readValidatedParts(writes[1].ref, ns_);
        EXPECT_TRUE(
            equalBytes(parts.parts.payload, decodeAnnotationObject(writes[1].bytes, writes[1].ref, ns_).payload));
        EXPECT_TRUE(store->isVerified(writes[2].ref));
      } else {
        EXPECT_FALSE(ahead[0]);
        EXPECT_EQ(errorOf([&] { store->isVerified(writes[2].ref); }), c.error);
        EXPECT_EQ(errorOf([&] { store->readValidatedParts(writes[2].ref, ns_); }), c.error);
        EXPECT_EQ(errorOf([&] { store->read(writes[2].ref); }), c.error);
      }
    }
  }
}

TEST_F(FileStoreTest, EnvelopeUpgradeKeepsTheOldBytes) {
  AnnotationObjectRef a;
  {
    auto store = open();
    a = AnnotationObjects(*store, ns_).stage(AnnotationObjectKind::leaf, bytesOf("old envelope"), {});
  }
  Bytes old = readFile(path(a.digest + ".obj"));
  AnnotationCipher upgrading = aesGcmCipher();
  upgrading.isLegacyEnvelope = [old](ByteSpan sealed) { return equalBytes(sealed, old); };
  std::vector<AnnotationFileStep> steps;
  auto store = open(dir_, ns_, upgrading, [&](AnnotationFileStep s) { steps.push_back(s); });
  EXPECT_EQ(store->read(a).size(), a.length);
  EXPECT_EQ(steps, (std::vector{AnnotationFileStep::legacyEnvelopeSaved, AnnotationFileStep::rewrapWritten,
                                AnnotationFileStep::rewrapPublished, AnnotationFileStep::rewrapSynced}));
  EXPECT_EQ(readFile(path(a.digest + ".legacy-envelope")), old);
  EXPECT_NE(readFile(path(a.digest + ".obj")), old);
  steps.clear();
  EXPECT_EQ(store->read(a).size(), a.length);
  EXPECT_TRUE(steps.empty());
}

}  // namespace
}  // namespace tolvo_pdf::store_test
