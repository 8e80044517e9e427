/*
 * Registers the plugin on a messenger that notes each handler as it is installed, then compares
 * the notes with the expected channel order and looks up the editor's view factory. The recorder
 * forwards to a real engine messenger, so registration runs as it would without it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/plugin/TolvoPdfFlutterPlugin.h"
#include "platform/system/channel/EngineMessenger.h"
#include "tests/platform/services/support/TempDirectory.h"

namespace tolvo_pdf::macos::testing {
namespace {

/// Passes everything to a real messenger and remembers the order in which channels got their handlers.
class RecordingMessenger final : public FlutterBinaryMessenger {
 public:
  explicit RecordingMessenger(std::shared_ptr<EngineMessenger> inner) : inner_(std::move(inner)) {}
  void send(const std::string& channel, Bytes message, BinaryReply reply) override {
    inner_->send(channel, std::move(message), std::move(reply));
  }
  void setMessageHandler(const std::string& channel, BinaryHandler handler) override {
    // An empty handler is passed on but not noted, so the list holds installations and no
    // removals.
    if (handler) channels.push_back(channel);
    inner_->setMessageHandler(channel, std::move(handler));
  }
  std::vector<std::string> channels;

 private:
  std::shared_ptr<EngineMessenger> inner_;
};

TEST(Registration, ChannelsInTheirFixedOrderAvailabilityLast) {
  // Must precede the application, which reads the variable when constructed. The 0 keeps a
  // platform already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int argc = 1;
  char name[] = "test_plugin";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  TempDirectory data;
  auto engine = EngineMessenger::create([](auto&&...) {});
  auto messenger = std::make_shared<RecordingMessenger>(engine);
  {
    FlutterPluginRegistrar registrar(messenger, {"app.tolvo.registration", "", data.path().string()});
    TolvoPdfFlutterPlugin::registerWithRegistrar(registrar);
    const std::vector<std::string> order{"tolvo_pdf/annotation_cache", "tolvo_pdf/ocr",
                                         "tolvo_pdf/source-cache",     "tolvo_pdf/audio",
                                         "tolvo_pdf/audio-store",      "tolvo_pdf/audio-playback",
                                         "tolvo_pdf/availability"};
    // Compares whole vectors, so an extra, missing or repeated channel fails as well as a wrong
    // order.
    EXPECT_EQ(messenger->channels, order);
    EXPECT_NE(registrar.viewFactory("tolvo_pdf/editor"), nullptr);
    // View names are case-sensitive.
    EXPECT_EQ(registrar.viewFactory("tolvo_pdf/Editor"), nullptr);
  }
  // The registrar has gone out of scope by now, so the engine is closed after it.
  engine->close();
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
