#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace tolvo_pdf::e2e
