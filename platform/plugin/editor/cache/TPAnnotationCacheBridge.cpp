/*
 * Maps two channel calls onto a table of editors keyed by negative identity. Creating adds an
 * entry; releasing asks the editor to close, and the entry goes only when that close is answered
 * without an error. Until then it keeps its slot, so a new request can still be refused as busy.
 */
#include "platform/plugin/editor/cache/TPAnnotationCacheBridge.h"

#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {

void TPAnnotationCacheBridge::registerWithRegistrar(FlutterPluginRegistrar& registrar) {
  registrar.addMethodCallDelegate(std::make_shared<TPAnnotationCacheBridge>(registrar.messenger()), kChannel);
}

TPAnnotationCacheBridge::TPAnnotationCacheBridge(std::shared_ptr<FlutterBinaryMessenger> messenger)
    : messenger_(std::move(messenger)) {}

void TPAnnotationCacheBridge::handleMethodCall(const FlutterMethodCall& call, FlutterResult result) {
  if (call.method == "create") {
    create(std::move(result));
  } else if (call.method == "release") {
    release(call.arguments, std::move(result));
  } else {
    result(FlutterMethodNotImplemented);
  }
}

void TPAnnotationCacheBridge::create(FlutterResult result) {
  if (sessions_.size() >= kMaxSessions || nextIdentity_ < kLowestIdentity) {
    result(TPError("Annotation download storage is busy"));
    return;
  }
  // The first editor gets -1 and leaves -2 for the next.
  const std::int64_t identity = nextIdentity_--;
  sessions_.emplace(identity, TPDesktopEditor::create(identity, messenger_));
  result(FlutterValue(identity));
}

void TPAnnotationCacheBridge::release(const FlutterValue& arguments, FlutterResult result) {
  const FlutterValue& id = arguments["id"];
  if (!TPInteger(id, static_cast<double>(kLowestIdentity), -1)) {
    result(TPError("Invalid annotation cache identity"));
    return;
  }
  const auto identity = static_cast<std::int64_t>(id.doubleValue());
  auto found = sessions_.find(identity);
  // An identity in range but not in the table, such as one already released, is answered as done,
  // so repeating a release does no harm.
  if (found == sessions_.end()) {
    result(FlutterValue::null());
    return;
  }
  // Keeps the editor alive through the call even if the reply arrives inside `handle` and erases
  // the table's reference.
  std::shared_ptr<TPDesktopEditor> editor = found->second;
  std::weak_ptr<bool> alive = alive_;
  // The editor's own "close" saves and retires its document; only a close that succeeded forgets it.
  editor->handle({"close", FlutterValue()}, FlutterResult([this, alive, identity, result](FlutterReply reply) {
                   if (std::holds_alternative<FlutterError>(reply)) {
                     result(std::move(reply));
                     return;
                   }
                   // The bridge may be gone when the reply comes; `this` is then left alone, but
                   // the caller still gets its answer.
                   if (!alive.expired()) sessions_.erase(identity);
                   result(FlutterValue::null());
                 }));
}

}  // namespace tolvo_pdf::macos
