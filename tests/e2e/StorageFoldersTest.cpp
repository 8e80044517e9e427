#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/Hex.h"
#include "core/base/Sha256.h"
#include "tests/e2e/EditorHost.h"

namespace tolvo_pdf::e2e {
namespace {

namespace fs = std::filesystem;

class LinkedDataFolder : public EachMode {
 protected:
  void SetUp() override { fs::create_directory_symlink(elsewhere_.path(), dataHome_ / "TolvoPDF"); }
  bool nothingBehindTheLink() const { return fs::is_empty(elsewhere_.path()); }

  testing::ScratchDirectory elsewhere_;
};

Json prepareSource() {
  const std::string source = "%PDF-1.7\n%%EOF\n";
  std::string canonical = Json::array({"tolvo", "e2e-owner", "doc", "v1", "pdf", sha256Hex(asBytes(source))}).dump();
  Json arguments = {{"scope", canonical},
                    {"storageKey", sha256Hex(asBytes(canonical))},
                    {"maximumEntryBytes", 1048576},
                    {"maximumTotalBytes", 4 * 1048576},
                    {"requestId", "00000000000000000000000000000001"},
                    {"lifetimeSeconds", 600},
                    {"bytes", {{"$hex", toHex(asBytes(source))}}}};
  return Json{{"call", "tolvo_pdf/source-cache"}, {"method", "prepare"}, {"args", std::move(arguments)}};
}

// The folder of everything the library keeps, made a link to another place: the editor and the source cache
// refuse it, and nothing of theirs lands behind the link.
TEST_P(LinkedDataFolder, IsRefusedByTheEditorAndTheCacheBeforeAnythingIsMadeBehindIt) {
  HostProcess host(dataHome_.path().string(), {"--script"});
  Json opened = openSampleIn(host, GetParam());
  // Object mode fails as its storage session is prepared, a legacy opening as it makes its recovery folder.
  EXPECT_EQ(opened["error"]["message"],
            GetParam() == Mode::objects ? "Cannot create annotation storage" : "Cannot create recovery storage")
      << opened.dump();
  Json prepared = host.request(prepareSource().dump());
  EXPECT_EQ(prepared["error"]["code"], "cache_unavailable") << prepared.dump();
  EXPECT_EQ(host.finish(), 0);
  EXPECT_TRUE(nothingBehindTheLink());
}

INSTANTIATE_TEST_SUITE_P(Modes, LinkedDataFolder, eachMode(), modeParameterName);

constexpr char kLost[] = "Annotation storage is gone and cannot be made again; unsaved notes are still open";

/// Whether `folder` is a folder, not a link, that only its owner may enter.
bool privateFolder(const fs::path& folder) {
  const fs::file_status status = fs::symlink_status(folder);
  return fs::is_directory(status) && status.permissions() == fs::perms::owner_all;
}

// A legacy document keeps its notes in the recovery file: the folders above it removed while it is open are made
// again, private, by the next save, and the reopening has every note.
TEST(LegacyRecoveryFolders, RemovedWhileOpenAreMadeAgainByTheNextSave) {
  for (const char* removed : {"TolvoPDF/recovery", "TolvoPDF"}) {
    SCOPED_TRACE(removed);
    testing::ScratchDirectory dataHome;
    {
      OpenSample open(dataHome, Mode::legacy);
      open.drawStroke();
      ASSERT_TRUE(open.waitUntilSaved(1)) << open.state().dump();
      fs::remove_all(dataHome.path() / removed);
      open.drawStroke();
      ASSERT_TRUE(open.waitUntilSaved(2)) << open.state().dump();
      EXPECT_EQ(open.host().request(call("close"))["result"]["isOpen"], false);
      EXPECT_EQ(open.host().finish(), 0);
    }
    EXPECT_TRUE(privateFolder(dataHome.path() / "TolvoPDF"));
    EXPECT_TRUE(privateFolder(dataHome.path() / "TolvoPDF/recovery"));
    OpenSample reopened(dataHome, Mode::legacy);
    EXPECT_EQ(reopened.state()["strokes"], 2) << reopened.state().dump();
    EXPECT_EQ(reopened.state()["restoredFrom"], "local") << reopened.state().dump();
    EXPECT_TRUE(reopened.host().request(call("close")).contains("result"));
    EXPECT_EQ(reopened.host().finish(), 0);
  }
}

// The data folder replaced while a legacy document is open, by a file or by a link to another place: no recovery
// folder can be had there, and the saves say so in words a host can show, with nothing made behind the link. Once
// the folder may be made again, the next save writes every note.
TEST(LegacyRecoveryFolders, ADataFolderReplacedWhileOpenIsToldUntilItCanBeMadeAgain) {
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "link" : "file");
    testing::ScratchDirectory dataHome;
    testing::ScratchDirectory elsewhere;
    const fs::path data = dataHome.path() / "TolvoPDF";
    {
      OpenSample open(dataHome, Mode::legacy);
      open.drawStroke();
      ASSERT_TRUE(open.waitUntilSaved(1)) << open.state().dump();
      fs::remove_all(data);
      if (link) {
        fs::create_directory_symlink(elsewhere.path(), data);
      } else {
        std::ofstream(data) << "not a folder";
      }
      open.drawStroke();
      ASSERT_TRUE(open.waitUntilSaveState("error")) << open.state().dump();
      EXPECT_EQ(open.state()["error"], kLost);
      Json refused = open.host().request(call("save"));
      EXPECT_EQ(refused["error"]["message"], kLost) << refused.dump();
      EXPECT_EQ(refused["error"]["details"]["reason"], "local_storage") << refused.dump();
      EXPECT_TRUE(fs::is_empty(elsewhere.path()));
      fs::remove(data);
      Json saved = open.host().request(call("save"));
      EXPECT_TRUE(saved.contains("result")) << saved.dump();
      EXPECT_EQ(open.host().request(call("close"))["result"]["isOpen"], false);
      EXPECT_EQ(open.host().finish(), 0);
    }
    OpenSample reopened(dataHome, Mode::legacy);
    EXPECT_EQ(reopened.state()["strokes"], 2) << reopened.state().dump();
    EXPECT_TRUE(reopened.host().request(call("close")).contains("result"));
    EXPECT_EQ(reopened.host().finish(), 0);
  }
}

}  // namespace
}  // namespace tolvo_pdf::e2e
