/*
 * Records, publishes and plays the spoken notes of one document by sending asynchronous requests
 * over three channels and moving `phase_` on as the answers arrive. Recording runs from idle
 * through starting, recording, stopping and publishing back to idle; playback runs from idle
 * through loading and playing back to idle. Both begin only from idle, so one `phase_` and one
 * `request_` serve them both. Before an answer moves the phase on, it is checked against the
 * current phase and the scope or request it was sent for. `show()` derives both menu entries from
 * `phase_`, `scope_` and `editable_`, so it runs after they change.
 */
#include "host/SpokenNotes.h"

#include <QAction>

#include "core/base/Hex.h"
#include "host/WindowMessages.h"

namespace tolvo_pdf::host {

namespace {

using macos::parseJson;
using macos::writeJson;

// A spoken note is at most half an hour, and the spool's byte limit then holds it (16-bit mono at 48 kHz).
constexpr std::int64_t kLongestNoteUs = 30LL * 60 * 1'000'000;
constexpr std::int64_t kLargestNoteBytes = 134'217'728;
// Five status questions a second: the end of a note is noticed about a fifth of a second late at
// worst, plus the time the answer takes.
constexpr int kPlaybackPollMs = 200;
constexpr int kManifestVersion = 1;

// Reads a string out of an answer without throwing: a value that is no object, a missing key and a
// value of another type all give an empty string, which callers treat like an absent one.
std::string text(const Json& value, const char* key) {
  return value.is_object() && value.contains(key) && value[key].is_string() ? value[key].get<std::string>()
                                                                            : std::string();
}

// As `text` above, for whole numbers: a missing key, a string such as "12" or a fraction such as
// 1.5 gives 0. A manifest without a usable revision therefore counts as revision 0.
std::int64_t integer(const Json& value, const char* key) {
  return value.is_object() && value.contains(key) && value[key].is_number_integer() ? value[key].get<std::int64_t>()
                                                                                    : 0;
}

// The manifest that a "load" answered, or an empty one of `scope` when the scope has none yet or it cannot be read.
Json manifestFrom(const Json& loaded, const std::string& scope) {
  // The conditional yields a temporary in either case, and binding it to the reference keeps it
  // alive to the end of the function.
  const Json& metadata = loaded.is_object() && loaded.contains("metadata") ? loaded["metadata"] : Json();
  if (metadata.is_object() && metadata.contains("$hex") && metadata["$hex"].is_string()) {
    if (std::optional<Bytes> bytes = fromHex(metadata["$hex"].get<std::string>())) {
      std::optional<Json> manifest =
          parseJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      // Only an object whose `clips` is an array gets through. `publish()` appends to that array
      // and `playLast()` indexes it without looking again, so this check is what they rest on.
      if (manifest && manifest->is_object() && manifest->contains("clips") && (*manifest)["clips"].is_array()) {
        return *manifest;
      }
    }
  }
  // Revision 0 makes the first note of a scope commit as revision 1 with 0 expected.
  return Json{{"version", kManifestVersion}, {"scope", scope}, {"revision", 0}, {"clips", Json::array()}};
}

}  // namespace

// Both actions and the timer's connection live as long as this object, which is the parent of the
// actions. The last step calls `show()`, which gives the entries their first text and turns them
// off, since no document is followed yet.
SpokenNotes::SpokenNotes(QObject* parent, Channels channels, Tell tell)
    : QObject(parent),
      channels_(std::move(channels)),
      tell_(std::move(tell)),
      record_(new QAction(this)),
      play_(new QAction(this)) {
  // One entry both starts and stops. A click in any phase but recording goes to `record()`, which
  // ignores it unless the phase is idle.
  connect(record_, &QAction::triggered, this, [this] {
    if (phase_ == Phase::recording) {
      stop();
    } else {
      record();
    }
  });
  connect(play_, &QAction::triggered, this, [this] {
    if (phase_ == Phase::playing) {
      endPlayback(QStringLiteral("Stopped playing the spoken note."));
    } else {
      playLast();
    }
  });
  poll_.setInterval(kPlaybackPollMs);
  connect(&poll_, &QTimer::timeout, this, [this] { poll(); });
  show();
}

SpokenNotes::~SpokenNotes() = default;

void SpokenNotes::follow(const std::string& member, const std::string& document, bool editable) {
  // The scope is the JSON text of an array, so the quoting keeps member and document apart: member
  // "a" with document "b" gives ["a","b","spoken notes"], which no other pair can produce. An
  // empty scope stands for no document.
  const std::string scope =
      document.empty() ? std::string() : writeJson(Json::array({member, document, "spoken notes"}));
  // Taken over even when the scope stays the same, since a document may become editable or stop
  // being so while it is open.
  editable_ = editable;
  if (scope != scope_) {
    // What the last document recorded or played ends with it; a note not yet stopped is not kept.
    if (phase_ == Phase::recording || phase_ == Phase::starting) release(request_);
    if (phase_ == Phase::playing) {
      // Sent before `scope_` is replaced below, because `identity()` reads it and the playback was
      // started under the old scope.
      channels_.playback("cancel", identity(request_), {}, {});
      poll_.stop();
    }
    phase_ = Phase::idle;
    scope_ = scope;
  }
  show();
}

// The pair that store and playback requests carry. `publish()` and `play()` take its map and add
// their own entries to it.
FlutterValue SpokenNotes::identity(const std::string& requestId) const {
  return mapOf({{"requestId", FlutterValue(requestId)}, {"scope", FlutterValue(scope_)}});
}

void SpokenNotes::show() {
  const bool open = !scope_.empty();
  record_->setText(phase_ == Phase::recording ? QStringLiteral("Stop &Recording")
                                              : QStringLiteral("&Record a Spoken Note"));
  // Idle offers to record and recording offers to stop. In the other five phases a click would
  // have nothing to act on until an answer arrives or the playback ends, so the entry is off.
  record_->setEnabled(open && editable_ && (phase_ == Phase::idle || phase_ == Phase::recording));
  play_->setText(phase_ == Phase::playing ? QStringLiteral("Stop &Playing") : QStringLiteral("&Play the Spoken Note"));
  play_->setEnabled(open && (phase_ == Phase::idle || phase_ == Phase::playing));
}

// The common end of a step that was refused. The phase returns to idle before `show()`, so the
// entries are already usable again when the person reads the sentence.
void SpokenNotes::fail(const QString& sentence) {
  phase_ = Phase::idle;
  show();
  tell_(sentence, true);
}

// The microphone is asked first, as the platform asks the person; then the capture starts into a spool of its own.
void SpokenNotes::record() {
  if (scope_.empty() || phase_ != Phase::idle) return;
  // The phase leaves idle before anything is sent, which turns away a second click and
  // `playLast()` while the answer is awaited.
  phase_ = Phase::starting;
  request_ = freshRequestId();
  show();
  const std::string scope = scope_;
  channels_.capture(
      "permission", mapOf({{"requestId", FlutterValue(freshRequestId())}}),
      [this, scope](const Json& permission) {
        // The person may take long to answer the permission question, and `follow()` may have
        // moved to another document meanwhile; the recording must not start there.
        if (scope != scope_ || phase_ != Phase::starting) return;
        if (text(permission, "permission") != "granted") {
          fail(describeSpokenNoteFailure("permission", Json()));
          return;
        }
        // The capture starts under `request_`, the id that `stop()` and `release()` name later.
        // The permission question above had an id of its own.
        channels_.capture(
            "start",
            mapOf({{"requestId", FlutterValue(request_)},
                   {"scope", FlutterValue(scope_)},
                   {"maxBytes", FlutterValue(kLargestNoteBytes)},
                   {"maxDurationUs", FlutterValue(kLongestNoteUs)}}),
            [this, scope](const Json& status) {
              if (scope == scope_ && phase_ == Phase::starting) started(status);
            },
            [this, scope](const Json& answer) {
              if (scope == scope_ && phase_ == Phase::starting) fail(describeSpokenNoteFailure("start", answer));
            });
      },
      [this, scope](const Json& answer) {
        if (scope == scope_ && phase_ == Phase::starting) fail(describeSpokenNoteFailure("permission", answer));
      });
}

void SpokenNotes::started(const Json&) {
  phase_ = Phase::recording;
  show();
  tell_(QStringLiteral("Recording a spoken note. Choose Insert ▸ Stop Recording when you are done."), false);
}

void SpokenNotes::stop() {
  phase_ = Phase::stopping;
  show();
  const std::string scope = scope_;
  // Kept as a copy, because a later recording or playback may have replaced `request_` by the time
  // the answer comes.
  const std::string capture = request_;
  channels_.capture(
      "stop", mapOf({{"requestId", FlutterValue(capture)}}),
      [this, scope](const Json& receipt) {
        if (scope == scope_ && phase_ == Phase::stopping) stopped(receipt);
      },
      [this, scope, capture](const Json& answer) {
        // A capture that could not stop is let go, so that the next one may start.
        release(capture);
        // The release above comes before this check, so the recorder is freed even when another
        // document is followed by now; only the sentence depends on the scope.
        if (scope == scope_ && phase_ == Phase::stopping) fail(describeSpokenNoteFailure("stop", answer));
      });
}

// The recording is whole in its spool: it becomes the document's once the manifest lists it.
void SpokenNotes::stopped(const Json& receipt) {
  phase_ = Phase::publishing;
  show();
  const std::string scope = scope_;
  channels_.store(
      "load", identity(freshRequestId()),
      [this, scope, receipt](const Json& loaded) {
        if (scope == scope_ && phase_ == Phase::publishing) publish(manifestFrom(loaded, scope_), receipt);
      },
      [this, scope](const Json& answer) {
        if (scope == scope_ && phase_ == Phase::publishing) fail(describeSpokenNoteFailure("commit", answer));
      });
}

// Appends the recorded clip to the loaded manifest and commits clip and manifest in one request.
// With a manifest at revision 4 holding two clips, `next` has revision 5 and three clips, and
// `expectedRevision` is 4, the revision it was built on.
void SpokenNotes::publish(const Json& manifest, const Json& receipt) {
  const std::string asset = text(receipt, "assetId");
  const std::int64_t duration = integer(receipt, "durationUs");
  const std::int64_t bytes = integer(receipt, "byteLength");
  const bool interrupted =
      receipt.contains("interrupted") && receipt["interrupted"].is_boolean() && receipt["interrupted"].get<bool>();
  const std::int64_t revision = integer(manifest, "revision");
  Json next = manifest;
  next["revision"] = revision + 1;
  // The new clip goes to the end, where `playLast()` looks for the note published last.
  next["clips"].push_back({{"assetId", asset},
                           {"durationUs", duration},
                           {"byteLength", bytes},
                           {"interrupted", interrupted},
                           {"anchors", Json::array()}});
  const std::string metadata = writeJson(next);
  const std::string scope = scope_;
  FlutterValue::Map arguments = identity(freshRequestId()).map();
  arguments.emplace_back(FlutterValue("asset"), mapOf({{"id", FlutterValue(asset)},
                                                       {"durationUs", FlutterValue(duration)},
                                                       {"byteLength", FlutterValue(bytes)}}));
  arguments.emplace_back(FlutterValue("metadata"), FlutterValue::bytes(Bytes(metadata.begin(), metadata.end())));
  arguments.emplace_back(FlutterValue("expectedRevision"), FlutterValue(revision));
  channels_.store(
      "commit", FlutterValue(std::move(arguments)),
      [this, scope, duration](const Json& committed) {
        if (scope != scope_ || phase_ != Phase::publishing) return;
        // Only the boolean true counts as kept. A missing key or any other value is reported as a
        // failed commit, although the call itself was answered.
        if (!(committed.contains("committed") && committed["committed"] == Json(true))) {
          fail(describeSpokenNoteFailure("commit", Json()));
          return;
        }
        phase_ = Phase::idle;
        show();
        tell_(QStringLiteral("Recorded a spoken note of %1. Insert ▸ Play the Spoken Note plays it.")
                  .arg(describeDuration(duration)),
              false);
      },
      [this, scope](const Json& answer) {
        if (scope == scope_ && phase_ == Phase::publishing) fail(describeSpokenNoteFailure("commit", answer));
      });
}

// A capture holds the recorder until it is stopped or cancelled; cancelling a stopped one only acknowledges it.
void SpokenNotes::release(const std::string& capture) {
  // The id is empty until the first recording or playback, and then there is nothing to cancel.
  // The empty callbacks mean that the answer is not looked at.
  if (!capture.empty()) channels_.capture("cancel", mapOf({{"requestId", FlutterValue(capture)}}), {}, {});
}

void SpokenNotes::playLast() {
  if (scope_.empty() || phase_ != Phase::idle) return;
  phase_ = Phase::loading;
  show();
  const std::string scope = scope_;
  channels_.store(
      "load", identity(freshRequestId()),
      [this, scope](const Json& loaded) {
        if (scope != scope_ || phase_ != Phase::loading) return;
        const Json manifest = manifestFrom(loaded, scope_);
        // Having no clips is a normal state, so it is told as a notice and not through `fail()`.
        if (manifest["clips"].empty()) {
          phase_ = Phase::idle;
          show();
          tell_(QStringLiteral("This document has no spoken note yet: Insert ▸ Record a Spoken Note records one."),
                false);
          return;
        }
        play(manifest["clips"].back());
      },
      [this, scope](const Json& answer) {
        if (scope == scope_ && phase_ == Phase::loading) fail(describeSpokenNoteFailure("load", answer));
      });
}

// Called while the phase is still loading, which ends only when the start is answered. `clip`
// belongs to the caller's manifest, so everything needed from it is read here, before the request
// goes out; the callbacks use `durationUs_` instead.
void SpokenNotes::play(const Json& clip) {
  request_ = freshRequestId();
  durationUs_ = integer(clip, "durationUs");
  FlutterValue::Map arguments = identity(request_).map();
  arguments.emplace_back(FlutterValue("assetId"), FlutterValue(text(clip, "assetId")));
  arguments.emplace_back(FlutterValue("positionUs"), FlutterValue(std::int64_t{0}));
  const std::string scope = scope_;
  channels_.playback(
      "start", FlutterValue(std::move(arguments)),
      [this, scope](const Json&) {
        if (scope != scope_ || phase_ != Phase::loading) return;
        phase_ = Phase::playing;
        show();
        // Polling begins only once the playback has started, since `poll()` stops the timer in any
        // phase but playing.
        poll_.start();
        tell_(QStringLiteral("Playing the spoken note of %1.").arg(describeDuration(durationUs_)), false);
      },
      [this, scope](const Json& answer) {
        if (scope == scope_ && phase_ == Phase::loading) fail(describeSpokenNoteFailure("play", answer));
      });
}

// A playback that ended by itself says so in its status; it is acknowledged then, which lets the next one start.
void SpokenNotes::poll() {
  // A tick that finds no playback running switches the timer off instead of asking.
  if (phase_ != Phase::playing) {
    poll_.stop();
    return;
  }
  const std::string playback = request_;
  channels_.playback(
      "status", identity(playback),
      [this, playback](const Json& status) {
        // Several status questions may be under way at once. The first that answers "closed" ends
        // the playback, and the later ones then fail the phase check, or the id check if another
        // note is playing by then.
        if (phase_ != Phase::playing || playback != request_ || text(status, "phase") != "closed") return;
        const bool interrupted = status.contains("interrupted") && status["interrupted"] == Json(true);
        endPlayback(interrupted ? QStringLiteral("The spoken note stopped: the sound output went away.")
                                : QStringLiteral("Played the spoken note of %1.").arg(describeDuration(durationUs_)));
      },
      [this, playback](const Json&) {
        // If the status cannot be had, the playback is ended, so the entry does not stay at Stop
        // Playing.
        if (phase_ == Phase::playing && playback == request_) endPlayback(QStringLiteral("Stopped playing."));
      });
}

// Serves a click on Stop Playing as well as an end found by `poll()`. The cancel is sent in both
// cases: it stops a running playback and acknowledges a closed one.
void SpokenNotes::endPlayback(const QString& sentence) {
  poll_.stop();
  channels_.playback("cancel", identity(request_), {}, {});
  phase_ = Phase::idle;
  show();
  tell_(sentence, false);
}

}  // namespace tolvo_pdf::host
