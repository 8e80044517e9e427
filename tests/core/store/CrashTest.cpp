// Whatever fails, and whenever, the store reopens with the old or the new state, whole: a child process is
// killed at each durable step, and each write, fsync, link and rename is failed in turn.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "StoreTestSupport.h"
#include "core/base/File.h"
#include "core/store/AnnotationBlob.h"
#include "core/store/AnnotationDocument.h"

namespace tolvo_pdf::store_test {
namespace {

namespace fs = std::filesystem;
using posix::AnnotationFileStep;
using posix::AnnotationFileStore;

using Contents = std::map<AnnotationKey, Bytes>;

// What a save writes: blobs under keys (one large enough for two packs), a loose object, then the journal and
// a candidate pin.
struct Save {
  Contents contents;
  Bytes journal;
};

Save initialSave() { return {{{testKey(0), noise(1000, 1)}, {testKey(1), noise(70000, 2)}}, Bytes(40, 'j')}; }

Save nextSave() {
  Save save = initialSave();
  save.contents[testKey(1)] = noise(650000, 3);
  save.contents.erase(testKey(0));
  save.contents[testKey(2)] = noise(10, 4);
  save.journal = Bytes(60, 'k');
  return save;
}

// Runs a save on the store and returns the root it published (or found current).
AnnotationObjectRef runSave(AnnotationFileStore& store, const AnnotationNamespace& ns, const Save& save) {
  AnnotationObjects direct(store, ns);
  AnnotationObjectRef loose = direct.stage(AnnotationObjectKind::leaf, save.journal, {});
  AnnotationObjects objects(store, ns);
  AnnotationObjects::OpeningBatch batch(objects);
  AnnotationDocument document(objects);
  AnnotationCheckpoint base = document.checkpoint();
  AnnotationTransaction transaction = document.begin(base.root);
  for (std::uint8_t n = 0; n < 4; ++n) {
    auto found = save.contents.find(testKey(n));
    if (found == save.contents.end()) {
      transaction.erase(testKey(n));
      continue;
    }
    AnnotationBlobWriter blob(objects);
    blob.append(found->second);
    transaction.put({found->first, blob.finish()});
  }
  transaction.put({testKey(9), loose});
  AnnotationCommit commit = transaction.commit();
  if (commit.outcome == AnnotationPublishOutcome::conflict) throw Error("conflict");
  store.writeJournal(save.journal);
  store.pinCandidate(*commit.checkpoint.root);
  return *commit.checkpoint.root;
}

struct State {
  std::optional<AnnotationObjectRef> head;
  Contents contents;
  std::optional<Bytes> journal;
  std::size_t reachable = 0;
};

// Reopens the store and reads everything the head reaches, each object once, and every blob whole.
State readState(const std::string& directory, const AnnotationNamespace& ns) {
  AnnotationFileStore store(directory, ns, aesGcmCipher(), {});
  AnnotationObjects objects(store, ns);
  AnnotationDocument document(objects);
  State state;
  AnnotationCheckpoint checkpoint = document.checkpoint();
  state.head = checkpoint.root;
  state.journal = store.readJournal();
  if (!checkpoint.root) return state;
  std::set<std::string> seen;
  std::vector<AnnotationObjectRef> pending = {*checkpoint.root};
  while (!pending.empty()) {
    AnnotationObjectRef ref = pending.back();
    pending.pop_back();
    if (!seen.insert(ref.digest).second) continue;
    for (const AnnotationObjectRef& child : objects.read(ref).children) pending.push_back(child);
  }
  state.reachable = seen.size();
  for (const AnnotationTreeEntry& entry : document.scan(checkpoint, AnnotationKey{}, false)) {
    if (entry.key == testKey(9)) continue;
    AnnotationBlobReader reader(objects, entry.ref);
    Bytes bytes;
    reader.visit([&](ByteSpan chunk) { bytes.insert(bytes.end(), chunk.begin(), chunk.end()); });
    state.contents[entry.key] = std::move(bytes);
  }
  return state;
}

class CrashTest : public testing::Test {
 protected:
  void SetUp() override {
    file::clearFaults();
    template_ = temp_.sub("template");
    {
      AnnotationFileStore store(template_, ns_, aesGcmCipher(), {});
      oldRoot_ = runSave(store, ns_, initialSave());
    }
    std::string probe = copyTemplate("probe");
    AnnotationFileStore store(probe, ns_, aesGcmCipher(), {});
    newRoot_ = runSave(store, ns_, nextSave());
  }
  void TearDown() override { file::clearFaults(); }

