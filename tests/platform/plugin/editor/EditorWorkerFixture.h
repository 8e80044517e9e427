/*
 * Gives worker tests a real serial queue and ways to stop it at a chosen point. A test queues a
 * QueueHold first, sends its work behind it, changes the shared moment or the document, then
 * releases the hold and awaits the reply. Code under test sees the moment through the closure from
 * probe(), so changes made by the test show up at its next call.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/plugin/editor/document/EditorDocument.h"
#include "platform/plugin/editor/save/EditorMoment.h"
#include "platform/system/channel/FlutterChannel.h"
#include "platform/system/dispatch/Dispatch.h"
#include "tests/platform/plugin/PendingReply.h"
#include "tests/platform/services/support/TempDirectory.h"

namespace tolvo_pdf::macos::testing {

/// Holds a serial queue inside one job until released, so that a test can act while work waits behind it.
class QueueHold {
 public:
  // The job keeps its own reference to the state, so the state outlives a hold destroyed before
  // the job wakes. The predicate also covers a release that comes before the job starts: the wait
  // then returns at once.
  explicit QueueHold(SerialQueue& queue) : state_(std::make_shared<State>()) {
    queue.async([state = state_] {
      std::unique_lock lock(state->mutex);
      state->changed.wait(lock, [&] { return state->released; });
    });
  }
  // A test that leaves early on a failed ASSERT still lets the queue go on.
  ~QueueHold() { release(); }
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

/// An application, a worker queue, a recovery directory and an editor moment that the test moves by hand.
class EditorWorkerFixture : public ::testing::Test {
 protected:
  EditorWorkerFixture() {
    moment_->alive = true;
    moment_->generation = 3;
    moment_->textPolicyEpoch = 5;
    moment_->accessEpoch = 1;
    document_.member = "member-a";
    document_.ocrDocument = "document-a";
    document_.hash = std::string(64, 'c');
    document_.context = "identity:member-a:document-a";
    document_.archiveURL = directory_ / (std::string(64, 'e') + ".sealed");
    document_.journalURL = directory_ / (std::string(64, 'e') + ".sync");
  }

  // Copies the moment at each call and shares its ownership, so a probe stays usable after the
  // fixture's own pointer is gone.
  EditorProbe probe() const {
    return [moment = moment_] { return *moment; };
  }

  FlutterReply await(const PendingReply& pending) { return awaitReply(pending); }

  static std::string describe(const FlutterReply& reply) {
    if (const auto* error = std::get_if<FlutterError>(&reply)) return error->code + ": " + error->message;
    if (std::holds_alternative<FlutterMethodNotImplementedTag>(reply)) return "not implemented";
    std::ostringstream out;
    out << std::get<FlutterValue>(reply);
    return out.str();
  }

  // QCoreApplication keeps referring to argc and argv, so they are declared before it and
  // destroyed after it.
  int argc_ = 1;
  char arg0_[8] = "test";
  char* argv_[1] = {arg0_};
  QCoreApplication application_{argc_, argv_};
  TempDirectory directory_;
  std::shared_ptr<EditorMoment> moment_ = std::make_shared<EditorMoment>();
  EditorDocument document_;
  std::shared_ptr<SerialQueue> worker_ = SerialQueue::create("tolvopdf.flutter.desktop");
};

}  // namespace tolvo_pdf::macos::testing
