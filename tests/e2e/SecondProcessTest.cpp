// Two host processes on one document. In object mode the first holds the document's storage until it lets go, and
// the second is refused; in legacy mode both open it, and the later save replaces the other's notes.
#include <gtest/gtest.h>

#include "tests/e2e/EditorHost.h"

namespace tolvo_pdf::e2e {
namespace {

class SecondProcess : public EachMode {};

TEST_P(SecondProcess, GetsTheDocumentOnlyAsItsModeAllows) {
  auto first = std::make_unique<OpenSample>(dataHome_, GetParam());
  first->drawStroke();
  ASSERT_TRUE(first->waitUntilSaved(1)) << first->state().dump();

  if (GetParam() == Mode::objects) {
    HostProcess second(dataHome_.path().string(), {"--script"});
    Json refused = openSampleIn(second, Mode::objects);
    EXPECT_EQ(refused["error"]["message"], "Could not finish saving local recovery. Try again.") << refused.dump();
    EXPECT_EQ(refused["error"]["details"]["reason"], "local_storage") << refused.dump();
    EXPECT_EQ(second.finish(), 0);
    first.reset();
    // Once the first process has gone, the document opens with its stroke.
    OpenSample third(dataHome_, Mode::objects);
    EXPECT_EQ(third.state()["strokes"], 1) << third.state().dump();
    return;
  }

  OpenSample second(dataHome_, Mode::legacy);
  ASSERT_EQ(second.state()["strokes"], 1) << second.state().dump();
  first->drawStroke();
  first->drawStroke();
  ASSERT_TRUE(first->waitUntilSaved(3)) << first->state().dump();
  second.drawStroke();
  ASSERT_TRUE(second.waitUntilSaved(2)) << second.state().dump();
  first.reset();
  ASSERT_EQ(second.host().finish(), 0);
  OpenSample third(dataHome_, Mode::legacy);
  EXPECT_EQ(third.state()["strokes"], 2) << "the later save holds only its own process's notes";
}

INSTANTIATE_TEST_SUITE_P(Modes, SecondProcess, eachMode(), modeParameterName);

}  // namespace
}  // namespace tolvo_pdf::e2e
