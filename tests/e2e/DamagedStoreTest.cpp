// Saving over an object store that was damaged or removed on disk while the document is open: the editor holds
// every note it shows, and a save reports "saved" only once all of them are stored where the next opening reads
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/EditorHost.h"

namespace tolvo_pdf::e2e {
namespace {

namespace fs = std::filesystem;

/// The document's object store under the data home: the one directory whose name ends in ".objects-v1".
fs::path objectStore(const testing::ScratchDirectory& dataHome) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dataHome.path())) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && name.ends_with(".objects-v1")) return entry.path();
  }
  return {};
}

/// The store's packs, in name order.
std::vector<fs::path> packsOf(const fs::path& store) {
  std::vector<fs::path> packs;
  for (const fs::directory_entry& entry : fs::directory_iterator(store))
    if (entry.path().filename().string().ends_with(".sealed-pack")) packs.push_back(entry.path());
  std::sort(packs.begin(), packs.end());
  return packs;
}

/// Flips one byte in the middle of `file`, in place, as a failing disk or another program would.
void flipByte(const fs::path& file) {
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(stream) << file;
  stream.seekg(0, std::ios::end);
  const std::streamoff middle = stream.tellg() / 2;
  stream.seekg(middle);
  char byte = 0;
  stream.read(&byte, 1);
  stream.seekp(middle);
  byte = static_cast<char>(byte ^ 0x5a);
  stream.write(&byte, 1);
}

/// The store folders set aside beside `store`, each as it was when it was found damaged.
std::vector<fs::path> setAsideBeside(const fs::path& store) {
  std::vector<fs::path> aside;
  for (const fs::directory_entry& entry : fs::directory_iterator(store.parent_path()))
    if (entry.path().filename().string().starts_with(store.filename().string() + ".damaged-"))
      aside.push_back(entry.path());
  return aside;
}

/// Every file of `store` but the writer's lock (whose times the store sets to read the clock), with its size and
/// last change, to tell that nothing of it was touched.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> filesOf(const fs::path& store) {
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(store))
    if (entry.is_regular_file() && entry.path().filename() != ".writer.lock")
      files[entry.path().filename().string()] = {entry.file_size(), entry.last_write_time()};
  return files;
}

/// Draws two strokes and waits until both are saved.
void saveTwoStrokes(OpenSample& open) {
  open.drawStroke();
  ASSERT_TRUE(open.waitUntilSaved(1)) << open.state().dump();
  open.drawStroke();
  ASSERT_TRUE(open.waitUntilSaved(2)) << open.state().dump();
}

/// Reopens the document on the data home, expects `strokes` notes, and closes it cleanly.
void expectReopensWith(const testing::ScratchDirectory& dataHome, std::int64_t strokes) {
  OpenSample reopened(dataHome, Mode::objects);
  EXPECT_EQ(reopened.state()["strokes"], strokes) << reopened.state().dump();
  EXPECT_TRUE(reopened.host().request(call("close")).contains("result"));
  EXPECT_EQ(reopened.host().finish(), 0);
}

// Whichever pack took the damage, the save after it writes the notes again rather than naming objects that no
// longer read back; the damaged store is kept aside, not removed.
TEST(DamagedStore, APackChangedWhileOpenIsWrittenAgainFromTheNotesHeld) {
  for (std::size_t damaged = 0; damaged < 2; ++damaged) {
    SCOPED_TRACE(damaged);
    testing::ScratchDirectory dataHome;
    {
      OpenSample open(dataHome, Mode::objects);
      saveTwoStrokes(open);
      const fs::path store = objectStore(dataHome);
      const std::vector<fs::path> packs = packsOf(store);
      ASSERT_GT(packs.size(), damaged) << store;
      flipByte(packs[damaged]);
      open.drawStroke();
      ASSERT_TRUE(open.waitUntilSaved(3)) << open.state().dump();
      Json saved = open.host().request(call("save"));
      EXPECT_TRUE(saved.contains("result")) << saved.dump();
      EXPECT_TRUE(open.host().request(call("close")).contains("result"));
      EXPECT_EQ(open.host().finish(), 0);
      EXPECT_EQ(setAsideBeside(store).size(), 1u);
    }
    expectReopensWith(dataHome, 3);
  }
}

