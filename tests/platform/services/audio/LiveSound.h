#pragma once

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/Processes.h"

namespace tolvo_pdf::macos::testing {

/// The private sound server of the test run: a null sink whose monitor is the default source.
namespace live_sound {

inline constexpr char kSink[] = "tolvo_null";
inline constexpr char kMonitor[] = "tolvo_null.monitor";
inline constexpr int kRate = 44100;

inline std::string pactl(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Child child(argv);
  return child.finish();
}

inline bool sinkLoaded() {
  return pactl({"list", "short", "sinks"}).find(std::string(kSink) + "\t") != std::string::npos;
}

/// The null sink loaded and the default for both directions, as the run began.
inline void restore() {
  if (!sinkLoaded()) pactl({"load-module", "module-null-sink", std::string("sink_name=") + kSink, "norewinds=1"});
  pactl({"suspend-sink", kSink, "0"});
  pactl({"set-default-sink", kSink});
  pactl({"set-default-source", kMonitor});
}

/// Takes the device away, as pulling a headset does.
inline void unplug() { pactl({"unload-module", "module-null-sink"}); }
/// Puts the device to sleep under its streams.
inline void suspend() { pactl({"suspend-sink", kSink, "1"}); }

}  // namespace live_sound

/// Interleaved 16-bit stereo at the sink's rate.
struct StereoSignal {
  std::vector<std::int16_t> samples;

  /// Noise, with left and right independent of each other, loud but clear of clipping.
  static StereoSignal noise(std::size_t frames, std::uint32_t seed) {
    StereoSignal signal;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(-20000, 20000);
    signal.samples.resize(frames * 2);
    for (auto& sample : signal.samples) sample = static_cast<std::int16_t>(level(random));
    return signal;
  }
  static StereoSignal fromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    StereoSignal signal;
    signal.samples.resize(bytes.size() / 4 * 2);
    for (std::size_t i = 0; i < signal.samples.size(); ++i)
      signal.samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(
          static_cast<std::uint8_t>(bytes[2 * i]) | static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    return signal;
  }
  void write(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    for (std::int16_t sample : samples) {
      auto bits = static_cast<std::uint16_t>(sample);
      out.put(static_cast<char>(bits & 0xFF)).put(static_cast<char>(bits >> 8));
    }
  }
  std::vector<std::int16_t> channel(std::size_t which) const {
    std::vector<std::int16_t> one(samples.size() / 2);
    for (std::size_t i = 0; i < one.size(); ++i) one[i] = samples[2 * i + which];
    return one;
  }
};

/// Where `clip` lies whole in `track`, each sample within `tolerance`: the sound went through without a gap, a
/// repeat or a change of channel. None when it does not.
inline std::optional<std::size_t> locate(const std::vector<std::int16_t>& clip, const std::vector<std::int16_t>& track,
                                         int tolerance) {
  constexpr std::size_t kProbe = 48;
  if (clip.size() < kProbe || track.size() < clip.size()) return std::nullopt;
  auto near = [&](std::int16_t a, std::int16_t b) { return std::abs(int{a} - int{b}) <= tolerance; };
  std::size_t probe = (clip.size() - kProbe) / 2;
  for (std::size_t start = 0; start + clip.size() <= track.size(); ++start) {
    std::size_t i = 0;
    while (i < kProbe && near(clip[probe + i], track[start + probe + i])) ++i;
    if (i < kProbe) continue;
    std::size_t k = 0;
    while (k < clip.size() && near(clip[k], track[start + k])) ++k;
    if (k == clip.size()) return start;
  }
  return std::nullopt;
}

/// Captures the null sink's monitor into a raw stereo file until stopped. The monitor carries silence while nothing
/// plays, so the capture is known to be connected once the file grows: nothing played after the constructor
/// returns is missed.
class MonitorCapture {
 public:
  static constexpr auto kGuard = std::chrono::seconds(30);

  explicit MonitorCapture(std::string path)
      : path_(std::move(path)),
        child_({"sh", "-c",
                std::string("exec parec --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 --device=") +
                    live_sound::kMonitor + " > '" + path_ + "'"}) {
    awaitCaptured([](const StereoSignal& captured) { return !captured.samples.empty(); });
  }
  /// Stops once `mono` has come out whole on both sides (or after the guard, for the caller's check to fail);
  /// what was captured.
  StereoSignal stopWhenHeard(const std::vector<std::int16_t>& mono, int tolerance) {
    awaitCaptured([&](const StereoSignal& captured) {
      return locate(mono, captured.channel(0), tolerance) && locate(mono, captured.channel(1), tolerance);
    });
    child_.kill(SIGTERM);
    return StereoSignal::fromFile(path_);
  }
  /// Stops once the capture holds a sample louder than `tolerance`, or after the guard; whether it does.
  bool stopWhenSounding(int tolerance) {
    bool sounding = awaitCaptured([&](const StereoSignal& captured) {
      return std::any_of(captured.samples.begin(), captured.samples.end(),
                         [&](std::int16_t sample) { return std::abs(int{sample}) > tolerance; });
    });
    child_.kill(SIGTERM);
    return sounding;
  }

 private:
  template <class Condition>
  bool awaitCaptured(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!condition(StereoSignal::fromFile(path_))) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  std::string path_;
  Child child_;
};

/// Plays a raw stereo file into the null sink until dropped. Once constructed, the sound is under way: it has
/// reached the sink's monitor.
class Playing {
 public:
  explicit Playing(const std::string& path)
      : child_({"paplay", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                std::string("--device=") + live_sound::kSink, path}) {
    if (!MonitorCapture(path + ".probe").stopWhenSounding(0)) throw std::runtime_error("the sound never started");
  }
  ~Playing() { child_.kill(SIGTERM); }

 private:
  Child child_;
};

}  // namespace tolvo_pdf::macos::testing
