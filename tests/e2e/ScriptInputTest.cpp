#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <thread>

#include "tests/e2e/HostProcess.h"

namespace tolvo_pdf::e2e {
namespace {

constexpr std::size_t kLines = 300'000;
// Every so many lines one names a view that does not exist, so that where its error lands shows the order.
constexpr std::size_t kMarkerEvery = 1009;

std::string line(std::size_t index) {
  if (index % kMarkerEvery == 0) return R"({"pointer":"move","view":2,"at":[10,10]})";
  if (index % 3 == 0) return R"({"key":"Right","view":1})";
  const std::size_t x = 100 + index % 400;
  return R"({"pointer":"move","view":1,"at":[)" + std::to_string(x) + ",200]}";
}

// Lines that wait in the pipe all at once, megabytes of them, are answered one each and in order: input requests
// run the event loop, which must not read and handle the next lines inside the one still being handled.
TEST(ScriptInput, HundredsOfThousandsOfLinesPipedAtOnceAreEachAnsweredInOrder) {
  // A host that dies fails the test through its missing answers, not by ending this process with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  HostProcess host;
  ASSERT_EQ(host.request(R"({"create":1,"size":[600,400]})"), Json::object());
  // Written from a thread of its own: the host's answers fill their pipe while the lines are still going in.
  std::thread writer([&host] {
    std::string batch;
    for (std::size_t i = 0; i < kLines; ++i) batch += line(i) + "\n";
    std::size_t start = 0;
    while (start < batch.size()) {
      std::size_t end = batch.find('\n', start + (1 << 20));
      if (end == std::string::npos) end = batch.size() - 1;
      host.send(batch.substr(start, end - start));
      start = end + 1;
    }
  });
  std::size_t answered = 0;
  std::size_t misplaced = 0;
  for (; answered < kLines; ++answered) {
    std::string answer = host.readLine();
    if (answer.empty()) break;
    const bool marker = answered % kMarkerEvery == 0;
    if (answer != (marker ? R"({"hostError":"Unknown view"})" : "{}") && misplaced++ == 0) {
      ADD_FAILURE() << "line " << answered << " was answered " << answer;
    }
  }
  writer.join();
  EXPECT_EQ(answered, kLines);
  EXPECT_EQ(misplaced, 0u);
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tolvo_pdf::e2e
