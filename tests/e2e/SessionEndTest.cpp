// How a script session ends when its reader goes away or a signal comes while it is ending: as at the end of its
// input, the notes saved and the exit status normal.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/e2e/EditorHost.h"

namespace tolvo_pdf::e2e {
namespace {

class ReaderGone : public EachMode {};

// The program reading the answers goes away mid-session: the host's next answer meets a closed pipe, and the host
// ends as at the end of its input, with the stroke drawn the moment before saved.
TEST_P(ReaderGone, TheSessionEndsAsAtTheEndOfItsInputWithTheLastStrokeSaved) {
  {
    OpenSample first(dataHome_, GetParam());
    first.drawStroke();
    first.host().closeOutput();
    // Answered into the closed pipe.
    first.host().send(R"({"wait":0})");
    EXPECT_EQ(first.host().finish(), 0);
  }
  OpenSample second(dataHome_, GetParam());
  EXPECT_EQ(second.state()["strokes"], 1) << second.state().dump();
}

INSTANTIATE_TEST_SUITE_P(Modes, ReaderGone, eachMode(), modeParameterName);

class SignalWhileEnding : public EachMode {};

// A second Ctrl+C or SIGTERM while the host ends changes nothing: the host is stopped at the very end, after the
// library and the application object have gone, and the signals sent then are taken as the quit under way.
TEST_P(SignalWhileEnding, ChangesNothingAndTheHostEndsWell) {
  {
    OpenSample first(dataHome_, GetParam(), {"TOLVO_HOST_STOP_AT_EXIT=1"});
    first.drawStroke();
    HostProcess& host = first.host();
    ::kill(host.pid(), SIGTERM);
    ASSERT_TRUE(host.waitUntilStopped()) << "the host ended before it reached its end";
    ::kill(host.pid(), SIGTERM);
    ::kill(host.pid(), SIGINT);
    ::kill(host.pid(), SIGCONT);
    EXPECT_EQ(host.finish(), 0);
  }
  OpenSample second(dataHome_, GetParam());
  EXPECT_EQ(second.state()["strokes"], 1) << second.state().dump();
}

INSTANTIATE_TEST_SUITE_P(Modes, SignalWhileEnding, eachMode(), modeParameterName);

}  // namespace
}  // namespace tolvo_pdf::e2e
