#include <gtest/gtest.h>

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
                           R"({"call":"x","method":"y","args":{"$hex":"abc"}})", R"({"create":1})"}) {
    SCOPED_TRACE(line);
    Json answer = host.request(line);
    EXPECT_TRUE(answer.contains("hostError")) << answer.dump();
  }
  EXPECT_EQ(host.request(R"({"call":"tolvo_pdf/availability","method":"isAvailable"})"), kTrue);
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tolvo_pdf::e2e
