// The editor's benchmarks, one function each in this folder.

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>

#include "bench/support/Selection.h"

namespace tolvo_pdf::macos {
void firstOpenBenches(const bench::Selection& selection);
void memoryBench();
void ocrBench();
void openBench();
void penUpBench();
void searchBench();
void stateBench();
void thumbnailBench();
}  // namespace tolvo_pdf::macos

int main(int argc, char** argv) {
  using namespace tolvo_pdf::macos;
  const tolvo_pdf::bench::Selection selection(argc, argv);
  if (!selection.wantsAny({"editor/ocr", "editor/open", "editor/first-open", "editor/idle-save", "editor/state",
                           "editor/search", "editor/thumbnail", "editor/pen-up", "editor/memory"}))
    return 0;
  // Text rendering and the editor need an application object; benchmarks run offscreen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  // The memory benchmark reports the peak of its process, so it runs in one of its own, forked before any thread.
  if (selection.wants("editor/memory")) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
      QApplication application(argc, argv);
      memoryBench();
      std::fflush(stdout);
      ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fputs("editor/memory: the benchmark's process failed\n", stderr);
      return 1;
    }
  }
  QApplication application(argc, argv);
  if (selection.wants("editor/ocr")) ocrBench();
  if (selection.wants("editor/open")) openBench();
  if (selection.wantsAny({"editor/first-open", "editor/idle-save"})) firstOpenBenches(selection);
  if (selection.wants("editor/state")) stateBench();
  if (selection.wants("editor/search")) searchBench();
  if (selection.wants("editor/thumbnail")) thumbnailBench();
  if (selection.wants("editor/pen-up")) penUpBench();
}
