#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tests/e2e/HostProcess.h"

namespace tolvo_pdf::e2e {

/// How a document keeps its notes: in the object store, or in the sealed legacy recovery file.
enum class Mode : std::uint8_t { objects, legacy };

/// "Objects" or "Legacy": the mode in test names and traces.
const char* modeName(Mode mode);

/// A test that runs once in each mode on a data home of its own, shared by the hosts it starts one after another:
/// `INSTANTIATE_TEST_SUITE_P(Modes, Suite, eachMode(), modeParameterName)`.
class EachMode : public ::testing::TestWithParam<Mode> {
 protected:
  testing::ScratchDirectory dataHome_;
};
inline auto eachMode() { return ::testing::Values(Mode::objects, Mode::legacy); }
std::string modeParameterName(const ::testing::TestParamInfo<Mode>& info);

/// One editor method call on editor view 1, as a script line.
std::string call(const char* method, Json arguments = nullptr);

/// The sample document that the build writes.
std::string samplePdf();
/// The arguments of an "open" of the sample in legacy mode, as `OpenSample` gives them.
Json sampleOpenArguments();
/// A lined paper template, as "insertPage" takes it.
Json paper();

/// Creates editor view 1 in `host` and opens the sample in it, in the given mode (in object mode after preparing
/// its storage). Returns the reply of the open, or of the preparation when that failed. With `root`, in object mode:
/// the root that the preparation reports is kept there, and when it reports none, the document opens at the one
/// that `root` holds (as `initialObjectRoot`).
Json openSampleIn(HostProcess& host, Mode mode, Json* root = nullptr);

/// A host on a data home with the sample open in editor view 1, in the given mode. The data home belongs to the
/// caller and outlives the host: the next host given it finds the notes this one saved. `environment`
/// ("NAME=value") changes the host's environment.
class OpenSample {
 public:
  OpenSample(const testing::ScratchDirectory& dataHome, Mode mode, std::vector<std::string> environment = {});

  HostProcess& host() { return host_; }
  /// The last "state" this host reported: the open's reply, then what `waitUntil` heard.
  const Json& state() const { return state_; }

  /// A pen stroke across the middle of the view, drawn with real pointer events.
  void drawStroke();
  /// Runs the event loop until a published "state" says saved with the given strokes; false if it never does.
  bool waitUntilSaved(std::int64_t strokes);
  /// Runs the event loop until a published "state" says saved at the given catalog revision or a later one.
  bool waitUntilSavedAt(std::uint64_t revision);
  /// Runs the event loop until a published "state" has the given save state; false if it never does.
  bool waitUntilSaveState(const std::string& saveState);
  /// Runs the event loop past the autosave delay, then until the latest published "state" is saved with a text
  /// edit still open; false if it never is. The latest state only: an earlier one may say saved from before the
  /// typing.
  bool waitUntilSavedWhileEditing();
  /// Calls an editor method and keeps the state it answers; false when it answers anything else.
  bool answersState(const char* method, Json arguments = nullptr);
  /// Runs the event loop until a published "state" satisfies `done`; false if none does in time. The first wait
  /// of a host also hears what it published before.
  bool waitUntil(const std::function<bool(const Json&)>& done);

 private:
  HostProcess host_;
  Json state_;
};

}  // namespace tolvo_pdf::e2e
