#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {

/// A method call: the method name and one argument value (absent when none was given).
struct FlutterMethodCall {
  std::string method;
  FlutterValue arguments;
};

/// A channel error: code, message and details (absent details are sent as null).
struct FlutterError {
  std::string code;
  std::string message;
  FlutterValue details;
};

/// The answer "not implemented".
struct FlutterMethodNotImplementedTag {};
inline constexpr FlutterMethodNotImplementedTag FlutterMethodNotImplemented{};

using FlutterReply = std::variant<FlutterValue, FlutterError, FlutterMethodNotImplementedTag>;

/// The error code of a call whose every reply went away unanswered.
inline constexpr char kReplyDroppedCode[] = "reply_dropped";
/// The error code of a message that could not be decoded, or of a reply that could not be encoded.
inline constexpr char kMalformedMessageCode[] = "malformed_message";

/// The reply of one method call. Copies share one answer: the first call answers, later ones are ignored, from
/// whichever threads they come. The answer is delivered on the main thread: at once when given there, else through
/// the main queue. If every copy goes away unanswered, the call is answered with the error "reply_dropped", so that
/// no caller waits for ever. A default-constructed result holds no call and ignores every answer.
class FlutterResult {
 public:
  FlutterResult() = default;
  /// `deliver` runs once, on the main thread; an exception from it is logged and goes no further.
  explicit FlutterResult(std::function<void(FlutterReply)> deliver);

  void operator()(FlutterValue value) const;
  void operator()(FlutterError error) const;
  void operator()(FlutterMethodNotImplementedTag) const;
  /// Any of the three, as one value. (A template, so that `result(1)` picks the value overload.)
  template <std::same_as<FlutterReply> Reply>
  void operator()(Reply reply) const {
    answer(std::move(reply));
  }

  /// True when this holds a call that can still be answered.
  explicit operator bool() const;
  bool answered() const;

 private:
  void answer(FlutterReply reply) const;

  struct State;
  std::shared_ptr<State> state_;
};

/// Carries encoded messages between the library and the host, by channel name. Handlers run on the main thread,
/// one message at a time. Both members may be called from any thread.
class FlutterBinaryMessenger {
 public:
  /// The reply to a message: its bytes, or nothing when no handler answered ("not implemented"). Called at most
  /// once; the messenger delivers it on the main thread whichever thread calls it.
  using BinaryReply = std::function<void(std::optional<Bytes>)>;
  using BinaryHandler = std::function<void(ByteSpan message, BinaryReply reply)>;

  virtual ~FlutterBinaryMessenger() = default;
  /// Sends a message to the other side's handler of `channel`. `reply` (optional) runs on the main thread; it
  /// never runs once the messenger has closed.
  virtual void send(const std::string& channel, Bytes message, BinaryReply reply = {}) = 0;
  /// Installs this side's handler of `channel`, replacing any earlier one; an empty handler removes it. Messages
  /// to a channel without a handler get an empty reply.
  virtual void setMessageHandler(const std::string& channel, BinaryHandler handler) = 0;
};

/// A named channel speaking the standard method codec over a messenger.
class FlutterMethodChannel {
 public:
  /// Called on the main thread with each decoded call. A call that cannot be decoded never reaches it: it is
  /// answered with the error "malformed_message". An exception that leaves the handler is answered as
  /// `TPError(what)` (or dropped when the handler had answered already); none reaches the event loop.
  using Handler = std::function<void(const FlutterMethodCall& call, FlutterResult result)>;

  FlutterMethodChannel(std::string name, std::shared_ptr<FlutterBinaryMessenger> messenger);

  const std::string& name() const { return name_; }
  const std::shared_ptr<FlutterBinaryMessenger>& messenger() const { return messenger_; }
  /// Installs the handler; an empty handler removes it (calls are then answered "not implemented"). The messenger
  /// keeps the handler, so a handler that refers to its owner holds it weakly.
  void setMethodCallHandler(Handler handler);
  /// Calls a method on the other side. `callback` (optional) receives the decoded reply on the main thread; a reply
  /// that cannot be decoded arrives as the error "malformed_message". Throws `tolvo_pdf::Error` when the
  /// arguments cannot be encoded.
  void invokeMethod(const std::string& method, FlutterValue arguments, std::function<void(FlutterReply)> callback = {});

 private:
  std::string name_;
  std::shared_ptr<FlutterBinaryMessenger> messenger_;
};

}  // namespace tolvo_pdf::macos
