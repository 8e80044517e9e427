#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/EditorHost.h"

namespace tolvo_pdf::e2e {
namespace {

namespace fs = std::filesystem;

// The editor's own limits, as its replies show them.
constexpr std::uintmax_t kImageLimit = 24u << 20;
constexpr std::uintmax_t kDocumentLimit = 512u << 20;
// A file far larger than an image may be and smaller than a document may be: sparse, so it costs no disk.
constexpr std::uintmax_t kLargeFile = 500'000'000;

// A file of zeros of the given size, with no blocks on disk.
fs::path sparseFile(const testing::ScratchDirectory& folder, const std::string& name, std::uintmax_t size) {
  fs::path path = folder / name;
  std::ofstream{path};
  fs::resize_file(path, size);
  return path;
}

// The most the host's memory has held so far, in bytes, as the kernel counts it.
std::uintmax_t peakResident(const HostProcess& host) {
  std::ifstream status("/proc/" + std::to_string(host.pid()) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

std::string insertImage(const fs::path& file) {
  return call("insertImage", {{"bytes", {{"$file", file.string()}}}, {"page", 1}});
}

// A named file goes to its receiver no longer than the receiver may take and one byte more: a file far beyond an
// image's limit is refused as it always was, without being read whole. The limit itself still holds to the byte.
TEST(ScriptFiles, AFileNamedForAReceiverIsReadNoFurtherThanItsLimit) {
  testing::ScratchDirectory dataHome;
  testing::ScratchDirectory files;
  OpenSample editor(dataHome, Mode::objects);
  HostProcess& host = editor.host();

  // Measured as growth over what the open editor already held, which a sanitizer's bookkeeping inflates: a file read
  // whole would add at least its own size.
  const std::uintmax_t before = peakResident(host);
  Json large = host.request(insertImage(sparseFile(files, "large", kLargeFile)));
  EXPECT_EQ(large["error"]["message"], "Invalid image input") << large.dump();
  const std::uintmax_t peak = peakResident(host);
  RecordProperty("peakResidentBytes", std::to_string(peak));
  ASSERT_GT(before, 0u);
  ASSERT_GE(peak, before);
  EXPECT_LT(peak - before, kLargeFile / 2) << "the file was read whole";

  Json longest = host.request(insertImage(sparseFile(files, "longest", kImageLimit)));
  EXPECT_EQ(longest["error"]["message"], "Unsupported image file") << "the limit itself passes: " << longest.dump();
  Json over = host.request(insertImage(sparseFile(files, "over", kImageLimit + 1)));
  EXPECT_EQ(over["error"]["message"], "Invalid image input") << over.dump();

  // Past the largest document, a file is refused by the host before it reads anything.
  Json document =
      host.request(call("open", {{"bytes", {{"$file", sparseFile(files, "doc", kDocumentLimit + 1).string()}}},
                                 {"memberId", "e2e"},
                                 {"documentId", "large"}}));
  EXPECT_NE(document.value("hostError", "").find("larger than 512 MiB"), std::string::npos) << document.dump();
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tolvo_pdf::e2e