// Damage that the save meets while it still reads the stored checkpoint it builds on: the last save's pack holds the
// root and the page objects it changed, so the save's own reads fail before anything is checked again. It is told
// apart from a passing failure by checking the store, and the notes are written again all the same.
TEST(DamagedStore, DamageMetByTheSaveItsReadsIsWrittenAgainFromTheNotesHeld) {
  enum class Damage { rootPackCut, everyPackRemoved };
  for (Damage damage : {Damage::rootPackCut, Damage::everyPackRemoved}) {
    SCOPED_TRACE(static_cast<int>(damage));
    testing::ScratchDirectory dataHome;
    {
      OpenSample open(dataHome, Mode::objects);
      saveTwoStrokes(open);
      std::vector<fs::path> packs = packsOf(objectStore(dataHome));
      ASSERT_FALSE(packs.empty());
      if (damage == Damage::rootPackCut) {
        // The newest pack is the last save's: it holds the root that the next save starts from.
        const fs::path newest = *std::max_element(packs.begin(), packs.end(), [](const fs::path& a, const fs::path& b) {
          return fs::last_write_time(a) < fs::last_write_time(b);
        });
        fs::resize_file(newest, fs::file_size(newest) / 2);
      } else {
        for (const fs::path& pack : packs) fs::remove(pack);
      }
      open.drawStroke();
      ASSERT_TRUE(open.waitUntilSaved(3)) << open.state().dump();
      open.drawStroke();
      ASSERT_TRUE(open.waitUntilSaved(4)) << open.state().dump();
      EXPECT_TRUE(open.host().request(call("close")).contains("result"));
      EXPECT_EQ(open.host().finish(), 0);
    }
    expectReopensWith(dataHome, 4);
  }
}

// The store's folder, its head, or the whole data folder removed while the document is open: the next save makes
// the store anew from the notes held, and the reopening has every one of them.
TEST(DamagedStore, AStoreRemovedWhileOpenIsMadeAgainFromTheNotesHeld) {
  enum class Removed { storeFolder, head, dataFolder };
  for (Removed removed : {Removed::storeFolder, Removed::head, Removed::dataFolder}) {
    SCOPED_TRACE(static_cast<int>(removed));
    testing::ScratchDirectory dataHome;
    {
      OpenSample open(dataHome, Mode::objects);
      saveTwoStrokes(open);
      const fs::path store = objectStore(dataHome);
      ASSERT_FALSE(store.empty());
      switch (removed) {
        case Removed::storeFolder: fs::remove_all(store); break;
        case Removed::head: fs::remove(store / "head.sealed"); break;
        case Removed::dataFolder: fs::remove_all(dataHome.path() / "TolvoPDF"); break;
      }
      open.drawStroke();
      ASSERT_TRUE(open.waitUntilSaved(3)) << open.state().dump();
      EXPECT_TRUE(open.host().request(call("close")).contains("result"));
      EXPECT_EQ(open.host().finish(), 0);
    }
    expectReopensWith(dataHome, 3);
  }
}

// A head that is there but no longer reads as one while the document is open, whatever befell it: the next save
// sets the store aside with the damaged head in it and makes a new one from the notes held, so that save and close
// succeed and the reopening has every note.
TEST(DamagedStore, AHeadThatNoLongerReadsWhileOpenIsWrittenAgainFromTheNotesHeld) {
  enum class Damage { flipped, cutShort, emptied, readableByOthers, folder };
  for (Damage damage : {Damage::flipped, Damage::cutShort, Damage::emptied, Damage::readableByOthers, Damage::folder}) {
    SCOPED_TRACE(static_cast<int>(damage));
    testing::ScratchDirectory dataHome;
    fs::path store;
    {
      OpenSample open(dataHome, Mode::objects);
      saveTwoStrokes(open);
      store = objectStore(dataHome);
      const fs::path head = store / "head.sealed";
      ASSERT_TRUE(fs::is_regular_file(head)) << store;
      switch (damage) {
        case Damage::flipped: flipByte(head); break;
        case Damage::cutShort: fs::resize_file(head, fs::file_size(head) / 2); break;
        case Damage::emptied: fs::resize_file(head, 0); break;
        case Damage::readableByOthers:
          fs::permissions(head, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
          break;
        case Damage::folder:
          fs::remove(head);
          fs::create_directory(head);
          break;
      }
      open.drawStroke();
      ASSERT_TRUE(open.waitUntilSaved(3)) << open.state().dump();
      Json closed = open.host().request(call("close"));
      EXPECT_EQ(closed["result"]["isOpen"], false) << closed.dump();
      EXPECT_EQ(open.host().finish(), 0);
    }
    const std::vector<fs::path> aside = setAsideBeside(store);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::exists(aside[0] / "head.sealed")) << "the damaged head is kept as it was";
    expectReopensWith(dataHome, 3);
  }
}

