#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/system/channel/FlutterChannel.h"

namespace tolvo_pdf::macos {

/// The messenger of this process, standing in for the host's engine: it hands the host's messages to the library's
/// handlers and the library's messages to the host, all on the main thread.
///
/// Host to library: `deliver` queues the message on the main queue, in order; its handler then runs there, or the
/// message gets an empty reply when the channel has none. The reply reaches the host once, on the main thread.
/// Library to host: `send` (from any thread) hands the message to the host's sink on the main thread with a token;
/// the host answers it once with `replyFromHost`, and the sender's reply runs then.
/// After `close` nothing more reaches either side: queued messages are dropped, pending replies are released
/// without being called, and the host hears nothing further.
class EngineMessenger final : public FlutterBinaryMessenger, public std::enable_shared_from_this<EngineMessenger> {
 public:
  using ReplyToken = std::uint64_t;
  /// Receives the library's messages, on the main thread. Every token is answered by the host with
  /// `replyFromHost`, also for messages whose sender wants no reply.
  using HostSink = std::function<void(const std::string& channel, ByteSpan message, ReplyToken token)>;

  static std::shared_ptr<EngineMessenger> create(HostSink sink);

  void send(const std::string& channel, Bytes message, BinaryReply reply = {}) override;
  void setMessageHandler(const std::string& channel, BinaryHandler handler) override;

  /// A message from the host. Any thread; `reply` runs once, on the main thread, unless the messenger closes first.
  void deliver(std::string channel, Bytes message, BinaryReply reply);
  /// The host's answer to the library's message `token`; nothing for "not implemented". Main thread. Returns false
  /// for a token that is not waiting (already answered, unknown, or dropped by `close`).
  bool replyFromHost(ReplyToken token, std::optional<Bytes> reply);
  /// Ends all traffic, as described above, and releases the handlers. Main thread; may be called more than once.
  void close();
  bool closed() const { return closed_.load(std::memory_order_acquire); }

 private:
  explicit EngineMessenger(HostSink sink) : sink_(std::move(sink)) {}
  void sendOnMain(const std::string& channel, const Bytes& message, BinaryReply reply);
  void deliverOnMain(const std::string& channel, const Bytes& message, BinaryReply reply);
  BinaryReply toHost(BinaryReply reply);

  HostSink sink_;
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  // Shared, so that a handler may replace or remove itself while it runs.
  std::map<std::string, std::shared_ptr<const BinaryHandler>> handlers_;
  // Main thread only.
  std::map<ReplyToken, BinaryReply> waiting_;
  ReplyToken nextToken_ = 1;
};

}  // namespace tolvo_pdf::macos
