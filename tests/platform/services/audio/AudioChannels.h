#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <memory>
#include <string>

#include "../support/TempDirectory.h"
#include "AudioFixtures.h"
#include "platform/services/audio/TPAudioBridge.h"
#include "platform/services/audio/TPAudioPlaybackBridge.h"
#include "platform/services/audio/TPAudioStoreBridge.h"
#include "platform/system/channel/EngineMessenger.h"
#include "platform/system/channel/StandardCodec.h"

namespace tolvo_pdf::macos::testing {

/// One call from the host, whose replies are counted as they arrive.
struct ChannelCall {
  int replies = 0;
  FlutterReply reply = FlutterMethodNotImplemented;
  bool done() const { return replies > 0; }
  std::string code() const {
    auto* error = std::get_if<FlutterError>(&reply);
    return error ? error->code : std::string();
  }
  std::string message() const {
    auto* error = std::get_if<FlutterError>(&reply);
    return error ? error->message : std::string();
  }
  const FlutterValue& value() const {
    static const FlutterValue absent;
    auto* value = std::get_if<FlutterValue>(&reply);
    return value ? *value : absent;
  }
  const FlutterValue& operator[](std::string_view key) const { return value()[key]; }
};

/// The three audio channels as the plug-in registers them, on the real messenger, with a data directory of their
/// own, driven through encoded messages from the main thread.
class AudioChannels {
 public:
  static constexpr auto kHangGuard = std::chrono::seconds(30);
  static constexpr char kUsage[] = "Records spoken notes.";

  AudioChannels() {
    messenger_ = EngineMessenger::create([](const std::string&, ByteSpan, EngineMessenger::ReplyToken) {});
    FlutterHostInfo host;
    host.dataDirectory = privateDirectory(dir_.path().string(), "data");
    host.microphoneUsageDescription = kUsage;
    dataDirectory_ = host.dataDirectory;
    registrar_ = std::make_unique<FlutterPluginRegistrar>(messenger_, host);
    TPAudioBridge::registerWithRegistrar(*registrar_);
    TPAudioStoreBridge::registerWithRegistrar(*registrar_);
    TPAudioPlaybackBridge::registerWithRegistrar(*registrar_);
  }
  ~AudioChannels() {
    runFor(std::chrono::milliseconds(50));
    registrar_.reset();
    runFor(std::chrono::milliseconds(50));
    messenger_->close();
  }

  std::shared_ptr<ChannelCall> send(const std::string& channel, const std::string& method,
                                    FlutterValue arguments = {}) {
    auto call = std::make_shared<ChannelCall>();
    messenger_->deliver(
        channel, standard_codec::encodeMethodCall({method, std::move(arguments)}), [call](std::optional<Bytes> reply) {
          ++call->replies;
          call->reply =
              reply ? standard_codec::decodeReply(ByteSpan(*reply)) : FlutterReply(FlutterMethodNotImplemented);
        });
    return call;
  }
  /// Sends and waits for the reply.
  std::shared_ptr<ChannelCall> invoke(const std::string& channel, const std::string& method,
                                      FlutterValue arguments = {}) {
    auto call = send(channel, method, std::move(arguments));
    runUntil([&] { return call->done(); });
    return call;
  }

  /// Runs the main thread's event loop until `condition` holds; fails the test after the hang guard.
  template <class Condition>
  bool runUntil(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the condition never held";
        return false;
      }
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
  }
  void runFor(std::chrono::milliseconds duration) {
    auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }

  const std::string& dataDirectory() const { return dataDirectory_; }
  std::string mediaDirectory() const { return dataDirectory_ + "/TolvoPDF/audio/media"; }

 private:
  TempDirectory dir_;
  std::string dataDirectory_;
  std::shared_ptr<EngineMessenger> messenger_;
  std::unique_ptr<FlutterPluginRegistrar> registrar_;
};

}  // namespace tolvo_pdf::macos::testing
