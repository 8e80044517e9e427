// archive/session: encoding and decoding the notebook's session against copying and hashing its archive twice.

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/Selection.h"
#include "bench/support/Timing.h"
#include "core/archive/session/SessionArchive.h"

namespace tolvo_pdf::drawing {

// Both are defined in the files named beside them and linked into this executable, so each
// signature here has to match its definition.
void strokeBench();                        // StrokeBench.cpp
void exportBench(bool timing, bool size);  // ExportBench.cpp

namespace {

constexpr int kRounds = 9;

// The notebook's drawings: 10,000 pen strokes of 50 points spread evenly over 500 pages.
Session notebook() {
  Session session;
  // 64 characters is the length of the hex digest dataSHA256 returns; decodeSession below is given
  // this same string and the same page sizes.
  session.source = std::string(64, 'f');
  session.pageSizes.assign(bench::kNotebookPages, bench::kLetter);
  session.marks = bench::notebookMarks();
  return session;
}

void sessionBench() {
  const Session session = notebook();
  // Encoded once outside the timing, so the floor pays for copying and hashing these bytes but not
  // for producing them.
  const std::vector<std::uint8_t> archive = encodeSession(session);
  double ours = bench::medianSeconds(kRounds, [&] {
    std::vector<std::uint8_t> bytes = encodeSession(session);
    Session decoded = decodeSession(bytes, session.source, session.pageSizes, SourceGeometryPrecision::exact);
    if (decoded.marks.size() != bench::kNotebookStrokes) std::abort();
  });
  double floor = bench::medianSeconds(kRounds, [&] {
    // Two passes stand against the two directions of the timed work: one for the encode, one for
    // the decode.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::uint8_t> copy = archive;
      if (dataSHA256(copy).size() != 64) std::abort();
    }
  });
  bench::report("archive/session", ours, floor, 6);
}

}  // namespace
}  // namespace tolvo_pdf::drawing

int main(int argc, char** argv) {
  const tolvo_pdf::bench::Selection selection(argc, argv);
  if (selection.wants("archive/session")) tolvo_pdf::drawing::sessionBench();
  if (selection.wants("archive/stroke")) tolvo_pdf::drawing::strokeBench();
  // Both export names share one call, so the notebook is built once and the last timed export can
  // also supply the size.
  const bool timing = selection.wants("export/notebook");
  const bool size = selection.wants("export/size");
  if (timing || size) tolvo_pdf::drawing::exportBench(timing, size);
}
