/*
 * Drives RecoveryFile through real files, links and modes in a temporary folder, with write, flush
 * and rename errors injected through core/base/File.h. Constructing one checks name, limit and
 * folder, takes the lock and clears a leftover temporary; read() and replace() then work while the
 * object lives. A test that needs a second RecoveryFile on the same name must first end the scope
 * of the earlier one. Files are often written behind its back with writeFile(), to reach states
 * that replace() would refuse to create.
 */
#include "platform/plugin/storage/RecoveryFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "StorageFixtures.h"
#include "core/base/File.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::storage_test {
namespace {

namespace fs = std::filesystem;

// All refusals share this message, so the cause shows only in the set-up. A case should therefore
// differ from a working one in a single respect.
#define EXPECT_RECOVERY_FAILS(statement) \
  EXPECT_THROW_MESSAGE(statement, std::runtime_error, "Could not finish saving local recovery. Try again.")

const std::string kStem = std::string(64, 'a');

void writeFile(const std::string& path, const std::string& contents) {
  // Truncating keeps the same file, and with it any second link; the stream closes on return, so
  // the contents are there for the next read.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

class RecoveryFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::permissions(directory.path(), fs::perms::owner_all, fs::perm_options::replace); }
  // Injected faults outlive the object they were meant for, so they are cleared even when a test
  // stops early.
  void TearDown() override { file::clearFaults(); }
  std::string path(const std::string& name) const { return directory / name; }

  TempDirectory directory;
};

TEST_F(RecoveryFileTest, NamesAndLimits) {
  struct Case {
    std::string name;
    std::uint64_t limit;
    bool accepted;
  };
  // Limits run from 1 to kMaximumLimit, with 0 and one more than the maximum refused. In the
  // ".sync.sealed" case, 59 letters and ".sync" make 64 characters, so a check of length alone
  // before ".sealed" would accept it.
  const Case cases[] = {
      {kStem + ".sealed", 1, true},
      {kStem + ".sync", RecoveryFile::kMaximumLimit, true},
      {kStem + ".document.sealed", 16, true},
      {kStem + ".sync.sealed", 16, true},
      {kStem + ".sealed", 0, false},
      {kStem + ".sealed", RecoveryFile::kMaximumLimit + 1, false},
      {std::string(63, 'a') + ".sealed", 16, false},
      {"A" + std::string(63, 'a') + ".sealed", 16, false},
      {kStem + ".json", 16, false},
      // Judged by ".sync.sealed", whose stem is the 64 characters before it, not by ".sealed".
      {std::string(59, 'a') + ".sync.sealed", 16, false},
      {"g" + std::string(63, 'a') + ".sync", 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.limit));
    if (c.accepted)
      EXPECT_NO_THROW(RecoveryFile(path(c.name), c.limit));
    else
      EXPECT_RECOVERY_FAILS(RecoveryFile(path(c.name), c.limit));
  }
}

TEST_F(RecoveryFileTest, OneHolderAtATime) {
  std::string name = path(kStem + ".sealed");
  {
    RecoveryFile first(name, 64);
    // Both holders are in one process, where classic fcntl record locks would not conflict, so the
    // lock has to work within a process too.
    EXPECT_RECOVERY_FAILS(RecoveryFile(name, 64));
  }
  RecoveryFile again(name, 64);
  EXPECT_TRUE(fs::exists(name + ".lock"));
  EXPECT_EQ(modeOf(name + ".lock"), 0600);
  EXPECT_EQ(modeOf(directory.path().string()), 0700);
}

