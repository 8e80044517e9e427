/*
 * Checks how session files are saved and read on a real file system, with each test working in its
 * own temporary directory. A save without an expected digest has to create a new file, while a
 * save with one leaves the existing file in place and publishes a revision beside it. Failures are
 * forced through the fault injection of `file`, and snapshots of the directory before and after
 * show whether anything was changed or left behind. Reading is tried on links, directories, pipes
 * and oversized files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "SessionFixtures.h"
#include "core/archive/session/SessionArchive.h"
#include "core/archive/session/SessionFiles.h"
#include "core/base/File.h"

namespace tolvo_pdf::drawing {
namespace {

using namespace testing;
namespace fs = std::filesystem;

class SessionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters inside this string, so `dir_` can be taken from it
    // only after the call succeeds.
    std::string pattern = (fs::temp_directory_path() / "tolvo-session-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file::clearFaults();
  }
  void TearDown() override {
    // Faults outlive the test that injects them, so they are cleared before the directory is
    // removed and again before the next test starts.
    file::clearFaults();
    fs::remove_all(dir_);
  }

  // Every file of the directory and its bytes.
  std::map<std::string, Bytes> contents() const {
    std::map<std::string, Bytes> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      out[entry.path().filename()] = Bytes(std::istreambuf_iterator<char>(in), {});
    }
    return out;
  }
  void writeFile(const fs::path& path, const Bytes& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // when the method returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
  }

  Session session_ = sessionOf({pen()});
  fs::path dir_;
};

TEST_F(SessionFiles, SavesReadsAndFingerprintsANewFile) {
  fs::path path = dir_ / "Notes.tolvo-session";
  SavedSession saved = saveSessionFile(path, session_, std::nullopt);
  EXPECT_EQ(saved.path, path);
  Bytes bytes = readSessionFile(path);
  // The returned digest covers the whole file, trailer included, and is what a later save over
  // this file has to pass as its expected digest.
  EXPECT_EQ(saved.sha256, dataSHA256(bytes));
  EXPECT_EQ(fileSHA256(path), saved.sha256);
  EXPECT_EQ(decodeSession(bytes, kSource, session_.pageSizes, SourceGeometryPrecision::exact).marks.size(), 1u);
  EXPECT_EQ(contents().size(), 1u) << "no temporary file remains";
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read or write the file; the mask drops the file type bits from the mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto before = contents();
  EXPECT_EQ(errorOf([&] { saveSessionFile(path, session_, std::nullopt); }),
            "Destination already exists or cannot be created — choose a new name");
  EXPECT_EQ(contents(), before);
}

TEST_F(SessionFiles, SavingOverASessionWritesRevisionsNextToIt) {
  fs::path path = dir_ / "Notes.tolvo-session";
  SavedSession first = saveSessionFile(path, session_, std::nullopt);
  session_.marks.push_back(note());
  // The digest passed is not that of the file on disk, which is how a change made by another
  // program shows.
  EXPECT_EQ(errorOf([&] { saveSessionFile(path, session_, std::string(64, '0')); }),
            "Session changed outside this app — use Save Drawings As");

  SavedSession revision = saveSessionFile(path, session_, first.sha256);
  std::regex name(R"(Notes\.revision-[A-Za-z0-9]{6}\.tolvo-session)");
  EXPECT_TRUE(std::regex_match(revision.path.filename().string(), name)) << revision.path;
  EXPECT_EQ(revision.path.parent_path(), dir_);
  SavedSession again = saveSessionFile(revision.path, session_, revision.sha256);
  // The regex has to match the whole name, so saving over a revision must replace its suffix: a
  // name with two `.revision-` parts would fail.
  EXPECT_TRUE(std::regex_match(again.path.filename().string(), name)) << again.path;
  EXPECT_NE(again.path, revision.path);
  EXPECT_EQ(contents().size(), 3u);

  // The existing file must be a session of the same source and pages.
  Session other = session_;
  other.source = std::string(64, 'c');
  fs::path foreign = dir_ / "Other.tolvo-session";
  SavedSession foreignSaved = saveSessionFile(foreign, other, std::nullopt);
  // The expected digest is the right one here, so the refusal comes from the differing source and
  // not from a changed file.
  EXPECT_EQ(errorOf([&] { saveSessionFile(foreign, session_, foreignSaved.sha256); }),
            "These drawings belong to a different PDF");

  // The name has 101 + 14 = 115 characters. Its revision drops that stem and starts with
  // `drawings-`, the first 12 characters of the source and `.revision-`.
  fs::path longName = dir_ / (std::string(101, 'n') + ".tolvo-session");
  SavedSession longSaved = saveSessionFile(longName, session_, std::nullopt);
  SavedSession shortened = saveSessionFile(longName, session_, longSaved.sha256);
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test.
  EXPECT_EQ(shortened.path.filename().string().rfind("drawings-" + kSource.substr(0, 12) + ".revision-", 0), 0u);
}

TEST_F(SessionFiles, AFailedWriteLeavesTheOldFilesAndNoTemporary) {
  fs::path path = dir_ / "Notes.tolvo-session";
  SavedSession first = saveSessionFile(path, session_, std::nullopt);
  auto before = contents();
  struct Case {
    file::Op op;
    std::uint64_t nth;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {file::Op::write, 1, "Could not write drawing session"},
           {file::Op::fsync, 1, "Could not flush drawing session"},
           {file::Op::link, 1, "Destination already exists or cannot be created — choose a new name"},
       }) {
    // Each fault is met twice, once creating `Fresh.tolvo-session` and once writing a revision of
    // the existing file.
    for (bool revision : {false, true}) {
      file::clearFaults();
      file::injectFault(c.op, c.nth, EIO);
      fs::path target = revision ? path : dir_ / "Fresh.tolvo-session";
      std::optional<std::string> expected = revision ? std::optional(first.sha256) : std::nullopt;
      EXPECT_EQ(errorOf([&] { saveSessionFile(target, session_, expected); }), c.message);
      EXPECT_EQ(contents(), before) << c.message;
    }
  }
  file::clearFaults();
  // The first fsync flushes the file and the second its directory, by which time the file already
  // has its final name. The save therefore reports an error although the session exists, and the
  // count below also shows that no temporary file is left beside it.
  file::injectFault(file::Op::fsync, 2, EIO);
  EXPECT_EQ(errorOf([&] { saveSessionFile(dir_ / "Late.tolvo-session", session_, std::nullopt); }),
            "Session published but directory flush failed — reopen to verify");
  EXPECT_EQ(contents().size(), before.size() + 1) << "the file was published before the flush failed";
}

TEST_F(SessionFiles, ReadingRefusesWhatIsNotABoundedRegularFile) {
  fs::path empty = dir_ / "empty";
  writeFile(empty, {});
  EXPECT_TRUE(readSessionFile(empty).empty());
  fs::path link = dir_ / "link";
  // The link points to a file that was just read without error, so it is refused for being a link.
  fs::create_symlink(empty, link);
  EXPECT_EQ(errorOf([&] { fileSHA256(link); }), "Cannot access session or source file");
  EXPECT_EQ(errorOf([&] { readSessionFile(link); }), "Cannot access session or source file");
  EXPECT_EQ(errorOf([&] { fileSHA256(dir_); }), "PDF source must be a regular file");
  EXPECT_EQ(errorOf([&] { readSessionFile(dir_); }), "Input is not a bounded regular file");
  EXPECT_EQ(errorOf([&] { readSessionFile(dir_ / "missing"); }), "Cannot access session or source file");
  fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nothing ever writes to this pipe, so a reader that opened it in plain blocking mode would hang
  // the test.
  EXPECT_EQ(errorOf([&] { readSessionFile(fifo); }), "Input is not a bounded regular file");

  // Seeking to the limit and writing one byte gives a file one byte too long without writing the
  // bytes before it. The same file is accepted as a PDF source, to which the session limit does
  // not apply.
  fs::path large = dir_ / "large";
  { std::ofstream(large, std::ios::binary).seekp(kMaxSessionFileBytes).put('x'); }
  ASSERT_EQ(fs::file_size(large), kMaxSessionFileBytes + 1);
  EXPECT_EQ(errorOf([&] { readSessionFile(large); }), "Input is not a bounded regular file");
  EXPECT_EQ(detail::readPDFSourceFile(large).size(), kMaxSessionFileBytes + 1);
}

}  // namespace
}  // namespace tolvo_pdf::drawing
