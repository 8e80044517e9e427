// Saving onto a filesystem that has no room left: a real tmpfs of a few megabytes under the data home, filled up
// while the document is open. And opening from one that cannot be written at all.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/EditorHost.h"

namespace tolvo_pdf::e2e {
namespace {

constexpr char kSize[] = "size=4m";

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
}

void fail(const char* what) { ADD_FAILURE() << "Cannot " << what << ": " << std::strerror(errno); }

/// Moves the calling thread into a mount namespace of its own, so that nothing outside this test sees what it
/// mounts, and the hosts it starts see it. Root may make the namespace directly; anyone else makes a user
/// namespace that maps only their own user, which works while the process has a single thread.
void enterMountNamespace() {
  if (unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) fail("make a mount namespace (as root, or single-threaded)");
    writeFile("/proc/self/setgroups", "deny");
    writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("make the mounts private");
}

/// A tmpfs mounted on `path` in a mount namespace of the test's own; the hosts it starts store on it.
class SmallFilesystem {
 public:
  explicit SmallFilesystem(std::string path) : path_(std::move(path)), filler_(path_ + "/filler") {
    enterMountNamespace();
    if (mount("tolvo-full-disk", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, kSize) != 0) {
      fail("mount a tmpfs");
      return;
    }
    mounted_ = true;
  }
  ~SmallFilesystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool mounted() const { return mounted_; }

  /// Takes every free byte with one file: the next write anyone makes there fails with "no space".
  void fill() {
    int fd = open(filler_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::vector<char> block(64 * 1024, 'x');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
      while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    }
    const int error = errno;
    close(fd);
    EXPECT_EQ(error, ENOSPC) << std::strerror(error);
  }

  void makeRoom() { std::filesystem::remove(filler_); }

