#include <QApplication>
#include <QDir>
#include <QFile>
#include <QWidget>
#include <cstring>
#include <iostream>
#include <memory>

#include "host/Engine.h"
#include "host/HostWindow.h"
#include "host/Library.h"
#include "host/QuitSignals.h"
#include "host/ScriptSession.h"

namespace tolvo_pdf::host {
namespace {

constexpr char kBundleIdentifier[] = "app.tolvo.pdf";
constexpr char kMicrophoneUsage[] = "Tolvo PDF records audio notes with the microphone.";

// The XDG data home, created owner-only when missing, as the XDG base directory rules ask.
std::string dataDirectory() {
  QString directory = qEnvironmentVariable("XDG_DATA_HOME");
  if (directory.isEmpty() || QDir::isRelativePath(directory)) directory = QDir::homePath() + "/.local/share";
  if (!QDir(directory).exists() && QDir().mkpath(directory)) {
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  return directory.toStdString();
}

int run(int argc, char** argv) {
  bool script = argc > 1 && std::strcmp(argv[1], "--script") == 0;
  // A script needs no screen.
  if (script && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Every pointer sample counts: ink is drawn from all of them.
  QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tolvo PDF"));

  Library library = Library::load(libraryBesideExecutable());
  // Stands where the host application's own view would be.
  QWidget hostView;
  HostFacts facts{kBundleIdentifier, kMicrophoneUsage, dataDirectory(), &hostView};
  if (!script) {
    // The window and its engine go when the loop ends, and the engine's end finishes the saves: a signal ends the
    // loop without the questions that closing the window may ask, once the open document has saved.
    HostWindow window(library, facts, argc > 1 ? std::string(argv[1]) : samplePdfPath());
    QuitSignals quitSignals([&window] { window.quitWithoutAsking(); });
    window.show();
    window.start();
    return QApplication::exec();
  }
  ScriptSession session(library, facts);
  QuitSignals quitSignals([&session] { session.quit(); });
  session.start();
  return QApplication::exec();
}

}  // namespace
}  // namespace tolvo_pdf::host

int main(int argc, char** argv) {
  tolvo_pdf::host::ignoreBrokenPipes();
  int status = 1;
  try {
    status = tolvo_pdf::host::run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "tolvo_host: " << error.what() << '\n';
  }
  tolvo_pdf::host::stopAtExitIfAsked();
  return status;
}
