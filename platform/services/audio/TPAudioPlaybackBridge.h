#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/services/audio/TPAudioPlayer.h"
#include "platform/system/channel/FlutterRegistrar.h"

namespace tolvo_pdf::macos {

/// The native end of "tolvo_pdf/audio-playback", through which the host plays published audio notes: "start" at
/// a position, "status", "pause", "resume", "seek" and "cancel" of one playback at a time. A playback that ended
/// by itself stays until a "cancel" acknowledges it; only then is a new "start" accepted.
///
/// All state is the main thread's, and every call is answered exactly once, there. Errors of the player never
/// reach the host: it sees "playback_invalid", "playback_busy", "playback_retired", "playback_unavailable" or
/// "playback_cleanup".
class TPAudioPlaybackBridge final : public FlutterPlugin, public std::enable_shared_from_this<TPAudioPlaybackBridge> {
 public:
  static constexpr char kChannel[] = "tolvo_pdf/audio-playback";
  static constexpr char kProviderId[] = "apple.macos.encrypted-playback";
  static constexpr char kErrorMessage[] = "Local audio playback is unavailable.";
  static constexpr char kSessionChanged[] = "Audio session changed.";
  static constexpr char kInvalid[] = "playback_invalid";
  static constexpr char kBusy[] = "playback_busy";
  static constexpr char kRetired[] = "playback_retired";
  static constexpr char kUnavailable[] = "playback_unavailable";
  static constexpr char kCleanup[] = "playback_cleanup";
  static constexpr std::int64_t kLatestStartUs = 7199999999;

  using StartCompletion = TPAudioPlayer::StartCompletion;
  /// How the bridge starts a player: the audio directory, the clip, the start position, the predicate and the
  /// completion; returns the player, or null when it refused at once.
  using StartPlaying = std::function<std::shared_ptr<TPAudioPlayback>(
      std::string root, TPAudioIdentity identity, std::int64_t positionUs, std::function<bool()> isCurrent,
      StartCompletion completion)>;

  static void registerWithRegistrar(FlutterPluginRegistrar& registrar);
  static std::shared_ptr<TPAudioPlaybackBridge> create(std::string dataDirectory);
  ~TPAudioPlaybackBridge() override;

  void handleMethodCall(const FlutterMethodCall& call, FlutterResult result) override;

  static FlutterError failure(const char* code);

 private:
  struct Lease;
  explicit TPAudioPlaybackBridge(std::string dataDirectory);

  void start(const FlutterValue& arguments, const TPAudioIdentity& request, FlutterResult result);
  static void started(TPAudioPlaybackBridge* bridge, const std::shared_ptr<Lease>& lease,
                      Result<std::shared_ptr<TPAudioPlayback>> player, FlutterResult result);
  void cancel(const std::shared_ptr<Lease>& lease, const std::string& id, FlutterResult result);
  void seek(const std::shared_ptr<Lease>& lease, const FlutterValue& arguments, FlutterResult result);

  std::string dataDirectory_;
  StartPlaying startPlaying_;
  std::shared_ptr<Lease> active_;  // main thread only
};

}  // namespace tolvo_pdf::macos