  std::string copyTemplate(const std::string& name) {
    std::string directory = temp_.path() + "/" + name;
    fs::remove_all(directory);
    fs::copy(template_, directory);
    ::chmod(directory.c_str(), 0700);
    return directory;
  }

  // The store holds the old or the new state whole, and a save afterwards completes.
  void expectOldOrNew(const std::string& directory, const std::string& when) {
    State state;
    try {
      state = readState(directory, ns_);
    } catch (const Error& error) {
      ADD_FAILURE() << when << ": cannot reopen: " << error.what();
      return;
    }
    ASSERT_TRUE(state.head) << when;
    if (*state.head == oldRoot_) {
      EXPECT_EQ(state.contents, initialSave().contents) << when;
    } else {
      EXPECT_EQ(*state.head, newRoot_) << when;
      EXPECT_EQ(state.contents, nextSave().contents) << when;
    }
    EXPECT_TRUE(state.journal == initialSave().journal || state.journal == nextSave().journal) << when;
    for (const std::string& name : TempDirectory::names(directory)) {
      EXPECT_EQ(name.find(".pending"), std::string::npos) << when << ": temporary left: " << name;
    }
    AnnotationFileStore store(directory, ns_, aesGcmCipher(), {});
    EXPECT_EQ(runSave(store, ns_, nextSave()), newRoot_) << when << ": the next save";
  }

