#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/HostProcess.h"

namespace tolvo_pdf::e2e {
namespace {

const Json kTrue = Json{{"result", true}};
const Json kNotImplemented = Json{{"notImplemented", true}};

TEST(Availability, TheLibraryAnswersIsAvailableAndNothingElse) {
  HostProcess host;
  EXPECT_EQ(host.request(R"({"call":"tolvo_pdf/availability","method":"isAvailable"})"), kTrue);
  EXPECT_EQ(host.request(R"({"call":"tolvo_pdf/availability","method":"isAvailable","args":[1,{"$hex":"00"}]})"), kTrue)
      << "arguments are never read";
  EXPECT_EQ(host.request(R"({"call":"tolvo_pdf/availability","method":"isavailable"})"), kNotImplemented);
  EXPECT_EQ(host.request(R"({"call":"tolvo_pdf/availability","method":"open","args":{"page":1}})"), kNotImplemented);
  EXPECT_EQ(host.request(R"({"call":"tolvo_pdf/nothing_here","method":"isAvailable"})"), kNotImplemented);
  // The same call answered later.
  EXPECT_EQ(host.request(R"({"call":"tolvo_pdf/availability","method":"isAvailable","id":7})"), Json::object());
  EXPECT_EQ(host.request(R"({"wait":10})"), (Json{{"calls", Json::array()}}));
  EXPECT_EQ(host.request(R"({"await":7})"), kTrue);
  EXPECT_EQ(host.finish(), 0);
}

TEST(Availability, NonsenseLinesGetAHostErrorAndTheHostGoesOn) {
  HostProcess host;
  for (const char* line : {"not json", "[1,2]", R"({"unknown":1})", R"({"await":99})",
                           R"({"pointer":"down","view":1,"at":[1,1]})", R"({"call":"tolvo_pdf/availability"})",
                           R"({"call":"x","method":"y","args":{"$hex":"abc"}})", R"({"create":"one"})"}) {
    SCOPED_TRACE(line);
    Json answer = host.request(line);
    EXPECT_TRUE(answer.contains("hostError")) << answer.dump();
  }
  EXPECT_EQ(host.request(R"({"call":"tolvo_pdf/availability","method":"isAvailable"})"), kTrue);
  EXPECT_EQ(host.finish(), 0);
}

// {"$file": path} reads only a regular file and never more than the largest document: a FIFO without a writer, a
// device without end or a folder is refused at once with what is wrong, and so is a file one byte over 512 MiB
// (sparse, so the test costs no disk) before any of it is read. The host goes on after each.
TEST(Availability, AFileArgumentIsReadOnlyWhenItIsARegularFileWithinTheDocumentLimit) {
  testing::ScratchDirectory folder;
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = folder / "large.pdf";
  testing::writeFile(large, {});
  std::filesystem::resize_file(large, (std::uintmax_t{512} << 20) + 1);
  const std::string good = folder / "good.pdf";
  testing::writeFile(good, asBytes("%PDF-1.7"));
  const std::string missing = folder / "missing.pdf";

  struct Case {
    std::string path;
    const char* answer;  ///< the host's error, or null when the file is read
  };
  HostProcess host;
  for (const Case& each : {
           Case{fifo, ": it is not a regular file"},
           Case{"/dev/zero", ": it is not a regular file"},
           Case{folder.path().string(), ": it is a folder, not a file"},
           Case{large, ": it is larger than 512 MiB, the most a document may have"},
           Case{missing, ": No such file or directory"},
           Case{good, nullptr},
       }) {
    SCOPED_TRACE(each.path);
    Json answer = host.request(Json{
        {"call", "tolvo_pdf/availability"}, {"method", "isAvailable"}, {"args", {{"bytes", {{"$file", each.path}}}}}}
                                   .dump());
    if (each.answer == nullptr) {
      EXPECT_EQ(answer, kTrue);
    } else {
      EXPECT_EQ(answer, (Json{{"hostError", "Cannot open " + each.path + each.answer}}));
    }
  }
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tolvo_pdf::e2e