TEST_F(RecoveryFileTest, ReadsWholeFilesWithinTheLimit) {
  std::string name = path(kStem + ".sealed");
  RecoveryFile file(name, 8);
  // A missing file is an ordinary empty result, whereas an existing file of zero bytes is a
  // failure further down.
  EXPECT_FALSE(file.read());

  file.replace(asBytes("12345678"));  // exactly the limit
  EXPECT_EQ(file.read(), Bytes(asBytes("12345678").begin(), asBytes("12345678").end()));
  EXPECT_EQ(modeOf(name), 0600);
  EXPECT_RECOVERY_FAILS(file.replace({}));
  EXPECT_RECOVERY_FAILS(file.replace(asBytes("123456789")));

  writeFile(name, "123456789");  // one byte over
  EXPECT_RECOVERY_FAILS(file.read());
  writeFile(name, "");
  EXPECT_RECOVERY_FAILS(file.read());

  // A second link would let another name change what this one reads.
  writeFile(name, "linked");
  ASSERT_EQ(::link(name.c_str(), path("other").c_str()), 0);
  EXPECT_RECOVERY_FAILS(file.read());
  EXPECT_RECOVERY_FAILS(file.replace(asBytes("new")));
  // "linked" has 6 bytes against a limit of 8, so the link count alone caused both refusals.
  EXPECT_EQ(testing::readFile(name), "linked");
  fs::remove(path("other"));

  // Never through a symbolic link, to read or to replace.
  writeFile(path("target"), "elsewhere");
  fs::remove(name);
  fs::create_symlink(path("target"), name);
  EXPECT_RECOVERY_FAILS(file.read());
  EXPECT_RECOVERY_FAILS(file.replace(asBytes("new")));
  EXPECT_EQ(testing::readFile(path("target")), "elsewhere");
}

TEST_F(RecoveryFileTest, AFailedReplaceKeepsThePreviousContents) {
  std::string name = path(kStem + ".sync");
  RecoveryFile file(name, 64);
  file.replace(asBytes("first"));
  for (file::Op op : {file::Op::write, file::Op::fsync, file::Op::rename}) {
    SCOPED_TRACE(static_cast<int>(op));
    // The number picks the call that fails: 1 is the first write, flush or rename of this replace,
    // all of which come before the new contents are in place.
    file::injectFault(op, 1, EIO);
    EXPECT_RECOVERY_FAILS(file.replace(asBytes("second")));
    file::clearFaults();
    EXPECT_EQ(testing::readFile(name), "first");
    EXPECT_FALSE(fs::exists(path("." + kStem + ".sync.pending")));
  }
  // The new contents are in place, but the directory flush failed: reported, not hidden.
  file::injectFault(file::Op::fsync, 2, EIO);
  // The first flush is of the temporary file and the second of the directory after the rename, so
  // a caller that sees this failure may still find the new contents on disk.
  EXPECT_RECOVERY_FAILS(file.replace(asBytes("third")));
  EXPECT_EQ(testing::readFile(name), "third");
}

TEST_F(RecoveryFileTest, ATemporaryLeftByACrashIsRetired) {
  std::string name = path(kStem + ".sealed");
  std::string pending = path("." + kStem + ".sealed.pending");
  writeFile(name, "kept");
  writeFile(pending, "half written");
  {
    // The block releases the lock, so that the later refusal is due to the link and not to a
    // second holder. The leftover is discarded and never takes the place of the file.
    RecoveryFile file(name, 64);
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_EQ(file.read(), Bytes(asBytes("kept").begin(), asBytes("kept").end()));
  }
  // A temporary that is a link is not followed or removed, and the file is not opened.
  writeFile(path("victim"), "precious");
  fs::create_symlink(path("victim"), pending);
  EXPECT_RECOVERY_FAILS(RecoveryFile(name, 64));
  EXPECT_TRUE(fs::is_symlink(pending));
  EXPECT_EQ(testing::readFile(path("victim")), "precious");
}

TEST_F(RecoveryFileTest, TheDirectoryMustBeADirectoryOfTheUser) {
  fs::create_directory(path("real"));
  fs::create_directory_symlink(path("real"), path("linked"));
  EXPECT_RECOVERY_FAILS(RecoveryFile(path("linked") + "/" + kStem + ".sealed", 64));
  EXPECT_RECOVERY_FAILS(RecoveryFile(path("missing") + "/" + kStem + ".sealed", 64));
  EXPECT_RECOVERY_FAILS(RecoveryFile(kStem + ".sealed", 64));  // not a path
  // A directory open to others is taken back to the user alone.
  fs::permissions(path("real"), fs::perms::all, fs::perm_options::replace);
  // The mode goes from 0777 to 0700 here, while AnnotationVault refuses a recovery folder that is
  // open to others.
  RecoveryFile file(path("real") + "/" + kStem + ".sealed", 64);
  EXPECT_EQ(modeOf(path("real")), 0700);
}

}  // namespace
}  // namespace tolvo_pdf::macos::storage_test
