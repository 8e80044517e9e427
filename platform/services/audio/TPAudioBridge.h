#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/services/audio/TPAudioRecorder.h"
#include "platform/system/channel/FlutterRegistrar.h"

namespace tolvo_pdf::macos {

/// The native end of "tolvo_pdf/audio", through which the host records spoken notes: "capabilities",
/// "permission", and "start", "status", "stop" and "cancel" of one capture at a time into an encrypted spool.
/// "stop" answers a receipt that names the recorded asset (the start's request id); the audio store publishes it
/// by that id. A capture that ended by itself (an interruption) still waits for its "stop" or "cancel" before the
/// next "start" is accepted; "cancel" with the capture's id always frees the channel.
///
/// All state is the main thread's, and every call is answered exactly once, there. Errors of the recorder never
/// reach the host: it sees "audio_invalid", "audio_busy", "audio_retired", "audio_cleanup" or
/// "audio_unavailable", with one message.
class TPAudioBridge final : public FlutterPlugin, public std::enable_shared_from_this<TPAudioBridge> {
 public:
  static constexpr char kChannel[] = "tolvo_pdf/audio";
  static constexpr char kProviderId[] = "apple.macos.pcm16";
  static constexpr char kErrorMessage[] = "Local audio recording is unavailable.";
  static constexpr char kSessionChanged[] = "Audio session changed.";
  static constexpr char kInvalid[] = "audio_invalid";
  static constexpr char kBusy[] = "audio_busy";
  static constexpr char kRetired[] = "audio_retired";
  static constexpr char kCleanup[] = "audio_cleanup";
  static constexpr char kUnavailable[] = "audio_unavailable";

  /// How the bridge starts a recording (the recorder, unless a test passes another).
  using StartRecording = std::function<void(std::string root, TPAudioIdentity identity, std::int64_t maximumBytes,
                                            std::int64_t maximumMicroseconds, std::function<bool()> isCurrent,
                                            TPAudioRecorder::Completion completion)>;

  /// Creates the one bridge of the registration with the host's data directory and microphone usage text, the
  /// channel, and makes the bridge its delegate. Main thread.
  static void registerWithRegistrar(FlutterPluginRegistrar& registrar);
  static std::shared_ptr<TPAudioBridge> create(std::string dataDirectory, std::string usageDescription);
  ~TPAudioBridge() override;

  void handleMethodCall(const FlutterMethodCall& call, FlutterResult result) override;

  /// The channel error for `code`.
  static FlutterError failure(const char* code);
  /// The media root: "TolvoPDF/audio/media" in the data directory.
  Result<std::string> root() const;

 private:
  struct Lease;
  TPAudioBridge(std::string dataDirectory, std::string usageDescription);

  void permission(const std::string& id, FlutterResult result);
  void start(const FlutterValue& arguments, const std::string& id, FlutterResult result);
  /// The start completion; `bridge` is null once the bridge has gone.
  static void started(TPAudioBridge* bridge, const std::shared_ptr<Lease>& lease,
                      Result<std::shared_ptr<TPAudioRecording>> recording, FlutterResult result);
  void stop(const std::shared_ptr<Lease>& lease, FlutterResult result);
  void cancel(const std::shared_ptr<Lease>& lease, FlutterResult result);

  std::string dataDirectory_;
  std::string usageDescription_;
  StartRecording startRecording_;
  std::shared_ptr<Lease> active_;  // main thread only
};

}  // namespace tolvo_pdf::macos
