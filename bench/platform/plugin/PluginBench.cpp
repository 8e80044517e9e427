// The editor's benchmarks, one function each in this folder.

#include <QApplication>

#include "bench/support/Selection.h"

namespace tolvo_pdf::macos {
void ocrBench();
void openBench();
void stateBench();
}  // namespace tolvo_pdf::macos

int main(int argc, char** argv) {
  using namespace tolvo_pdf::macos;
  const tolvo_pdf::bench::Selection selection(argc, argv);
  if (!selection.wantsAny({"editor/ocr", "editor/open", "editor/state"})) return 0;
  // Text rendering and the editor need an application object; benchmarks run offscreen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  QApplication application(argc, argv);
  if (selection.wants("editor/ocr")) ocrBench();
  if (selection.wants("editor/open")) openBench();
  if (selection.wants("editor/state")) stateBench();
}
