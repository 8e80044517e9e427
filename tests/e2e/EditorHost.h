#pragma once

#include <cstdint>
#include <string>

#include "tests/e2e/HostProcess.h"

namespace tolvo_pdf::e2e {

/// How a document keeps its notes: in the object store, or in the sealed legacy recovery file.
enum class Mode : std::uint8_t { objects, legacy };

/// One editor method call on editor view 1, as a script line.
std::string call(const char* method, Json arguments = nullptr);

/// The sample document that the build writes.
std::string samplePdf();

/// A host on a data home with the sample open in editor view 1, in the given mode. The data home belongs to the
/// caller and outlives the host: the next host given it finds the notes this one saved.
class OpenSample {
 public:
  OpenSample(const std::string& dataHome, Mode mode);

  HostProcess& host() { return host_; }
  /// The last "state" this host reported: the open's reply, then what `waitUntil` heard.
  const Json& state() const { return state_; }

  /// A pen stroke across the middle of the view, drawn with real pointer events.
  void drawStroke();
  /// Runs the event loop until a published "state" says saved with the given strokes; false if it never does.
  bool waitUntilSaved(std::int64_t strokes);
  /// Runs the event loop until a published "state" has the given save state; false if it never does.
  bool waitUntilSaveState(const std::string& saveState);

 private:
  template <typename Predicate>
  bool waitUntil(Predicate done);

  HostProcess host_;
  Json state_;
};

}  // namespace tolvo_pdf::e2e