 private:
  std::string path_;
  std::string filler_;
  bool mounted_ = false;
};

class FullDisk : public EachMode {};

// A save that finds no room says so and leaves the notes saved before it as they were; once there is room again,
// the same open document saves.
TEST_P(FullDisk, ASaveWithoutRoomFailsKeepsTheOldNotesAndWorksAgainWithRoom) {
  {
    SmallFilesystem disk(dataHome_.path().string());
    ASSERT_TRUE(disk.mounted());
    {
      OpenSample first(dataHome_, GetParam());
      first.drawStroke();
      ASSERT_TRUE(first.waitUntilSaved(1)) << first.state().dump();

      disk.fill();
      first.drawStroke();
      ASSERT_TRUE(first.waitUntilSaveState("error")) << first.state().dump();
      EXPECT_NE(first.state()["error"], "");
      Json save = first.host().request(call("save"));
      ASSERT_TRUE(save.contains("error")) << save.dump();
      // The document stays open with both strokes: nothing on screen is thrown away because the disk is full.
      EXPECT_EQ(save["error"]["message"], first.state()["error"]) << save.dump();
      EXPECT_EQ(first.state()["strokes"], 2) << first.state().dump();
      first.host().kill();
    }
    // Reopened on the full disk: the notes of the last good save.
    {
      OpenSample second(dataHome_, GetParam());
      EXPECT_EQ(second.state()["strokes"], 1) << second.state().dump();
      second.drawStroke();
      ASSERT_TRUE(second.waitUntilSaveState("error")) << second.state().dump();
      disk.makeRoom();
      Json save = second.host().request(call("save"));
      ASSERT_TRUE(save.contains("result")) << save.dump();
      EXPECT_EQ(save["result"]["saveState"], "saved");
      EXPECT_EQ(save["result"]["error"], "");
      EXPECT_TRUE(second.host().request(call("close")).contains("result"));
      EXPECT_EQ(second.host().finish(), 0);
    }
    OpenSample third(dataHome_, GetParam());
    EXPECT_EQ(third.state()["strokes"], 2) << third.state().dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, FullDisk, eachMode(), modeParameterName);

/// `path` mounted again over itself without write access, in a mount namespace of the test's own (a new one, unless
/// the test has entered one already for the hosts it started before): even root cannot write there.
class ReadOnlyFilesystem {
 public:
  explicit ReadOnlyFilesystem(std::string path, bool newNamespace = true) : path_(std::move(path)) {
    if (newNamespace) enterMountNamespace();
    if (mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      fail("bind a folder over itself");
      return;
    }
    mounted_ = true;
    if (mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      fail("remount it read-only");
  }
  ~ReadOnlyFilesystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  ReadOnlyFilesystem(const ReadOnlyFilesystem&) = delete;
  ReadOnlyFilesystem& operator=(const ReadOnlyFilesystem&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

class ReadOnlyData : public EachMode {};

// A data folder that cannot be written, though it holds the document's notes: the document cannot be opened, since
// opening takes the document's locks and sets its folders private, and says so in words a host can show. Nothing
// of the notes is touched; once the folder can be written again they open as they were saved.
TEST_P(ReadOnlyData, OpeningAnswersWhatStandsInTheWayAndTheNotesStayForLater) {
  {
    OpenSample first(dataHome_, GetParam());
    first.drawStroke();
    ASSERT_TRUE(first.waitUntilSaved(1)) << first.state().dump();
    EXPECT_TRUE(first.host().request(call("close")).contains("result"));
    EXPECT_EQ(first.host().finish(), 0);
  }
  {
    ReadOnlyFilesystem readOnly(dataHome_.path().string());
    ASSERT_TRUE(readOnly.mounted());
    HostProcess host(dataHome_.path().string(), {"--script"});
    Json refused = openSampleIn(host, GetParam());
    ASSERT_TRUE(refused.contains("error")) << refused.dump();
    // The folders are private already and stay as they are: the first write refused is the recovery file's lock.
    EXPECT_EQ(refused["error"]["message"], "Could not finish saving local recovery. Try again.");
    EXPECT_EQ(refused["error"]["details"]["reason"], "local_storage") << refused.dump();
    EXPECT_EQ(host.finish(), 0);
  }
  OpenSample again(dataHome_, GetParam());
  EXPECT_EQ(again.state()["strokes"], 1) << again.state().dump();
}

// The data folder turns read-only while a legacy document is open, and the script ends: its last note cannot be
// saved, and the host says so on standard error and in its exit status, instead of ending as if all were kept. (The
// object store writes through the files it holds open, which a read-only mount does not stop; its fault is a store
// that cannot be made again, in DamagedStoreTest.)
TEST(ReadOnlyDataWhileOpen, ASessionEndingWithChangesThatCannotBeSavedSaysSoAndFails) {
  testing::ScratchDirectory dataHome;
  // Beside the data folder, which turns read-only.
  testing::ScratchDirectory elsewhere;
  const std::string errors = (elsewhere.path() / "host-errors.txt").string();
  {
    enterMountNamespace();
    HostProcess host(dataHome.path().string(), {"--script"}, {}, errors);
    ASSERT_TRUE(openSampleIn(host, Mode::legacy).contains("result"));
    ReadOnlyFilesystem readOnly(dataHome.path().string(), false);
    ASSERT_TRUE(readOnly.mounted());
    Json sticky = host.request(call("stickyNote", {{"color", {1.0, 0.9, 0.4}}}));
    ASSERT_EQ(sticky["result"]["strokes"], 1) << sticky.dump();
    EXPECT_EQ(host.finish(), 1);
  }
  std::ifstream in(errors);
  const std::string told((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(told.find("the changes made in view 1 since its last save were not saved"), std::string::npos) << told;
  // The notes saved before are as they were.
  OpenSample again(dataHome, Mode::legacy);
  EXPECT_EQ(again.state()["strokes"], 0) << again.state().dump();
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadOnlyData, eachMode(), modeParameterName);

}  // namespace
}  // namespace tolvo_pdf::e2e
