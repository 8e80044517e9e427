#include "platform/plugin/TolvoPdfFlutterPlugin.h"

#include "platform/plugin/editor/TPDesktopFactory.h"
#include "platform/plugin/editor/cache/TPAnnotationCacheBridge.h"
#include "platform/plugin/editor/open/EditorDataDirectory.h"
#include "platform/plugin/ocr/TPOcrBridge.h"
#include "platform/services/audio/TPAudioBridge.h"
#include "platform/services/audio/TPAudioPlaybackBridge.h"
#include "platform/services/audio/TPAudioStoreBridge.h"
#include "platform/services/cache/TPSourceCacheBridge.h"
#include "platform/services/keys/TPArchiveCrypto.h"

namespace tolvo_pdf::macos {

namespace {

constexpr char kAvailabilityChannel[] = "tolvo_pdf/availability";

void registerAvailability(FlutterPluginRegistrar& registrar) {
  FlutterMethodChannel channel(kAvailabilityChannel, registrar.messenger());
  channel.setMethodCallHandler(handleAvailability);
}

void registerEditorFactory(FlutterPluginRegistrar& registrar) {
  auto factory = std::make_shared<TPDesktopFactory>();
  factory->setMessenger(registrar.messenger());
  factory->setFlutterView(registrar.view());
  registrar.registerViewFactory(std::move(factory), kEditorViewType);
}

}  // namespace

void handleAvailability(const FlutterMethodCall& call, const FlutterResult& result) {
  if (call.method == "isAvailable") {
    result(FlutterValue(true));
  } else {
    result(FlutterMethodNotImplemented);
  }
}

// The order is fixed: `TPAnnotationCacheBridge`, `TPOcrBridge` and `TPSourceCacheBridge`; the audio bridges
// `TPAudioBridge`, `TPAudioStoreBridge` and `TPAudioPlaybackBridge`; a `TPDesktopFactory` with the registrar's
// messenger and view, registered for the view type "tolvo_pdf/editor"; and the availability channel last, so that
// the host hears "available" only once everything else is in place.
void TolvoPdfFlutterPlugin::registerWithRegistrar(FlutterPluginRegistrar& registrar) {
  // The keychain items of every sealed file are named after the host; fixed before any key can be asked for.
  TPArchiveCrypto::adoptBundleIdentifier(registrar.host().bundleIdentifier);
  // Editors keep their recovery folder under the host's data directory; known before any editor exists.
  adoptEditorDataDirectory(registrar.host().dataDirectory);
  TPAnnotationCacheBridge::registerWithRegistrar(registrar);
  TPOcrBridge::registerWithRegistrar(registrar);
  TPSourceCacheBridge::registerWithRegistrar(registrar);
  TPAudioBridge::registerWithRegistrar(registrar);
  TPAudioStoreBridge::registerWithRegistrar(registrar);
  TPAudioPlaybackBridge::registerWithRegistrar(registrar);
  registerEditorFactory(registrar);
  registerAvailability(registrar);
}

}  // namespace tolvo_pdf::macos
