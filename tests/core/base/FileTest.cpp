/*
 * Exercises durable writes, opening, locking and directory creation in a real directory made anew
 * for each test. A durable write fills a temporary, flushes it, renames or links it to its final
 * name and then flushes the directory. The tests break that chain with injected faults or throwing
 * hooks and check which names and contents remain. Faults and call counts outlast a single call,
 * so they are cleared around each test and wherever counting must start from zero.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "core/base/File.h"

namespace tolvo_pdf::file {
namespace {

// Holds the directory twice: as a path for std::filesystem, and as an open descriptor for the
// calls that take a name relative to a directory.
class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/tolvo-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    path_ = pattern;
    dir_ = *openDirectory(AT_FDCWD, path_.c_str());
    clearFaults();
  }
  void TearDown() override {
    clearFaults();
    std::filesystem::remove_all(path_);
  }
  // Tests compare the whole set of names, so a leftover temporary shows up as an extra entry. A
  // set is used because directory iteration has no defined order.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (auto& entry : std::filesystem::directory_iterator(path_)) out.insert(entry.path().filename());
    return out;
  }
  // The name must be an existing regular file of at most 1 MiB, since both results are
  // dereferenced directly.
  Bytes read(const char* name) const { return *readAll(openRegularFile(dir_.get(), name)->get(), 1 << 20); }

  std::string path_;
  Fd dir_;
};

TEST_F(FileTest, DurableWritePublishesAndFlushesInOrder) {
  Bytes data = {1, 2, 3};
  ASSERT_EQ(writeDurably(dir_.get(), "a", data, Publish::rename), 0);
  EXPECT_EQ(read("a"), data);
  EXPECT_EQ(names(), std::set<std::string>{"a"});
  EXPECT_EQ(callCount(Op::fsync), 2u) << "the file, then the directory";
  struct stat st;
  ASSERT_EQ(fstatat(dir_.get(), "a", &st, 0), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileTest, EveryFailedStepKeepsTheOldFileAndNoTemporary) {
  Bytes old = {9};
  Bytes fresh = {1, 2};
  // Pairs the call that is made to fail with the step that writeDurably must then report.
  std::pair<Op, DurableStep> steps[] = {
      {Op::write, DurableStep::write}, {Op::fsync, DurableStep::flush}, {Op::rename, DurableStep::publish}};
  for (auto [op, step] : steps) {
    // The old contents go in before the fault is armed, so the fault meets the second write and
    // there is something to preserve.
    ASSERT_EQ(writeDurably(dir_.get(), "a", old, Publish::rename), 0);
    clearFaults();
    injectFault(op, 1, ENOSPC);
    // Starts at a step that none of the pairs expects, so the check below fails if writeDurably
    // leaves it untouched.
    DurableStep failed = DurableStep::create;
    EXPECT_EQ(writeDurably(dir_.get(), "a", fresh, Publish::rename, ".pending", &failed), ENOSPC);
    EXPECT_EQ(failed, step);
    EXPECT_EQ(read("a"), old);
    EXPECT_EQ(names(), std::set<std::string>{"a"});
    clearFaults();
  }
  // "b" does not exist beforehand, so a failed link must leave neither "b" nor its temporary.
  injectFault(Op::link, 1, EIO);
  EXPECT_EQ(writeDurably(dir_.get(), "b", fresh, Publish::link), EIO);
  EXPECT_EQ(names(), std::set<std::string>{"a"});
}

TEST_F(FileTest, AFaultOnThisThreadIsNotTakenByAnother) {
  const Bytes bytes{1, 2, 3};
  clearFaults();
  {
    // While this object lives, a fault armed here is neither used up nor counted by other threads:
    // the other write succeeds, the count stays 0, and the fault is still there for this thread's
    // own write.
    FaultsOnThisThread onlyHere;
    injectFault(Op::fsync, 1, EIO);
    // -1 is no result of a successful write, so a thread that never assigned it could not pass the
    // check for 0.
    Errno elsewhere = -1;
    std::thread([&] { elsewhere = writeDurably(dir_.get(), "other", bytes, Publish::rename); }).join();
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(callCount(Op::fsync), 0u);
    EXPECT_EQ(writeDurably(dir_.get(), "mine", bytes, Publish::rename), EIO);
  }
  clearFaults();
  // With the scope object gone, the same kind of fault does reach another thread.
  injectFault(Op::fsync, 1, EIO);
  Errno elsewhere = 0;
  std::thread([&] { elsewhere = writeDurably(dir_.get(), "again", bytes, Publish::rename); }).join();
  EXPECT_EQ(elsewhere, EIO);
  clearFaults();
}

TEST_F(FileTest, AHelperCountedAsTheOperationTakesItsFaultsAndPreparesWhatItPublishes) {
  const Bytes bytes{1, 2, 3};
  // Taken before any helper starts; asked for inside the helper, get_id would name the helper
  // itself.
  const std::thread::id operation = std::this_thread::get_id();
  FaultsOnThisThread onlyHere;
  auto prepareOnHelper = [&] {
    // The optional lets the helper construct the file on its own thread while the storage belongs
    // to this one. The join must come before the move, so that the helper has finished with it.
    std::optional<PreparedFile> prepared;
    std::thread([&] {
      FaultsCountedAs counted(operation);
      prepared.emplace(dir_.get(), ".a.pending", bytes);
    }).join();
    return std::move(*prepared);
  };
  injectFault(Op::fsync, 1, EIO);
  {
    PreparedFile failed = prepareOnHelper();
    EXPECT_EQ(failed.error(), EIO);
    EXPECT_EQ(failed.failedStep(), DurableStep::flush);
    // Publishing after a failed preparation hands back the preparation's error instead of linking
    // anything.
    EXPECT_EQ(failed.publish("a", Publish::link, {}), EIO);
  }
  EXPECT_TRUE(names().empty()) << "an unpublished temporary goes with it";
  {
    // The fault was spent on the first attempt, so this one succeeds. The braces end each
    // PreparedFile's life before the names are checked outside them.
    PreparedFile prepared = prepareOnHelper();
    ASSERT_EQ(prepared.error(), 0);
    EXPECT_EQ(names(), std::set<std::string>{".a.pending"});
    EXPECT_EQ(prepared.publish("a", Publish::link, {}), 0);
  }
  EXPECT_EQ(names(), std::set<std::string>{"a"});
  EXPECT_EQ(read("a"), bytes);
  EXPECT_EQ(callCount(Op::fsync), 3u) << "the failed flush, the file's, then the directory's";
}

TEST_F(FileTest, HooksRunBetweenTheStepsAndAThrowingHookLeavesNoTemporary) {
  ASSERT_EQ(writeDurably(dir_.get(), "a", Bytes{9}, Publish::rename), 0);
  std::vector<std::string> seen;
  DurableHooks hooks;
  // A fixed temporary name lets the hook below look for it in the directory.
  hooks.temporary = ".a.pending";
  hooks.written = [&] {
    seen.push_back("written");
    EXPECT_EQ(names(), (std::set<std::string>{".a.pending", "a"}));
    EXPECT_EQ(callCount(Op::fsync), 1u) << "the temporary is flushed before it is published";
  };
  hooks.published = [&] {
    seen.push_back("published");
    EXPECT_EQ(names(), std::set<std::string>{"a"});
    EXPECT_EQ(callCount(Op::fsync), 1u) << "the directory is flushed after";
  };
  // The setup write already flushed twice; without this the counts seen by the hooks would start
  // at 2 and not 0.
  clearFaults();
  ASSERT_EQ(writeDurably(dir_.get(), "a", Bytes{1, 2}, Publish::rename, hooks), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"written", "published"}));
  EXPECT_EQ(callCount(Op::fsync), 2u);
  EXPECT_EQ(read("a"), (Bytes{1, 2}));

  // The throw comes after the temporary is written but before it is published, so "a" keeps 1, 2
  // and the temporary has to be removed while the exception passes through.
  hooks.written = [] { throw std::runtime_error("stop"); };
  EXPECT_THROW(writeDurably(dir_.get(), "a", Bytes{3}, Publish::rename, hooks), std::runtime_error);
  EXPECT_EQ(read("a"), (Bytes{1, 2}));
  EXPECT_EQ(names(), std::set<std::string>{"a"});
}

TEST_F(FileTest, LinkNeverReplaces) {
  ASSERT_EQ(writeDurably(dir_.get(), "a", Bytes{1}, Publish::link), 0);
  // A rename would replace "a" here; a link fails with EEXIST, and its temporary must still be
  // cleaned up.
  EXPECT_EQ(writeDurably(dir_.get(), "a", Bytes{2}, Publish::link), EEXIST);
  EXPECT_EQ(read("a"), Bytes{1});
  EXPECT_EQ(names(), std::set<std::string>{"a"});
}

TEST_F(FileTest, OnlyRegularFilesOpenAndFifosDoNotBlock) {
  // A plain blocking open for reading waits on a fifo until a writer comes. None ever does here,
  // so such an open would hang the test.
  ASSERT_EQ(mkfifoat(dir_.get(), "fifo", 0600), 0);
  ASSERT_EQ(symlinkat("target", dir_.get(), "link"), 0);
  Errno error = 0;
  EXPECT_FALSE(openRegularFile(dir_.get(), "fifo", &error));
  EXPECT_EQ(error, EINVAL);
  EXPECT_FALSE(openRegularFile(dir_.get(), "link", &error));
  // The link's target does not exist, so following it would give ENOENT; ELOOP shows that the link
  // itself was refused.
  EXPECT_EQ(error, ELOOP);
  EXPECT_FALSE(openDirectory(dir_.get(), "link", &error));
}

TEST_F(FileTest, SecondLockHolderIsBusy) {
  // Two separate opens make two open file descriptions, which can conflict even within one
  // process. A duplicated descriptor would share the first one's lock.
  Fd first(openat(dir_.get(), "lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  Fd second(openat(dir_.get(), "lock", O_RDWR | O_CLOEXEC));
  EXPECT_EQ(tryLockExclusive(first.get()), LockResult::acquired);
  EXPECT_EQ(tryLockExclusive(second.get()), LockResult::busy);
  Errno error = 0;
  EXPECT_EQ(tryLockExclusive(-1, &error), LockResult::failed);
  EXPECT_EQ(error, EBADF);
}

TEST_F(FileTest, PrivateDirectories) {
  auto sub = makePrivateDirectory(dir_.get(), "private");
  ASSERT_TRUE(sub);
  EXPECT_TRUE(isPrivateDirectory(sub->get()));
  // Read and search permission for the group is already enough to make the directory no longer
  // private.
  ASSERT_EQ(fchmod(sub->get(), 0750), 0);
  EXPECT_FALSE(isPrivateDirectory(sub->get()));
}

// The folders below the base are made owner-only, and a link or a file in the way stops the walk there: nothing is
// made behind it.
TEST_F(FileTest, PrivateDirectoriesBelowABaseAreMadeOnlyWhereNoLinkLeads) {
  namespace fs = std::filesystem;
  const fs::path base = path_;
  auto made = makePrivateDirectories(path_, "App/cache");
  ASSERT_TRUE(made);
  EXPECT_TRUE(isPrivateDirectory(made->get()));
  EXPECT_EQ(fs::status(base / "App").permissions(), fs::perms::owner_all);
  // A base that does not exist yet is made, with what is missing above it.
  EXPECT_TRUE(makePrivateDirectories(path_ + "/missing/data", "App"));

  // A folder of the user's made loosely before is tightened.
  fs::permissions(base / "App", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_TRUE(makePrivateDirectories(path_, "App/cache"));
  EXPECT_EQ(fs::status(base / "App").permissions(), fs::perms::owner_all);

  // Both links below lead to this empty folder, so anything made through them would show in the
  // last check.
  fs::create_directory(base / "elsewhere");
  fs::create_directory_symlink(base / "elsewhere", base / "Linked");
  fs::create_directory(base / "Inner");
  fs::create_directory_symlink(base / "elsewhere", base / "Inner/linked");
  std::ofstream{base / "Plain"};
  // Covers a link as the first component, a link below a real folder, a plain file in the way, and
  // a path that climbs out of the base, which has an error of its own.
  const struct {
    const char* relative;
    Errno error;
  } refused[] = {
      {"Linked/cache", ENOTDIR}, {"Inner/linked/cache", ENOTDIR}, {"Plain/cache", ENOTDIR}, {"../x", EINVAL}};
  for (const auto& [relative, expected] : refused) {
    Errno error = 0;
    EXPECT_FALSE(makePrivateDirectories(path_, relative, &error)) << relative;
    EXPECT_EQ(error, expected) << relative;
  }
  EXPECT_TRUE(fs::is_empty(base / "elsewhere"));
}

TEST_F(FileTest, ReadAllRefusesOversizedFiles) {
  // 100 bytes against a limit of 99: one byte over is refused with EFBIG and not cut short.
  ASSERT_EQ(writeDurably(dir_.get(), "a", Bytes(100, 7), Publish::rename), 0);
  Errno error = 0;
  EXPECT_FALSE(readAll(openRegularFile(dir_.get(), "a")->get(), 99, &error));
  EXPECT_EQ(error, EFBIG);
}

}  // namespace
}  // namespace tolvo_pdf::file
