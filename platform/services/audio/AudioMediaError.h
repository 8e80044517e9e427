#pragma once

#include <cstdint>
#include <string_view>

#include "platform/services/ServiceError.h"

namespace tolvo_pdf::macos {

/// The one error domain of the audio media: spools, their verification, the recorder, the reader and the player.
inline constexpr std::string_view kAudioMediaErrorDomain = "TolvoPDFAudioMedia";
inline constexpr std::string_view kAudioMediaErrorDescription = "Private audio media is unavailable.";

enum class AudioMediaCode : std::int64_t {
  invalid = 1,       ///< an invalid argument or call: identity, limits, root path, append after failure or finish
  fileSystem = 3,    ///< a file-system call failed, or a private file or directory check did
  busy = 4,          ///< another holder, or a recording or playback that is reserved, no longer current or not ready
  invalidMedia = 5,  ///< media invalid, damaged or empty
  quota = 6,         ///< the media directory is full
  interrupted = 7,   ///< a playback was interrupted
};

ServiceError audioMediaFailure(AudioMediaCode code);

}  // namespace tolvo_pdf::macos
