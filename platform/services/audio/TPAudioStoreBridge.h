#pragma once

#include <memory>
#include <string>

#include "platform/services/audio/TPAudioStorage.h"
#include "platform/system/channel/FlutterRegistrar.h"

namespace tolvo_pdf::macos {

/// The native end of "tolvo_pdf/audio-store", through which the host reads and publishes the audio manifest of a
/// scope: "load" answers the stored manifest once every listed recording verified, "commit" stores a new one
/// under an expected revision, "drain" waits for the operation in flight, "capabilities" tells the limits.
///
/// One load or commit runs at a time in the process, on the serial queue "TolvoPDF.audio-publication", with a
/// storage of its own for each request; a second one is refused, not queued. The request state is the main
/// thread's, and every call is answered exactly once, there. The store's errors never reach the host: it sees
/// "audio_store_invalid", "audio_store_busy" or "audio_store_unavailable", with one message.
class TPAudioStoreBridge final : public FlutterPlugin, public std::enable_shared_from_this<TPAudioStoreBridge> {
 public:
  static constexpr char kChannel[] = "tolvo_pdf/audio-store";
  static constexpr char kProviderId[] = "apple.macos.encrypted-audio";
  static constexpr char kErrorMessage[] = "Local audio storage is unavailable. Existing recordings were preserved.";
  static constexpr char kInvalid[] = "audio_store_invalid";
  static constexpr char kBusy[] = "audio_store_busy";
  static constexpr char kUnavailable[] = "audio_store_unavailable";

  /// Creates the one bridge of the registration over the host's data directory, the channel, and makes the bridge
  /// its delegate. Main thread.
  static void registerWithRegistrar(FlutterPluginRegistrar& registrar);
  static std::shared_ptr<TPAudioStoreBridge> create(std::string dataDirectory);

  void handleMethodCall(const FlutterMethodCall& call, FlutterResult result) override;

  static FlutterError failure(const char* code);

 private:
  struct Request;
  explicit TPAudioStoreBridge(std::string dataDirectory) : dataDirectory_(std::move(dataDirectory)) {}
  void run(Request request, FlutterResult result);

  std::string dataDirectory_;
};

}  // namespace tolvo_pdf::macos
