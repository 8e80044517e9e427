#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <iostream>
#include <memory>

#include "host/Engine.h"
#include "host/Library.h"
#include "host/ScriptSession.h"
#include "platform/system/channel/StandardCodec.h"

namespace tolvo_pdf::host {
namespace {

constexpr char kBundleIdentifier[] = "app.tolvo.pdf";
constexpr char kMicrophoneUsage[] = "Tolvo PDF records audio notes with the microphone.";
constexpr char kAvailabilityChannel[] = "tolvo_pdf/availability";

// The XDG data home, created owner-only when missing, as the XDG base directory rules ask.
std::string dataDirectory() {
  QString directory = qEnvironmentVariable("XDG_DATA_HOME");
  if (directory.isEmpty() || QDir::isRelativePath(directory)) directory = QDir::homePath() + "/.local/share";
  if (!QDir(directory).exists() && QDir().mkpath(directory)) {
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  return directory.toStdString();
}

bool hasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// Without a script: asks the library whether it is available and prints the answer.
int showAvailability(Engine& engine) {
  int status = 1;
  Bytes call = macos::standard_codec::encodeMethodCall({"isAvailable", {}});
  engine.send(kAvailabilityChannel, call, [&](std::optional<Bytes> reply) {
    Json answer = jsonFromReply(reply ? macos::standard_codec::decodeReply(ByteSpan(*reply))
                                      : macos::standard_codec::decodeReply(std::nullopt));
    std::cout << kAvailabilityChannel << " isAvailable: " << macos::writeJson(answer) << '\n';
    status = answer == Json{{"result", true}} ? 0 : 1;
    QCoreApplication::exit(status);
  });
  QApplication::exec();
  return status;
}

int run(int argc, char** argv) {
  bool script = argc > 1 && std::strcmp(argv[1], "--script") == 0;
  // A script needs no screen; without one, a plain run works off screen too.
  if (script ? qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") : !hasDisplay()) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Every pointer sample counts: ink is drawn from all of them.
  QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tolvo PDF"));

  Library library = Library::load(libraryBesideExecutable());
  // Stands where the host application's own view would be.
  QWidget hostView;
  HostFacts facts{kBundleIdentifier, kMicrophoneUsage, dataDirectory(), &hostView};
  if (!script) {
    Engine engine(library, facts, [&](const std::string&, ByteSpan, std::uint64_t token) {
      QTimer::singleShot(0, [&engine, token] { engine.reply(token, std::nullopt); });
    });
    return showAvailability(engine);
  }
  ScriptSession session(library, facts);
  session.start();
  return QApplication::exec();
}

}  // namespace
}  // namespace tolvo_pdf::host

int main(int argc, char** argv) {
  try {
    return tolvo_pdf::host::run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "tolvo_host: " << error.what() << '\n';
    return 1;
  }
}
