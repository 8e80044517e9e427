#pragma once

#include "platform/system/channel/FlutterRegistrar.h"

namespace tolvo_pdf::macos {

/// The plug-in's front door. It holds nothing itself: the registrar and its messenger keep whatever the
/// registration creates, for as long as the host keeps the registrar.
class TolvoPdfFlutterPlugin {
 public:
  TolvoPdfFlutterPlugin() = delete;

  /// Registers every channel and view factory of the plug-in, in a fixed order, and opens the availability
  /// channel last. Called once by the host, on the main thread.
  static void registerWithRegistrar(FlutterPluginRegistrar& registrar);
};

/// The handler of "tolvo_pdf/availability": "isAvailable" is answered true, every other method "not implemented".
/// Arguments are never read.
void handleAvailability(const FlutterMethodCall& call, const FlutterResult& result);

}  // namespace tolvo_pdf::macos
