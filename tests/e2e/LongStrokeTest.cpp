// The longest strokes in legacy mode, whose recovery file holds at most 8,192 points a mark: a pen stroke of any
// length is kept, and reopens as it was drawn; a marker stroke that outgrows one mark is refused as it does, and the
// host is told at once and again by the save.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <string>
#include <utility>

#include "tests/e2e/EditorHost.h"

namespace tolvo_pdf::e2e {
namespace {

constexpr char kStrokeLimit[] = "Stroke limit reached — use shorter strokes";

/// A zigzag of `moves` pointer moves with `tool` in bands down the page, every sample a turn, as a hand shading a
/// region does: `moves` + 2 samples with the press and the release.
void drawZigzag(OpenSample& editor, const char* tool, int moves) {
  ASSERT_EQ(editor.host().request(call("tool", {{"tool", tool},
                                                {"color", {0.1, 0.3, 0.8}},
                                                {"width", 3.0},
                                                {"strokePattern", 0},
                                                {"tapePattern", 0},
                                                {"eraserRadius", 12.0}}))["result"]["isOpen"],
            true);
  editor.host().request(R"({"pointer":"down","view":1,"at":[150,300]})");
  for (int i = 0; i < moves; ++i) {
    const int x = 150 + i % 400, y = 200 + (i % 2 ? 8 : -8) + (i / 400) % 30 * 20;
    editor.host().request(Json{{"pointer", "move"}, {"view", 1}, {"at", {x, y}}}.dump());
  }
  editor.host().request(R"({"pointer":"up","view":1,"at":[560,300]})");
}

/// The view once its page is rendered.
QImage screenshot(OpenSample& editor, const std::string& path) {
  editor.host().request(R"({"wait":500})");
  EXPECT_EQ(editor.host().request(Json{{"screenshot", path}, {"view", 1}}.dump()), Json::object());
  return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

TEST(LongStroke, APenStrokeOfAnyLengthIsKeptInLegacyModeAndReopensAsDrawn) {
  testing::ScratchDirectory dataHome;
  QImage drawn;
  {
    OpenSample first(dataHome, Mode::legacy);
    // 8,195 samples make two marks, 20,002 three: marks of at most 8,192 samples, two shared at each join.
    for (const auto& [moves, strokes] : {std::pair{8193, 2}, std::pair{20000, 5}}) {
      SCOPED_TRACE(moves);
      drawZigzag(first, "pen", moves);
      ASSERT_TRUE(first.waitUntilSaved(strokes)) << first.state().dump();
      EXPECT_EQ(first.state()["error"], "") << first.state().dump();
    }
    drawn = screenshot(first, (dataHome.path() / "drawn.png").string());
    EXPECT_TRUE(first.host().request(call("close")).contains("result"));
    EXPECT_EQ(first.host().finish(), 0);
  }
  OpenSample second(dataHome, Mode::legacy);
  EXPECT_EQ(second.state()["strokes"], 5) << second.state().dump();
  EXPECT_EQ(second.state()["restoredFrom"], "local") << second.state().dump();
  const QImage reopened = screenshot(second, (dataHome.path() / "reopened.png").string());
  ASSERT_FALSE(drawn.isNull());
  EXPECT_TRUE(reopened == drawn) << "the reopened page shows other ink than was drawn";
}

TEST(LongStroke, AMarkerStrokeBeyondOneMarkIsRefusedAtOnceAndTheSaveSaysSo) {
  testing::ScratchDirectory dataHome;
  {
    OpenSample first(dataHome, Mode::legacy);
    const QImage blank = screenshot(first, (dataHome.path() / "blank.png").string());
    drawZigzag(first, "marker", 9000);
    // Published as the limit is met, with the stroke off the page: nothing was added, nothing is pending.
    ASSERT_TRUE(first.waitUntil([](const Json& state) { return state["error"] == kStrokeLimit; }))
        << first.state().dump();
    EXPECT_EQ(first.state()["strokes"], 0) << first.state().dump();
    EXPECT_EQ(first.state()["saveState"], "saved") << first.state().dump();
    EXPECT_TRUE(screenshot(first, (dataHome.path() / "refused.png").string()) == blank);
    ASSERT_TRUE(first.answersState("save")) << first.state().dump();
    EXPECT_EQ(first.state()["error"], kStrokeLimit) << first.state().dump();

    // A stroke that fits is kept, and the refusal is over.
    drawZigzag(first, "marker", 500);
    ASSERT_TRUE(first.waitUntilSaved(1)) << first.state().dump();
    EXPECT_EQ(first.state()["error"], "") << first.state().dump();
    EXPECT_TRUE(first.host().request(call("close")).contains("result"));
    EXPECT_EQ(first.host().finish(), 0);
  }
  OpenSample second(dataHome, Mode::legacy);
  EXPECT_EQ(second.state()["strokes"], 1) << second.state().dump();
}

}  // namespace
}  // namespace tolvo_pdf::e2e
