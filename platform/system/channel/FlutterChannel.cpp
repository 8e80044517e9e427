/*
 * Turns method calls and their answers into bytes and back, over a binary messenger. An incoming
 * message is decoded, handed to the channel's handler with a one-shot result, and the answer given
 * to that result is encoded into the messenger's reply. An outgoing call takes the opposite path,
 * and its callback gets the decoded answer. Standard exceptions from decoding a message or from
 * encoding or decoding an answer become error answers, so the waiting side hears of them.
 */
#include "platform/system/channel/FlutterChannel.h"

#include <atomic>
#include <exception>

#include "platform/system/channel/ChannelError.h"
#include "platform/system/channel/StandardCodec.h"
#include "platform/system/dispatch/Dispatch.h"
#include "platform/system/dispatch/RunJob.h"

namespace tolvo_pdf::macos {

namespace {

constexpr std::string_view kReplyLabel = "a channel reply";

using Deliver = std::function<void(FlutterReply)>;

void deliverOnMain(Deliver deliver, FlutterReply reply) {
  if (!deliver) return;
  Job job = [deliver = std::move(deliver), reply = std::move(reply)]() mutable { deliver(std::move(reply)); };
  if (isMainThread()) {
    runAndDestroy(job, kReplyLabel);
  } else {
    dispatchMain(std::move(job));
  }
}

// The bytes that answer a reply; a value that cannot be encoded is answered as a malformed message, so the caller
// still hears back.
std::optional<Bytes> encodeAnswer(const FlutterReply& reply) {
  try {
    return standard_codec::encodeReply(reply);
  } catch (const std::exception& error) {
    return standard_codec::encodeError({kMalformedMessageCode, error.what(), {}});
  }
}

FlutterReply decodeAnswer(std::optional<Bytes> reply) {
  try {
    if (!reply) return standard_codec::decodeReply(std::nullopt);
    return standard_codec::decodeReply(ByteSpan(*reply));
  } catch (const std::exception& error) {
    return FlutterError{kMalformedMessageCode, error.what(), {}};
  }
}

}  // namespace

// One state is shared by all copies of a result, so its destructor runs when the last copy goes,
// and that is how an abandoned call is noticed.
struct FlutterResult::State {
  explicit State(Deliver deliver) : deliver(std::move(deliver)) {}
  ~State() {
    // The last copy went away: whoever held it can no longer answer.
    if (!answered.load(std::memory_order_acquire)) {
      deliverOnMain(std::move(deliver), FlutterError{kReplyDroppedCode, "The call was dropped unanswered", {}});
    }
  }

  std::atomic<bool> answered{false};
  // Touched only by the one thread that wins `answered`, or by the destructor.
  Deliver deliver;
};

FlutterResult::FlutterResult(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

void FlutterResult::operator()(FlutterValue value) const { answer(std::move(value)); }
void FlutterResult::operator()(FlutterError error) const { answer(std::move(error)); }
void FlutterResult::operator()(FlutterMethodNotImplementedTag tag) const { answer(tag); }

void FlutterResult::answer(FlutterReply reply) const {
  // The exchange picks a single winner: of two threads answering together, one reads false and
  // goes on, the other reads true and returns. Only the winner may move `deliver` out, which is
  // why that field needs no lock.
  if (!state_ || state_->answered.exchange(true, std::memory_order_acq_rel)) return;
  deliverOnMain(std::move(state_->deliver), std::move(reply));
}

// True only for the moment of the test, since another copy may answer right after it; `answer`
// decides for itself.
FlutterResult::operator bool() const { return state_ && !answered(); }

bool FlutterResult::answered() const { return state_ && state_->answered.load(std::memory_order_acquire); }

FlutterMethodChannel::FlutterMethodChannel(std::string name, std::shared_ptr<FlutterBinaryMessenger> messenger)
    : name_(std::move(name)), messenger_(std::move(messenger)) {
  // Tests the member, because the parameter has already been moved from.
  require(messenger_ != nullptr, "Missing channel messenger");
}

void FlutterMethodChannel::setMethodCallHandler(Handler handler) {
  if (!handler) {
    messenger_->setMessageHandler(name_, {});
    return;
  }
  // The lambda captures the handler but not the channel, so the installed handler goes on working
  // after this channel object is destroyed.
  messenger_->setMessageHandler(
      name_, [handler = std::move(handler)](ByteSpan message, FlutterBinaryMessenger::BinaryReply reply) {
        FlutterMethodCall call;
        try {
          call = standard_codec::decodeMethodCall(message);
        } catch (const std::exception& error) {
          reply(standard_codec::encodeError({kMalformedMessageCode, error.what(), {}}));
          return;
        }
        // Made only after decoding has succeeded, since the failure path above still needs `reply`
        // itself.
        FlutterResult result([reply = std::move(reply)](FlutterReply answer) { reply(encodeAnswer(answer)); });
        try {
          // The handler gets a copy, and this one stays for the catch blocks. A handler that keeps
          // its copy and returns leaves the call open until that copy answers or goes away.
          handler(call, result);
        } catch (const std::exception& error) {
          result(TPError(error.what()));
        } catch (...) {
          result(TPError("Unexpected native failure"));
        }
      });
}

void FlutterMethodChannel::invokeMethod(const std::string& method, FlutterValue arguments,
                                        std::function<void(FlutterReply)> callback) {
  // Encoded before anything is sent, so arguments that cannot be encoded throw with no message on
  // its way.
  Bytes message = standard_codec::encodeMethodCall({method, std::move(arguments)});
  FlutterBinaryMessenger::BinaryReply reply;
  if (callback) {
    reply = [callback = std::move(callback)](std::optional<Bytes> bytes) { callback(decodeAnswer(std::move(bytes))); };
  }
  messenger_->send(name_, std::move(message), std::move(reply));
}

}  // namespace tolvo_pdf::macos
