#include <QCoreApplication>
#include <QLoggingCategory>
#include <QWidget>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <string>

#include "core/base/Sha256.h"
#include "library/tolvo_pdf.h"
#include "platform/plugin/TolvoPdfFlutterPlugin.h"
#include "platform/plugin/editor/save/SavesInFlight.h"
#include "platform/system/channel/EngineMessenger.h"
#include "platform/system/channel/StandardCodec.h"
#include "platform/system/dispatch/Dispatch.h"

using tolvo_pdf::Bytes;
using tolvo_pdf::ByteSpan;
using tolvo_pdf::Error;
using tolvo_pdf::require;
using namespace tolvo_pdf::macos;

Q_LOGGING_CATEGORY(engineLog, "tolvo.engine")

struct tolvo_engine {
  std::shared_ptr<EngineMessenger> messenger;
  std::unique_ptr<FlutterPluginRegistrar> registrar;
  bool registered = false;
  std::map<std::int64_t, std::shared_ptr<QWidget>> views;
};

namespace {

thread_local std::string lastError;

// How long the engine's end waits for the saves still running: enough for a save whose keyring does not answer to
// reach its own deadline and fail, short enough that a hung disk cannot hold the host's quit for good.
constexpr std::chrono::seconds kSaveTimeout{10};

// Runs `body` with the checks every entry makes, and turns every exception into a failure with its message.
template <class Body>
int guarded(Body body) noexcept {
  try {
    require(QCoreApplication::instance() != nullptr && isMainThread(), "Called off the application's main thread");
    body();
    return 0;
  } catch (const std::exception& error) {
    lastError = error.what();
  } catch (...) {
    lastError = "Unexpected native failure";
  }
  return -1;
}

tolvo_engine& engineOf(tolvo_engine* engine) {
  require(engine != nullptr, "Missing engine");
  return *engine;
}

std::string text(const char* value) { return value ? value : ""; }

Bytes copy(const std::uint8_t* data, std::size_t size) {
  require(data != nullptr || size == 0, "Missing message bytes");
  return size == 0 ? Bytes() : Bytes(data, data + size);
}

// The view leaves whatever the host put it in, so that the host's window cannot delete it under its other owners.
void release(std::shared_ptr<QWidget> view) {
  if (!view) return;
  view->hide();
  view->setParent(nullptr);
}

}  // namespace

extern "C" {

uint32_t tolvo_pdf_abi_version(void) { return TOLVO_PDF_ABI_VERSION; }

const char* tolvo_pdf_last_error(void) { return lastError.c_str(); }

tolvo_engine* tolvo_engine_create(const tolvo_host_info* host, tolvo_host_message_fn on_message, void* host_context) {
  std::unique_ptr<tolvo_engine> engine;
  int status = guarded([&] {
    require(host != nullptr && on_message != nullptr, "Missing host information");
    // The host's thread outlasts the worker queues, whose threads end on their own as the process exits.
    tolvo_pdf::prepareSha256();
    auto created = std::make_unique<tolvo_engine>();
    created->messenger = EngineMessenger::create(
        [on_message, host_context](const std::string& channel, ByteSpan message, EngineMessenger::ReplyToken token) {
          on_message(host_context, channel.c_str(), message.data(), message.size(), token);
        });
    FlutterHostInfo info{text(host->bundle_identifier), text(host->microphone_usage_description),
                         text(host->data_directory)};
    created->registrar = std::make_unique<FlutterPluginRegistrar>(created->messenger, std::move(info),
                                                                  static_cast<QWidget*>(host->host_view));
    engine = std::move(created);
  });
  return status == 0 ? engine.release() : nullptr;
}

int tolvo_engine_register(tolvo_engine* engine) {
  return guarded([&] {
    tolvo_engine& self = engineOf(engine);
    require(!self.registered, "The plug-in is already registered");
    self.registered = true;
    TolvoPdfFlutterPlugin::registerWithRegistrar(*self.registrar);
  });
}

int tolvo_engine_send(tolvo_engine* engine, const char* channel, const uint8_t* message, size_t size,
                      tolvo_reply_fn reply, void* reply_context) {
  return guarded([&] {
    tolvo_engine& self = engineOf(engine);
    require(channel != nullptr, "Missing channel name");
    FlutterBinaryMessenger::BinaryReply answer;
    if (reply != nullptr) {
      answer = [reply, reply_context](std::optional<Bytes> bytes) {
        if (bytes && !bytes->empty()) {
          reply(reply_context, bytes->data(), bytes->size());
        } else {
          reply(reply_context, nullptr, 0);
        }
      };
    }
    self.messenger->deliver(channel, copy(message, size), std::move(answer));
  });
}

int tolvo_engine_reply(tolvo_engine* engine, uint64_t token, const uint8_t* reply, size_t size) {
  return guarded([&] {
    tolvo_engine& self = engineOf(engine);
    std::optional<Bytes> answer;
    if (size != 0) answer = copy(reply, size);
    require(self.messenger->replyFromHost(token, std::move(answer)), "No message waits for this reply");
  });
}

void* tolvo_engine_create_view(tolvo_engine* engine, const char* view_type, int64_t view_id, const uint8_t* arguments,
                               size_t size) {
  QWidget* widget = nullptr;
  guarded([&] {
    tolvo_engine& self = engineOf(engine);
    std::string type = text(view_type);
    auto factory = self.registrar->viewFactory(type);
    if (!factory) throw Error("No view factory for " + type);
    require(self.views.count(view_id) == 0, "The view identifier is in use");
    FlutterValue creation = size == 0 ? FlutterValue() : standard_codec::decode(ByteSpan(arguments, size));
    std::shared_ptr<QWidget> view = factory->create(view_id, creation);
    require(view != nullptr, "The view factory made no view");
    widget = view.get();
    self.views.emplace(view_id, std::move(view));
  });
  return widget;
}

int tolvo_engine_dispose_view(tolvo_engine* engine, int64_t view_id) {
  return guarded([&] {
    tolvo_engine& self = engineOf(engine);
    auto found = self.views.find(view_id);
    require(found != self.views.end(), "No such view");
    std::shared_ptr<QWidget> view = std::move(found->second);
    self.views.erase(found);
    release(std::move(view));
  });
}

void tolvo_engine_destroy(tolvo_engine* engine) {
  if (engine == nullptr) return;
  // Off the main thread the engine is left alone rather than torn down where its widgets may not be touched.
  guarded([&] {
    std::unique_ptr<tolvo_engine> owned(engine);
    owned->messenger->close();
    while (!owned->views.empty()) {
      auto view = std::move(owned->views.begin()->second);
      owned->views.erase(owned->views.begin());
      release(std::move(view));
    }
    // The headless editors go with the registration.
    owned->registrar.reset();
    // Every editor has gone by now, each with its last changes handed to its worker queue. The engine ends here,
    // so the main thread may wait for them: once this returns, the process may go at any moment.
    if (std::size_t unfinished = finishSaves(kSaveTimeout); unfinished != 0) {
      qCWarning(engineLog, "%zu annotation saves did not finish before the engine ended", unfinished);
    }
    owned->messenger.reset();
  });
}

}  // extern "C"
