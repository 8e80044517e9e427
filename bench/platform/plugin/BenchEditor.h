#pragma once

// The host's side of the editor benchmarks: one messenger, editors made on it, calls sent as encoded messages and
// waited for on the event loop. What the library calls on the host is answered at once; its "state" calls are
// counted, with the time each arrived. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Bytes.h"
#include "core/drawing/Mark.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/system/channel/EngineMessenger.h"
#include "platform/system/channel/FlutterChannel.h"

namespace tolvo_pdf::macos {

class TPGuardedCanvas;

namespace bench_editor {

/// An archive for "open"'s "initialSnapshot": `marks` over `pages` US Letter pages of `pdf`.
Bytes snapshotArchive(const Bytes& pdf, std::size_t pages, std::vector<drawing::Mark> marks);
/// The canvas's first sharp tiles have landed and been drawn.
bool shownSharp(TPGuardedCanvas& canvas);
/// The editor shows the opening page of a progressive opening with `marks` marks, its picture of at least as many
/// pixels as the screen shows it in.
bool openingPageShownSharp(TPDesktopEditor& editor, std::size_t marks);

class BenchHost {
 public:
  /// Editors keep their data under `dataDirectory`.
  explicit BenchHost(const std::string& dataDirectory);
  /// Releases the editors, lets their last steps run and closes the messenger.
  ~BenchHost();
  BenchHost(const BenchHost&) = delete;
  BenchHost& operator=(const BenchHost&) = delete;

  /// Sends `method` to `editor` and runs the event loop until the reply comes, calling `meanwhile` (when given)
  /// after each turn of the loop.
  FlutterReply call(const TPDesktopEditor& editor, const std::string& method, FlutterValue arguments = {},
                    const std::function<void()>& meanwhile = {});
  /// When the reply of the last `call` reached the host. The event loop may go on with what was already queued
  /// (a repaint, say) before `call` returns; a host hears the reply at this moment.
  std::chrono::steady_clock::time_point lastReplyAt() const { return lastReplyAt_; }
  /// The reply's value; an error reply ends the benchmark with its message.
  static FlutterValue value(const FlutterReply& reply, const std::string& method);

  /// A shown editor of `width` × `height` with `pdf` open from its object store, its annotations seeded from
  /// `archive` (none when it is empty: a store that holds the document's notes reopens them). The document is
  /// "document-<n>" for `documentNumber`, or for `id` when it is 0. `options` are added to "open"'s arguments,
  /// and `meanwhile` is called after each turn of the event loop while the opening runs.
  TPDesktopEditor& open(std::int64_t id, const Bytes& pdf, const Bytes& archive, int width = 800, int height = 600,
                        std::int64_t documentNumber = 0, FlutterValue::Map options = {},
                        const std::function<void(TPDesktopEditor&)>& meanwhile = {});

  /// "state" calls on the editor channels so far, and when the last of them reached the host.
  std::uint64_t stateCalls() const { return shared_->states; }
  std::chrono::steady_clock::time_point lastStateAt() const { return shared_->lastStateAt; }
  const FlutterValue& lastState() const { return shared_->lastState; }

  /// Runs the event loop until `done` holds or `limit` passes, sleeping while nothing is queued; false when it
  /// did not hold.
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  struct Shared {
    std::weak_ptr<EngineMessenger> messenger;
    std::uint64_t states = 0;
    std::chrono::steady_clock::time_point lastStateAt;
    FlutterValue lastState;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::shared_ptr<EngineMessenger> messenger_;
  std::vector<std::shared_ptr<TPDesktopEditor>> editors_;
  std::chrono::steady_clock::time_point lastReplyAt_;
};

}  // namespace bench_editor
}  // namespace tolvo_pdf::macos
