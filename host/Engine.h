#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/base/Bytes.h"
#include "host/Library.h"

class QWidget;

namespace tolvo_pdf::host {

/// What this host tells the library about itself.
struct HostFacts {
  std::string bundleIdentifier;
  std::string microphoneUsageDescription;
  std::string dataDirectory;
  QWidget* view = nullptr;
};

/// One engine of the library, seen from the host: messages go out as encoded bytes, the library's messages come in
/// through `onMessage`. Main thread only; every callback runs there.
class Engine {
 public:
  using Reply = std::function<void(std::optional<Bytes>)>;
  /// A message of the library; the host answers `token` once with `reply`.
  using MessageHandler = std::function<void(const std::string& channel, ByteSpan message, std::uint64_t token)>;

  /// Creates the engine and registers the plug-in. Throws `std::runtime_error` with the library's reason.
  Engine(const Library& library, const HostFacts& facts, MessageHandler onMessage);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  /// Sends `message` to `channel`; `reply` gets the reply bytes, or nothing for "not implemented".
  void send(const std::string& channel, const Bytes& message, Reply reply);
  void reply(std::uint64_t token, const std::optional<Bytes>& reply);
  /// The view of `viewType` for `viewId`; throws with the library's reason when there is none.
  QWidget* createView(const std::string& viewType, std::int64_t viewId);
  void disposeView(std::int64_t viewId);

 private:
  struct Pending {
    Engine* engine;
    std::uint64_t id;
    Reply reply;
  };
  static void receive(void* context, const char* channel, const std::uint8_t* message, std::size_t size,
                      std::uint64_t token);
  static void replied(void* context, const std::uint8_t* reply, std::size_t size);
  [[noreturn]] void fail() const;

  const Library& library_;
  MessageHandler onMessage_;
  tolvo_engine* engine_ = nullptr;
  std::map<std::uint64_t, std::unique_ptr<Pending>> pending_;
  std::uint64_t nextId_ = 1;
};

}  // namespace tolvo_pdf::host
