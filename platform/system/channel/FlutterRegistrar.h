#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/channel/FlutterChannel.h"

class QWidget;

namespace tolvo_pdf::macos {

/// What the host tells the library about itself.
struct FlutterHostInfo {
  std::string bundleIdentifier;
  /// The usage text shown for the microphone; empty when the host declares none.
  std::string microphoneUsageDescription;
  /// The application's data directory (the stand-in for Application Support).
  std::string dataDirectory;
};

/// Makes the native views that the host embeds.
class FlutterPlatformViewFactory {
 public:
  virtual ~FlutterPlatformViewFactory() = default;
  /// Creates the view for `viewIdentifier`; the host owns the widget from then on.
  virtual QWidget* create(std::int64_t viewIdentifier, const FlutterValue& arguments) = 0;
};

/// The plug-in's registrar: the messenger, the host's view and facts, and ownership of whatever the plug-in
/// registers, which lives as long as the registrar.
class FlutterPluginRegistrar {
 public:
  FlutterPluginRegistrar(std::shared_ptr<FlutterBinaryMessenger> messenger, FlutterHostInfo host,
                         QWidget* hostView = nullptr);
  ~FlutterPluginRegistrar();

  const std::shared_ptr<FlutterBinaryMessenger>& messenger() const { return messenger_; }
  const FlutterHostInfo& host() const { return host_; }
  /// The host's own view (the Flutter view); may be null.
  QWidget* view() const { return view_; }

  void registerViewFactory(std::shared_ptr<FlutterPlatformViewFactory> factory, const std::string& viewType);
  /// The factory registered for `viewType`, or null.
  std::shared_ptr<FlutterPlatformViewFactory> viewFactory(const std::string& viewType) const;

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