// The head removed between sessions, its packs left: the opening is refused in plain words rather than showing an
// empty document whose first save would hide the notes, and every file of the store stays as it was, however often
// the document is opened. A host that knows the root it saved last opens the document there, with every note.
TEST(DamagedStore, AStoreThatLostItsHeadAtRestIsRefusedAndKeptAsItIs) {
  testing::ScratchDirectory dataHome;
  {
    OpenSample open(dataHome, Mode::objects);
    saveTwoStrokes(open);
    EXPECT_TRUE(open.host().request(call("close")).contains("result"));
    EXPECT_EQ(open.host().finish(), 0);
  }
  Json root;
  {
    HostProcess host(dataHome.path().string(), {"--script"});
    EXPECT_EQ(openSampleIn(host, Mode::objects, &root)["result"]["strokes"], 2);
    EXPECT_TRUE(host.request(call("close")).contains("result"));
    EXPECT_EQ(host.finish(), 0);
  }
  ASSERT_TRUE(root.is_object()) << root.dump();
  const fs::path store = objectStore(dataHome);
  ASSERT_TRUE(fs::remove(store / "head.sealed")) << store;
  const auto before = filesOf(store);
  ASSERT_FALSE(packsOf(store).empty());
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    HostProcess host(dataHome.path().string(), {"--script"});
    Json refused = openSampleIn(host, Mode::objects);
    ASSERT_TRUE(refused.contains("error")) << refused.dump();
    EXPECT_EQ(refused["error"]["message"], "Annotation head is missing; existing notes were retained");
    EXPECT_EQ(refused["error"]["details"]["reason"], "snapshot_integrity") << refused.dump();
    EXPECT_EQ(host.finish(), 0);
    EXPECT_EQ(filesOf(store), before);
    EXPECT_TRUE(setAsideBeside(store).empty());
  }
  {
    HostProcess host(dataHome.path().string(), {"--script"});
    Json opened = openSampleIn(host, Mode::objects, &root);
    EXPECT_EQ(opened["result"]["strokes"], 2) << opened.dump();
    EXPECT_TRUE(host.request(call("close")).contains("result"));
    EXPECT_EQ(host.finish(), 0);
  }
  expectReopensWith(dataHome, 2);
}

// The data folder removed while the document is open and a file put in its place: no store can be made again, and
// nothing else can take the notes. Every save says so in words a host can show; the first close answers the same
// and leaves the document open and editable, and the close after it ends the document, so the host can let go.
TEST(DamagedStore, NotesThatCanBeStoredNowhereAreToldAndTheSecondCloseEndsTheDocument) {
  testing::ScratchDirectory dataHome;
  OpenSample open(dataHome, Mode::objects);
  saveTwoStrokes(open);
  const fs::path data = dataHome.path() / "TolvoPDF";
  fs::remove_all(data);
  std::ofstream(data) << "not a folder";
  open.drawStroke();
  ASSERT_TRUE(open.waitUntilSaveState("error")) << open.state().dump();
  constexpr char kLost[] = "Annotation storage is gone and cannot be made again; unsaved notes are still open";
  EXPECT_EQ(open.state()["error"], kLost);
  for (const char* method : {"save", "close"}) {
    SCOPED_TRACE(method);
    Json refused = open.host().request(call(method));
    ASSERT_TRUE(refused.contains("error")) << refused.dump();
    EXPECT_EQ(refused["error"]["message"], kLost);
    EXPECT_EQ(refused["error"]["details"]["reason"], "local_storage") << refused.dump();
  }
  // Still open and editable after the refused close.
  ASSERT_TRUE(open.answersState("undo")) << open.state().dump();
  EXPECT_TRUE(open.waitUntil([](const Json& state) { return state["isOpen"] == true && state["strokes"] == 2; }))
      << open.state().dump();
  Json closed = open.host().request(call("close"));
  ASSERT_TRUE(closed.contains("result")) << closed.dump();
  EXPECT_EQ(closed["result"]["isOpen"], false) << closed.dump();
  EXPECT_EQ(open.host().finish(), 0);
}

// The same loss at the end of a script, after the script heard it once: the host's last save meets it again, and the
// host names the view and the reason on standard error and exits with status 1, rather than closing the document
// (which the second close would let go) and ending as if all were kept.
TEST(DamagedStore, NotesThatCanBeStoredNowhereAtTheEndOfTheScriptAreToldAndTheStatusSaysSo) {
  testing::ScratchDirectory dataHome;
  testing::ScratchDirectory elsewhere;
  const std::string errors = (elsewhere.path() / "host-errors.txt").string();
  {
    HostProcess host(dataHome.path().string(), {"--script"}, {}, errors);
    ASSERT_TRUE(openSampleIn(host, Mode::objects).contains("result"));
    const fs::path data = dataHome.path() / "TolvoPDF";
    fs::remove_all(data);
    std::ofstream(data) << "not a folder";
    Json sticky = host.request(call("stickyNote", {{"color", {1.0, 0.9, 0.4}}}));
    ASSERT_EQ(sticky["result"]["strokes"], 1) << sticky.dump();
    EXPECT_TRUE(host.request(call("close")).contains("error"));
    EXPECT_EQ(host.finish(), 1);
  }
  std::ifstream in(errors);
  const std::string told((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(told.find("the changes made in view 1 since its last save were not saved"), std::string::npos) << told;
  EXPECT_NE(told.find("Annotation storage is gone"), std::string::npos) << told;
}

}  // namespace
}  // namespace tolvo_pdf::e2e