  TempDirectory temp_;
  AnnotationNamespace ns_ = testNamespace('a');
  std::string template_;
  AnnotationObjectRef oldRoot_;
  AnnotationObjectRef newRoot_;
};

TEST_F(CrashTest, AKillAtEveryDurableStepLeavesTheOldOrTheNewState) {
  int killedAt = 0;
  for (int step = 1;; ++step) {
    std::string directory = copyTemplate("kill" + std::to_string(step));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int seen = 0;
      try {
        AnnotationFileStore store(directory, ns_, aesGcmCipher(), [&](AnnotationFileStep) {
          if (++seen == step) ::raise(SIGKILL);
        });
        runSave(store, ns_, nextSave());
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "the save failed without a kill";
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    killedAt = step;
    // A crash between the link and the removal of a temporary leaves it as a second link: that is allowed here.
    State state = readState(directory, ns_);
    ASSERT_TRUE(state.head);
    EXPECT_TRUE(*state.head == oldRoot_ || *state.head == newRoot_) << "killed at step " << step;
    EXPECT_EQ(state.contents, *state.head == oldRoot_ ? initialSave().contents : nextSave().contents);
    AnnotationFileStore store(directory, ns_, aesGcmCipher(), {});
    EXPECT_EQ(runSave(store, ns_, nextSave()), newRoot_) << "save after a kill at step " << step;
  }
  // One loose object, two packs written in one step (each written and published, then one directory flush for
  // both), the head, the journal and the pin: at least 17 steps.
  EXPECT_GE(killedAt, 17);
}

TEST_F(CrashTest, EveryFailedWriteFsyncLinkAndRenameLeavesTheOldOrTheNewState) {
  for (file::Op op : {file::Op::write, file::Op::fsync, file::Op::link, file::Op::rename}) {
    int failures = 0;
    for (std::uint64_t n = 1;; ++n) {
      std::string directory = copyTemplate("fault");
      bool failed = false;
      {
        AnnotationFileStore store(directory, ns_, aesGcmCipher(), {});
        file::clearFaults();
        file::injectFault(op, n, EIO);
        try {
          runSave(store, ns_, nextSave());
        } catch (const Error& error) {
          failed = true;
          EXPECT_STREQ(error.what(), "Annotation storage I/O failed; existing notes were retained");
        }
        bool fired = file::callCount(op) >= n;
        file::clearFaults();
        EXPECT_EQ(failed, fired) << "a failed call must fail the save";
        if (!fired) break;
      }
      ++failures;
      expectOldOrNew(directory, "op " + std::to_string(static_cast<int>(op)) + " call " + std::to_string(n));
    }
    EXPECT_GE(failures, 1) << static_cast<int>(op);
  }
}

TEST_F(CrashTest, FlushesComeInProtocolOrder) {
  struct Snapshot {
    AnnotationFileStep step;
    std::uint64_t writes, fsyncs, links, renames;
  };
  std::vector<Snapshot> log;
  std::string directory = copyTemplate("order");
  auto packFiles = [&] {
    std::vector<std::string> names = TempDirectory::names(directory);
    return std::count_if(names.begin(), names.end(),
                         [](const std::string& name) { return name.size() > 12 && name.ends_with(".sealed-pack"); });
  };
  const auto packsBefore = packFiles();
  AnnotationFileStore store(directory, ns_, aesGcmCipher(), [&](AnnotationFileStep step) {
    log.push_back({step, file::callCount(file::Op::write), file::callCount(file::Op::fsync),
                   file::callCount(file::Op::link), file::callCount(file::Op::rename)});
  });
  file::clearFaults();
  runSave(store, ns_, nextSave());
  ASSERT_FALSE(log.empty());

  // Each install: the temporary is written and flushed, then published, then the directory is flushed. Every object
  // is synced before the head is written. The packs of one step are written side by side, and published in turn:
  // when one is reported written, it and every file before it were written and flushed, and flushes of the packs
  // after it may come at any time until the directory's.
  Snapshot previous{AnnotationFileStep::immutableSynced, 0, 0, 0, 0};
  std::uint64_t filesWritten = 0, directoryFlushes = 0;
  for (const Snapshot& s : log) {
    auto delta = [&](std::uint64_t Snapshot::*field) { return s.*field - previous.*field; };
    switch (s.step) {
      case AnnotationFileStep::headWritten:
      case AnnotationFileStep::journalWritten:
        EXPECT_EQ(delta(&Snapshot::writes), 1u);
        EXPECT_GE(delta(&Snapshot::fsyncs), 1u);
        [[fallthrough]];
      case AnnotationFileStep::immutableWritten:
        ++filesWritten;
        EXPECT_GE(s.writes, filesWritten);
        EXPECT_GE(s.fsyncs, filesWritten + directoryFlushes);
        EXPECT_EQ(delta(&Snapshot::links) + delta(&Snapshot::renames), 0u);
        break;
      case AnnotationFileStep::immutablePublished:
        EXPECT_EQ(delta(&Snapshot::links), 1u);
        EXPECT_EQ(delta(&Snapshot::renames), 0u);
        break;
      case AnnotationFileStep::headPublished:
      case AnnotationFileStep::journalPublished:
        EXPECT_EQ(delta(&Snapshot::fsyncs), 0u);
        EXPECT_EQ(delta(&Snapshot::renames), 1u);
        break;
      case AnnotationFileStep::immutableSynced:
        ++directoryFlushes;
        EXPECT_GE(delta(&Snapshot::fsyncs), 1u);
        EXPECT_EQ(delta(&Snapshot::links) + delta(&Snapshot::renames), 0u);
        EXPECT_EQ(s.writes, filesWritten) << "every pack is written before the directory is flushed";
        break;
      case AnnotationFileStep::headSynced:
      case AnnotationFileStep::journalSynced:
        ++directoryFlushes;
        EXPECT_EQ(delta(&Snapshot::fsyncs), 1u);
        EXPECT_EQ(delta(&Snapshot::links) + delta(&Snapshot::renames) + delta(&Snapshot::writes), 0u);
        break;
      default: ADD_FAILURE() << "unexpected step " << static_cast<int>(s.step);
    }
    previous = s;
  }
  // The loose object, two packs of one commit sharing one directory flush, the head, the journal, then the pin.
  std::vector<AnnotationFileStep> order;
  for (const Snapshot& s : log) order.push_back(s.step);
  using S = AnnotationFileStep;
  std::vector<S> immutable = {S::immutableWritten, S::immutablePublished, S::immutableSynced};
  std::vector<S> expected = immutable;
  for (S step :
       {S::immutableWritten, S::immutablePublished, S::immutableWritten, S::immutablePublished, S::immutableSynced}) {
    expected.push_back(step);
  }
  for (S step :
       {S::headWritten, S::headPublished, S::headSynced, S::journalWritten, S::journalPublished, S::journalSynced}) {
    expected.push_back(step);
  }
  expected.insert(expected.end(), immutable.begin(), immutable.end());
  EXPECT_EQ(order, expected);
  EXPECT_EQ(packFiles() - packsBefore, 2);
}

}  // namespace
}  // namespace tolvo_pdf::store_test
