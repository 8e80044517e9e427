#pragma once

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

/// The reply of one method call. Copies share one answer: the first call answers, later ones are ignored. The
/// answer is delivered on the main thread whichever thread gives it. If every copy goes away unanswered, the call
/// is answered with the error "reply_dropped", so that no caller waits for ever.
class FlutterResult {
 public:
  FlutterResult() = default;
  explicit FlutterResult(std::function<void(FlutterReply)> deliver);

  void operator()(FlutterValue value) const;
  void operator()(FlutterError error) const;
  void operator()(FlutterMethodNotImplementedTag) const;
  void operator()(FlutterReply reply) const;

  /// True when this holds a call that can still be answered.
  explicit operator bool() const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

/// Carries encoded messages between the library and the host, by channel name. Handlers run on the main thread.
class FlutterBinaryMessenger {
 public:
  /// The reply to a message: its bytes, or nothing when no handler answered ("not implemented").
  using BinaryReply = std::function<void(std::optional<Bytes>)>;
  using BinaryHandler = std::function<void(ByteSpan message, BinaryReply reply)>;

  virtual ~FlutterBinaryMessenger() = default;
  /// Sends a message to the other side's handler of `channel`. `reply` (optional) runs on the main thread.
  virtual void send(const std::string& channel, Bytes message, BinaryReply reply = {}) = 0;
  /// Installs this side's handler of `channel`; an empty handler removes it.
  virtual void setMessageHandler(const std::string& channel, BinaryHandler handler) = 0;
};

/// A named channel speaking the standard method codec over a messenger.
class FlutterMethodChannel {
 public:
  using Handler = std::function<void(const FlutterMethodCall& call, FlutterResult result)>;

  FlutterMethodChannel(std::string name, std::shared_ptr<FlutterBinaryMessenger> messenger);

  const std::string& name() const { return name_; }
  /// Installs the handler; an empty handler removes it (calls are then answered "not implemented").
  void setMethodCallHandler(Handler handler);
  /// Calls a method on the other side. `callback` (optional) receives the decoded reply on the main thread.
  void invokeMethod(const std::string& method, FlutterValue arguments, std::function<void(FlutterReply)> callback = {});

 private:
  std::string name_;
  std::shared_ptr<FlutterBinaryMessenger> messenger_;
};

}  // namespace tolvo_pdf::macos
