#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/channel/FlutterChannel.h"

class QWidget;

namespace tolvo_pdf::macos {

/// What the host tells the library about itself.
struct FlutterHostInfo {
  /// The host application's identifier; empty when it has none.
  std::string bundleIdentifier;
  /// The usage text shown for the microphone; empty when the host declares none.
  std::string microphoneUsageDescription;
  /// The application's data directory (the stand-in for Application Support).
  std::string dataDirectory;
};

/// Makes the native views that the host embeds. Called on the main thread.
class FlutterPlatformViewFactory {
 public:
  virtual ~FlutterPlatformViewFactory() = default;
  /// Creates the view for `viewIdentifier`. The host holds the returned reference while it shows the view and lets
  /// it go when the view is disposed; other owners (work in flight) may keep the view alive longer, so the
  /// reference's deleter destroys the widget on the main thread, and no Qt parent may own it as well.
  virtual std::shared_ptr<QWidget> create(std::int64_t viewIdentifier, const FlutterValue& arguments) = 0;
};

/// An object that answers a channel's calls, kept alive by the registrar (see `addMethodCallDelegate`).
class FlutterPlugin {
 public:
  virtual ~FlutterPlugin() = default;
  /// Called on the main thread with each call of the channel it was added for.
  virtual void handleMethodCall(const FlutterMethodCall& call, FlutterResult result) = 0;
};

/// The plug-in's registrar: the messenger, the host's view and facts, and ownership of whatever the plug-in
/// registers, which lives as long as the registrar. Main thread only; destroyed there, releasing what it keeps in
/// the reverse order of registration.
class FlutterPluginRegistrar {
 public:
  FlutterPluginRegistrar(std::shared_ptr<FlutterBinaryMessenger> messenger, FlutterHostInfo host,
                         QWidget* hostView = nullptr);
  ~FlutterPluginRegistrar();
  FlutterPluginRegistrar(const FlutterPluginRegistrar&) = delete;
  FlutterPluginRegistrar& operator=(const FlutterPluginRegistrar&) = delete;

  const std::shared_ptr<FlutterBinaryMessenger>& messenger() const { return messenger_; }
  const FlutterHostInfo& host() const { return host_; }
  /// The host's own view (the Flutter view); may be null. The host keeps it alive as long as the registrar.
  QWidget* view() const { return view_; }

  /// Registers the factory of `viewType`. A view type can be registered once; a second registration throws
  /// `tolvo_pdf::Error("View type already registered")`.
  void registerViewFactory(std::shared_ptr<FlutterPlatformViewFactory> factory, const std::string& viewType);
  /// The factory registered for `viewType`, or null.
  std::shared_ptr<FlutterPlatformViewFactory> viewFactory(const std::string& viewType) const;

  /// Makes `delegate` the handler of `channel`'s calls and keeps it as long as the registrar. The channel holds
  /// the delegate weakly, so a delegate may own its channel; once the registrar has gone, calls are answered
  /// "not implemented".
  void addMethodCallDelegate(std::shared_ptr<FlutterPlugin> delegate, FlutterMethodChannel& channel);
  /// The same for the channel named `channelName` on this registrar's messenger.
  void addMethodCallDelegate(std::shared_ptr<FlutterPlugin> delegate, const std::string& channelName);

  /// Keeps `object` alive as long as the registrar (a channel's delegate, a bridge).
  void keep(std::shared_ptr<void> object);

 private:
  std::shared_ptr<FlutterBinaryMessenger> messenger_;
  FlutterHostInfo host_;
  QWidget* view_;
  std::vector<std::pair<std::string, std::shared_ptr<FlutterPlatformViewFactory>>> factories_;
  std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace tolvo_pdf::macos
