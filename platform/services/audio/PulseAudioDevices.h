#pragma once

#include "platform/services/audio/AudioDevices.h"

namespace tolvo_pdf::macos {

/// The audio devices of the sound server (PulseAudio, or PipeWire's PulseAudio service), through libpulse's
/// asynchronous API on a threaded main loop of each stream's own. The server is never spawned. Streams stay on
/// the device they started on; a stream or server failure, a device suspended under a stream, or a new default
/// device, is a configuration change.
///
/// Capture takes 32-bit floats at the source's own rate and channels in small fragments and hands on about
/// 100 ms at a time, paced by the loop's own timer, from a bounded backlog; an overflowing backlog is a
/// configuration change. Playback starts corked with no pre-buffering, so that even a 10 ms block plays, and
/// counts a block as played once the stream's clock, held to the frames written, has passed its end.
std::shared_ptr<AudioDevices> makePulseAudioDevices();

}  // namespace tolvo_pdf::macos
