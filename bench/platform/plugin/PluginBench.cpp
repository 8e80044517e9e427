// The editor's benchmarks, one function each in this folder.

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/platform/plugin/MemoryBench.h"
#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "bench/support/Selection.h"

namespace tolvo_pdf::macos {
// Declared here without a header, so a definition whose parameters change must be matched here by
// hand, or the link fails.
void firstOpenBenches(const bench::Selection& selection);
void firstPageBench();
void ocrBench();
void openBench();
void penUpBench();
void searchBench();
void searchMarkedBench();
void semesterBench();
int semesterReopen(const std::string& data, std::size_t firstPageMarks, std::size_t marks);
void stateBench();
void thumbnailBench();
}  // namespace tolvo_pdf::macos

namespace {

/// Runs `run` in a forked process, which may write `count` doubles to the descriptor it is given for `result`.
/// False, with a message, when the process failed.
bool inChild(const char* name, const std::function<bool(int)>& run, double* result = nullptr, std::size_t count = 1) {
  int pipe[2];
  if (::pipe(pipe) != 0) return false;
  // Text still buffered at the fork would be in both processes and come out twice.
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    const bool ran = run(pipe[1]);
    // _exit does not flush stdio, so the child's output would be lost without this. It also skips
    // exit handlers and the destructors of the objects copied from the parent.
    std::fflush(stdout);
    ::_exit(ran ? 0 : 1);
  }
  ::close(pipe[1]);
  // The parent has given up its write end by now, so a child that ends without writing gives the
  // read an end of file instead of blocking it for good.
  std::vector<double> values(count);
  const auto wanted = static_cast<ssize_t>(count * sizeof(double));
  // The read comes before waitpid and so also waits for a silent child. One read is enough for the
  // few doubles sent here, which the child writes in a single call: three make 24 bytes.
  const bool read = ::read(pipe[0], values.data(), static_cast<std::size_t>(wanted)) == wanted;
  ::close(pipe[0]);
  int status = 0;
  // A failed fork must be caught first, since waitpid(-1) would wait for whichever child there is.
  // A child ended by a signal, such as that of abort, fails WIFEXITED. A missing value counts only
  // when the caller asked for one.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      (result && !read)) {
    std::fprintf(stderr, "%s: the benchmark's process failed\n", name);
    return false;
  }
  // Reached only on success, so a failed run leaves the caller's values as they were.
  if (result) std::copy(values.begin(), values.end(), result);
  return true;
}

}  // namespace

// The order matters: the reopening mode is answered before the arguments are read as a selection,
// the memory benchmarks fork while this process has no application object, and the remaining ones
// then share one QApplication.
int main(int argc, char** argv) {
  using namespace tolvo_pdf::macos;
  // The reopening of editor/semester's store, in a process of its own: the data directory, the marks of the first
  // page and of the whole document.
  if (argc == 5 && std::string_view(argv[1]) == "--semester-reopen") {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return semesterReopen(argv[2], std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10));
  }
  const tolvo_pdf::bench::Selection selection(argc, argv);
  if (!selection.wantsAny({"editor/ocr", "editor/open", "editor/first-open", "editor/idle-save", "editor/state",
                           "editor/search", "editor/search-marked", "editor/thumbnail", "editor/pen-up",
                           "editor/memory", "editor/memory-notebook", "editor/first-page", "store/bytes",
                           "editor/memory-first-page", "editor/semester"}))
    return 0;
  // Text rendering and the editor need an application object; benchmarks run offscreen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Keeps Qt from merging quick successive mouse moves. It is set ahead of the forks, so the
  // children inherit it.
  QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  // The memory benchmarks report the peak of their process, so each side runs in one of its own, forked before
  // any thread.
  const bool notebookMemory = selection.wants("editor/memory-notebook");
  // Asking for the notebook alone also runs memoryBench, which takes its floor as an argument.
  // Without the notebook that floor stays 0.
  if (selection.wants("editor/memory") || notebookMemory) {
    double floorMiB = 0;
    if (notebookMemory && !inChild(
                              "editor/memory-notebook",
                              [&](int out) {
                                const double floor = memoryFloorMiB();
                                return ::write(out, &floor, sizeof floor) == sizeof floor;
                              },
                              &floorMiB)) {
      return 1;
    }
    // The child sees floorMiB through the memory copied at the fork, so the floor has to be
    // measured before. It hands nothing back, and only its exit status counts.
    if (!inChild("editor/memory", [&](int) {
          QApplication application(argc, argv);
          memoryBench(floorMiB);
          return true;
        })) {
      return 1;
    }
  }
  if (selection.wants("editor/memory-first-page")) {
    // Made in the parent so that it outlasts the children: the first fills the store there and the
    // second opens it.
    const tolvo_pdf::bench::ScratchDirectory data("tolvo-memory-first-page-bench");
    FirstPagePeak shown{};
    double floorMiB = 0;
    const bool ran = inChild("editor/memory-first-page",
                             [&](int) {
                               QApplication application(argc, argv);
                               firstPageStore(data.path());
                               return true;
                             }) &&
                     inChild(
                         "editor/memory-first-page",
                         [&](int out) {
                           QApplication application(argc, argv);
                           const FirstPagePeak peak = firstPagePeak(data.path());
                           // The struct crosses the pipe as raw bytes and lands as three doubles
                           // from peakMiB on. It must stay exactly three doubles with peakMiB
                           // first, or the count of 3 below has to change with it.
                           return ::write(out, &peak, sizeof peak) == sizeof peak;
                         },
                         &shown.peakMiB, 3) &&
                     inChild(
                         "editor/memory-first-page",
                         [&](int out) {
                           // `shown` was filled by the child before, and the fork copies it into
                           // this one, so the && chain must keep its order.
                           const double floor = firstPageFloorMiB(shown);
                           return ::write(out, &floor, sizeof floor) == sizeof floor;
                         },
                         &floorMiB);
    if (!ran) return 1;
    tolvo_pdf::bench::report("editor/memory-first-page", shown.peakMiB, floorMiB, 1.5);
    std::printf("editor/memory-first-page peak %s MiB, floor %s MiB\n",
                tolvo_pdf::bench::fixed(shown.peakMiB, 1).c_str(), tolvo_pdf::bench::fixed(floorMiB, 1).c_str());
  }
  QApplication application(argc, argv);
  if (selection.wants("editor/ocr")) ocrBench();
  if (selection.wants("editor/open")) openBench();
  // One function serves three names, so it gets the selection to tell which of them were asked
  // for.
  if (selection.wantsAny({"editor/first-open", "editor/idle-save", "store/bytes"})) firstOpenBenches(selection);
  if (selection.wants("editor/state")) stateBench();
  if (selection.wants("editor/search")) searchBench();
  if (selection.wants("editor/search-marked")) searchMarkedBench();
  if (selection.wants("editor/thumbnail")) thumbnailBench();
  if (selection.wants("editor/pen-up")) penUpBench();
  if (selection.wants("editor/first-page")) firstPageBench();
  // Tests the argument itself rather than the selection, so a wider prefix such as
  // "--prefix=editor/" does not start the long run.
  if (argc > 1 && std::string_view(argv[1]).starts_with("--prefix=editor/semester")) semesterBench();
}
