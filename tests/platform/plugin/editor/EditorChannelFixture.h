#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/plugin/TolvoPdfFlutterPlugin.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/system/channel/EngineMessenger.h"
#include "platform/system/channel/OpenArchives.h"
#include "platform/system/channel/StandardCodec.h"
#include "tests/platform/services/support/TempDirectory.h"

namespace tolvo_pdf::macos::testing {

/// The plug-in registered on a real messenger, as the host sees it: calls go in as encoded messages and replies
/// come back encoded; what the library calls on the host is recorded. Storage lives in a fresh data directory
/// and uses the session's real keyring.
class EditorChannelTest : public ::testing::Test {
 protected:
  /// A reply as the host decodes it; empty until it arrives. Counts its answers.
  struct Pending {
    std::optional<FlutterReply> reply;
    int answers = 0;
  };
  struct HostCall {
    std::string channel;
    FlutterMethodCall call;
  };

  EditorChannelTest() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    application_ = std::make_unique<QApplication>(argc_, argv_);
    messenger_ = EngineMessenger::create([this](const std::string& channel, ByteSpan message, auto token) {
      try {
        calls_.push_back({channel, standard_codec::decodeMethodCall(message)});
      } catch (const std::exception&) {
      }
      messenger_->replyFromHost(token, standard_codec::encodeSuccess(FlutterValue::null()));
    });
    registrar_ = std::make_unique<FlutterPluginRegistrar>(
        messenger_, FlutterHostInfo{"app.tolvo.editor-test", "", data_.path().string()});
    TolvoPdfFlutterPlugin::registerWithRegistrar(*registrar_);
  }

  ~EditorChannelTest() override {
    views_.clear();
    // Released editors finish their worker and main-queue steps, and are destroyed, before the application goes.
    EXPECT_TRUE(spinUntil([this] {
      return std::ranges::all_of(made_, [](const std::weak_ptr<QWidget>& view) { return view.expired(); });
    })) << "an editor outlived its test";
    // A released editor gives its document up once its worker has saved and retired it: the next test may open the
    // same one.
    EXPECT_TRUE(spinUntil([] { return TPOpenArchives().empty(); })) << "a document stayed claimed";
    spin(std::chrono::milliseconds(20));
    registrar_.reset();
    messenger_->close();
    spin(std::chrono::milliseconds(20));
    // Objects released with deleteLater (stopped timers among them) go before their application.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    application_.reset();
  }

  /// A new editor view from the registered factory.
  TPDesktopEditor& createView(std::int64_t id) {
    auto view = registrar_->viewFactory("tolvo_pdf/editor")->create(id, FlutterValue());
    views_.push_back(view);
    made_.push_back(view);
    return dynamic_cast<TPDesktopEditor&>(*view);
  }
  void dropViews() { views_.clear(); }

  /// Sends a call without waiting for its reply.
  std::shared_ptr<Pending> send(const std::string& channel, const std::string& method,
                                FlutterValue arguments = FlutterValue()) {
    auto pending = std::make_shared<Pending>();
    messenger_->deliver(channel, standard_codec::encodeMethodCall({method, std::move(arguments)}),
                        [pending](std::optional<Bytes> reply) {
                          ++pending->answers;
                          pending->reply = reply ? standard_codec::decodeReply(ByteSpan(*reply))
                                                 : standard_codec::decodeReply(std::nullopt);
                        });
    return pending;
  }

  /// Waits (running the event loop) until `pending` is answered; fails the test after `limit`.
  FlutterReply await(const std::shared_ptr<Pending>& pending,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    QElapsedTimer timer;
    timer.start();
    while (!pending->reply && timer.elapsed() < limit.count()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(pending->reply.has_value()) << "no reply";
    return pending->reply.value_or(FlutterReply(FlutterMethodNotImplemented));
  }

  FlutterReply call(const std::string& channel, const std::string& method, FlutterValue arguments = FlutterValue()) {
    return await(send(channel, method, std::move(arguments)));
  }
  FlutterReply editor(std::int64_t id, const std::string& method, FlutterValue arguments = FlutterValue()) {
    return call(editorChannelName(id), method, std::move(arguments));
  }

  /// The value of a successful reply (fails the test otherwise).
  static FlutterValue valueOf(const FlutterReply& reply) {
    if (const auto* value = std::get_if<FlutterValue>(&reply)) return *value;
    if (const auto* error = std::get_if<FlutterError>(&reply)) {
      ADD_FAILURE() << "error " << error->code << ": " << error->message;
    } else {
      ADD_FAILURE() << "not implemented";
    }
    return {};
  }
  /// The message of an error reply; "<value>" or "<not implemented>" otherwise.
  static std::string messageOf(const FlutterReply& reply) {
    if (const auto* error = std::get_if<FlutterError>(&reply)) return error->message;
    if (std::holds_alternative<FlutterValue>(reply)) return "<value>";
    return "<not implemented>";
  }

  void spin(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  /// Runs the event loop until `condition` holds; false after `limit`.
  template <typename Condition>
  bool spinUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > limit.count()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

  /// The "state" calls the library made on `channel`, oldest first.
  std::vector<FlutterValue> published(const std::string& channel) const {
    std::vector<FlutterValue> states;
    for (const HostCall& call : calls_) {
      if (call.channel == channel && call.call.method == "state") states.push_back(call.call.arguments);
    }
    return states;
  }

  int argc_ = 1;
  char name_[12] = "test_plugin";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
  TempDirectory data_;
  std::shared_ptr<EngineMessenger> messenger_;
  std::unique_ptr<FlutterPluginRegistrar> registrar_;
  std::vector<std::shared_ptr<QWidget>> views_;
  std::vector<std::weak_ptr<QWidget>> made_;
  std::vector<HostCall> calls_;
};

}  // namespace tolvo_pdf::macos::testing
