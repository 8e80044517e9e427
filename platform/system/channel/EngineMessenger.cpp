/*
 * Carries encoded messages between the host and the library's handlers, with the main thread as
 * the meeting point. Outgoing messages wait in a table under a token until the host answers;
 * incoming ones are queued, matched to a handler by channel name, and given a reply that can fire
 * once. The handler table is guarded by the mutex because handlers may be installed from other
 * threads, while the table of waiting replies has no lock and relies on main-thread use. Queued
 * work holds the messenger weakly and looks at the closed flag again when it runs, so closing also
 * stops what is already in the queue.
 */
#include "platform/system/channel/EngineMessenger.h"

#include "platform/system/dispatch/Dispatch.h"
#include "platform/system/dispatch/RunJob.h"

namespace tolvo_pdf::macos {

namespace {

constexpr std::string_view kMessengerLabel = "the channel messenger";

// On the main thread the job runs before this returns, so it can overtake jobs that other threads
// queued earlier.
void onMain(Job job) {
  if (isMainThread()) {
    runAndDestroy(job, kMessengerLabel);
  } else {
    dispatchMain(std::move(job));
  }
}

}  // namespace

std::shared_ptr<EngineMessenger> EngineMessenger::create(HostSink sink) {
  require(static_cast<bool>(sink), "Missing host message sink");
  return std::shared_ptr<EngineMessenger>(new EngineMessenger(std::move(sink)));
}

void EngineMessenger::send(const std::string& channel, Bytes message, BinaryReply reply) {
  std::weak_ptr<EngineMessenger> weak = weak_from_this();
  onMain([weak, channel, message = std::move(message), reply = std::move(reply)]() mutable {
    if (auto self = weak.lock()) self->sendOnMain(channel, message, std::move(reply));
  });
}

void EngineMessenger::sendOnMain(const std::string& channel, const Bytes& message, BinaryReply reply) {
  if (closed()) return;
  ReplyToken token = nextToken_++;
  // Stored before the sink runs, because the sink may call `replyFromHost` for this token before
  // it returns. An empty reply is stored too, so its token still counts as waiting.
  waiting_.emplace(token, std::move(reply));
  sink_(channel, message, token);
}

bool EngineMessenger::replyFromHost(ReplyToken token, std::optional<Bytes> reply) {
  auto found = waiting_.find(token);
  if (found == waiting_.end()) return false;
  // Taken out of the table before it is called: the reply may itself send or close, which changes
  // the table, and a second answer to the same token then finds nothing and returns false.
  BinaryReply waiting = std::move(found->second);
  waiting_.erase(found);
  if (waiting && !closed()) {
    Job job = [&] { waiting(std::move(reply)); };
    runGuarded(job, kMessengerLabel);
  }
  return true;
}

void EngineMessenger::setMessageHandler(const std::string& channel, BinaryHandler handler) {
  std::shared_ptr<const BinaryHandler> removed;
  std::lock_guard lock(mutex_);
  auto& slot = handlers_[channel];
  removed = std::move(slot);  // released after the lock, in case it holds the last reference to its owner
  // `close` sets the flag before it takes the mutex, so a handler installed here is either swept
  // up by `close` or refused by this test. The slot made by the lookup above is erased when
  // nothing goes into it.
  if (handler && !closed()) {
    slot = std::make_shared<const BinaryHandler>(std::move(handler));
  } else {
    handlers_.erase(channel);
  }
}

void EngineMessenger::deliver(std::string channel, Bytes message, BinaryReply reply) {
  std::weak_ptr<EngineMessenger> weak = weak_from_this();
  // Queued even when called on the main thread, so the handler does not run inside the host's
  // call.
  dispatchMain([weak, channel = std::move(channel), message = std::move(message), reply = std::move(reply)]() mutable {
    auto self = weak.lock();
    if (self && !self->closed()) self->deliverOnMain(channel, message, self->toHost(std::move(reply)));
  });
}

void EngineMessenger::deliverOnMain(const std::string& channel, const Bytes& message, BinaryReply reply) {
  std::shared_ptr<const BinaryHandler> handler;
  {
    // Only the lookup is locked. The handler runs on its own reference after the lock is gone, so
    // it can call `setMessageHandler` without blocking on the mutex.
    std::lock_guard lock(mutex_);
    if (auto found = handlers_.find(channel); found != handlers_.end()) handler = found->second;
  }
  if (!handler) {
    reply(std::nullopt);
    return;
  }
  Job job = [&] { (*handler)(message, std::move(reply)); };
  runGuarded(job, kMessengerLabel);
}

// Whatever thread answers, and however often, the host hears once, on the main thread, while the messenger is open.
FlutterBinaryMessenger::BinaryReply EngineMessenger::toHost(BinaryReply reply) {
  auto once = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<EngineMessenger> weak = weak_from_this();
  auto shared = std::make_shared<BinaryReply>(std::move(reply));
  return [weak, once, shared](std::optional<Bytes> answer) {
    if (once->exchange(true)) return;
    onMain([weak, shared, answer = std::move(answer)]() mutable {
      auto self = weak.lock();
      if (self && !self->closed() && *shared) (*shared)(std::move(answer));
    });
  };
}

void EngineMessenger::close() {
  if (closed_.exchange(true)) return;
  std::map<std::string, std::shared_ptr<const BinaryHandler>> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers.swap(handlers_);
  }
  std::map<ReplyToken, BinaryReply> waiting;
  waiting.swap(waiting_);
  // Released here, outside the lock: what they hold may send or install handlers as it goes, which `closed_` stops.
}

}  // namespace tolvo_pdf::macos
