// editor/pen-up: a pen stroke's release in the notebook's editor until the host receives the "state" that the
// editor publishes for it, against one copy of the notebook's marks.

#include <QCoreApplication>
#include <QMouseEvent>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bench/platform/plugin/BenchEditor.h"
#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "bench/support/Timing.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"

namespace tolvo_pdf::macos {
namespace {

constexpr int kRounds = 15;
constexpr int kMoves = 24;

// Delivers one left-button mouse event straight to the canvas and returns once it is handled. A
// release carries no held buttons, as Qt reports the state after the change, while a press or a
// move carries the left one.
void send(TPGuardedCanvas& canvas, QEvent::Type type, QPointF at) {
  QMouseEvent event(type, at, canvas.mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&canvas, &event);
}

// Point i of a gentle wave, in canvas pixels: x grows by 12 a step, so the last point, i = 24,
// lies at x = 438, and y stays between 180 and 220, inside the 800 by 600 view.
QPointF strokePoint(int i) { return {150.0 + 12.0 * i, 200.0 + 20.0 * std::sin(i / 4.0)}; }

}  // namespace

void penUpBench() {
  const bench::ScratchDirectory data("tolvo-pen-up-bench");
  bench_editor::BenchHost host(data.path());
  const Bytes pdf = bench::textPages(bench::kNotebookPages);
  const std::vector<drawing::Mark> marks = bench::notebookMarks();
  TPDesktopEditor& editor =
      host.open(1, pdf, bench_editor::snapshotArchive(pdf, bench::kNotebookPages, marks), 800, 600);
  bench_editor::BenchHost::value(host.call(editor, "tool",
                                           mapOf({{"tool", "pen"},
                                                  {"color", FlutterValue::List{0.1, 0.2, 0.6}},
                                                  {"width", 2.0},
                                                  {"strokePattern", 0},
                                                  {"tapePattern", 0},
                                                  {"eraserRadius", 8.0}})),
                                 "tool");
  TPGuardedCanvas& canvas = editor.canvas();
  const auto saved = [&] { return host.lastState()["saveState"] == FlutterValue("saved"); };
  std::vector<double> ours, floor;
  for (int round = 0; round < kRounds; ++round) {
    // Steps of 37 pages give each of the 15 rounds a page of its own: 1, 38, 75 and so on to 482,
    // then 19.
    bench_editor::BenchHost::value(host.call(editor, "page", 1 + (round * 37) % 500), "page");
    const std::size_t before = canvas.drawingCount();
    send(canvas, QEvent::MouseButtonPress, strokePoint(0));
    for (int i = 1; i <= kMoves; ++i) {
      send(canvas, QEvent::MouseMove, strokePoint(i));
      // Work that a move posts is run here, so that it does not pile up and count towards the
      // release.
      QCoreApplication::processEvents();
    }
    // Read before the release is sent, so that a state published while the event is still being
    // handled also ends the wait.
    const std::uint64_t states = host.stateCalls();
    const auto released = std::chrono::steady_clock::now();
    send(canvas, QEvent::MouseButtonRelease, strokePoint(kMoves));
    if (!host.waitUntil([&] { return host.stateCalls() > states; })) std::abort();
    // Ends at the time the host noted for the state, not at the return of the wait, whose polling
    // would be added otherwise.
    ours.push_back(std::chrono::duration<double>(host.lastStateAt() - released).count());
    if (canvas.drawingCount() != before + 1) std::abort();
    // The autosave that the stroke started ends before the next stroke.
    if (!host.waitUntil(saved)) std::abort();

    const std::vector<drawing::Mark>& current = canvas.drawing().store().marks();
    // Copied marks share their points until they change them: the copy makes its points its own.
    floor.push_back(bench::seconds([&] {
      // The reference into the store stays good because no events run while the copy is made. The
      // sharing check proves that the points were really duplicated.
      std::vector<drawing::Mark> copy = current;
      for (drawing::Mark& mark : copy) mark.points.edit();
      if (copy.size() != current.size() || copy.front().points.sharesWith(current.front().points)) std::abort();
    }));
  }
  bench::report("editor/pen-up", bench::median(ours), bench::median(floor), 5);
}

}  // namespace tolvo_pdf::macos
