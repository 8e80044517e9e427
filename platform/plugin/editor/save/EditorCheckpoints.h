#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/archive/session/CheckpointAdmission.h"
#include "platform/plugin/editor/save/TextDraftCatalogDigestCache.h"
#include "platform/system/channel/FlutterChannel.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

/// The editor's saving state: the checkpoint admission, the one requested checkpoint that waits for the running
/// flight, the autosave timer and the sync-journal flag. Owned by the editor; main thread only, except the digest
/// cache, which only the worker queue touches (jobs hold it by shared pointer).
struct EditorCheckpoints {
  /// Receives the outcome of a checkpoint once, on the main thread: a `FlutterError` on failure.
  using Completion = std::function<void(FlutterReply)>;

  /// A requested checkpoint that arrived while another flight ran.
  struct Waiting {
    Completion completion;
    bool includeSnapshot = false;
    drawing::CheckpointAdmission::Authority authority;
  };

  /// Delay between the last change and its automatic checkpoint.
  static constexpr std::chrono::milliseconds kAutosaveDelay{350};

  drawing::CheckpointAdmission admission;
  std::optional<Waiting> waiting;
  std::unique_ptr<MainTimer> autosave;
  /// A sync-journal job is in flight.
  bool journalBusy = false;
  /// The last checkpoint of the open document failed because its notes can be stored nowhere
  /// (`AnnotationStorageLost`); any other outcome clears it.
  bool storageLost = false;
  /// The generation of the document whose close was last answered with that failure: the next close of the same
  /// document that meets it again ends the document all the same.
  std::optional<std::uint64_t> lossAnsweredFor;
  std::shared_ptr<drawing::TextDraftCatalogDigestCache> draftDigest =
      std::make_shared<drawing::TextDraftCatalogDigestCache>();

  /// Stops the autosave timer.
  void stopAutosave() noexcept;
  /// The document closed: retires the admission (its flight in flight still finishes, as not current), stops the
  /// timer and answers the waiting request "Document replaced". Never throws.
  void retire() noexcept;
  /// Answers the waiting request, if any, with `message` and forgets it. Never throws.
  void dropWaiting(const char* message) noexcept;
};

}  // namespace tolvo_pdf::macos
