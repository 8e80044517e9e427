/*
 * Holds what a plug-in registers and connects its delegates to channels. View factories are kept
 * in a list searched by type name, and other objects in a list that only keeps them alive. A
 * channel's handler refers to its delegate weakly, so the delegate's life depends on the registrar
 * and other owners, not on the messenger.
 */
#include "platform/system/channel/FlutterRegistrar.h"

#include <algorithm>

namespace tolvo_pdf::macos {

FlutterPluginRegistrar::FlutterPluginRegistrar(std::shared_ptr<FlutterBinaryMessenger> messenger, FlutterHostInfo host,
                                               QWidget* hostView)
    : messenger_(std::move(messenger)), host_(std::move(host)), view_(hostView) {
  require(messenger_ != nullptr, "Missing channel messenger");
}

// Emptied from the back one by one, because a vector does not promise the order in which it
// destroys its elements. Kept objects go before the factories, whatever order the two kinds were
// registered in.
FlutterPluginRegistrar::~FlutterPluginRegistrar() {
  while (!kept_.empty()) kept_.pop_back();
  while (!factories_.empty()) factories_.pop_back();
}

void FlutterPluginRegistrar::registerViewFactory(std::shared_ptr<FlutterPlatformViewFactory> factory,
                                                 const std::string& viewType) {
  require(factory != nullptr, "Missing view factory");
  require(viewFactory(viewType) == nullptr, "View type already registered");
  factories_.emplace_back(viewType, std::move(factory));
}

std::shared_ptr<FlutterPlatformViewFactory> FlutterPluginRegistrar::viewFactory(const std::string& viewType) const {
  auto found =
      std::find_if(factories_.begin(), factories_.end(), [&](const auto& entry) { return entry.first == viewType; });
  return found == factories_.end() ? nullptr : found->second;
}

void FlutterPluginRegistrar::addMethodCallDelegate(std::shared_ptr<FlutterPlugin> delegate,
                                                   FlutterMethodChannel& channel) {
  require(delegate != nullptr, "Missing channel delegate");
  std::weak_ptr<FlutterPlugin> weak = delegate;
  channel.setMethodCallHandler([weak](const FlutterMethodCall& call, FlutterResult result) {
    // The locked pointer keeps the delegate alive for the length of the call, even if its last
    // other owner lets go meanwhile.
    if (auto target = weak.lock()) {
      target->handleMethodCall(call, std::move(result));
    } else {
      result(FlutterMethodNotImplemented);
    }
  });
  // Without this reference, a delegate whose caller keeps none would be destroyed on return, and
  // its calls would be answered "not implemented".
  keep(std::move(delegate));
}

void FlutterPluginRegistrar::addMethodCallDelegate(std::shared_ptr<FlutterPlugin> delegate,
                                                   const std::string& channelName) {
  // This channel lives only until the function returns; the handler it installs stays with the
  // messenger under the channel's name.
  FlutterMethodChannel channel(channelName, messenger_);
  addMethodCallDelegate(std::move(delegate), channel);
}

void FlutterPluginRegistrar::keep(std::shared_ptr<void> object) {
  if (object) kept_.push_back(std::move(object));
}

}  // namespace tolvo_pdf::macos
