/*
 * Bridges C++ callers to the library's callbacks, which carry only a raw context pointer. A sent
 * message leaves a `Pending` in `pending_`, and its address is the context that leads `replied`
 * back to the caller's callback. Incoming messages reach `onMessage_` through `receive`, with a
 * token that `reply` later hands back.
 */
#include "host/Engine.h"

#include <stdexcept>

namespace tolvo_pdf::host {

Engine::Engine(const Library& library, const HostFacts& facts, MessageHandler onMessage)
    : library_(library), onMessage_(std::move(onMessage)) {
  tolvo_host_info info{facts.bundleIdentifier.c_str(), facts.microphoneUsageDescription.c_str(),
                       facts.dataDirectory.c_str(), facts.view};
  engine_ = library_.create(&info, &Engine::receive, this);
  if (engine_ == nullptr) fail();
  if (library_.registerPlugins(engine_) != 0) {
    // The destructor does not run when the constructor throws, so the engine is destroyed here,
    // after its error text has been copied.
    std::string reason = library_.lastError();
    library_.destroy(engine_);
    throw std::runtime_error(reason);
  }
}

Engine::~Engine() {
  // No callback comes once the engine is destroyed, so the replies still pending are simply released.
  library_.destroy(engine_);
  pending_.clear();
}

void Engine::fail() const { throw std::runtime_error(library_.lastError()); }

void Engine::send(const std::string& channel, const Bytes& message, Reply reply) {
  auto pending = std::make_unique<Pending>(Pending{this, nextId_++, std::move(reply)});
  // The address survives the move into the map, and the entry is stored before sending so that
  // `replied` can find it.
  Pending* context = pending.get();
  pending_.emplace(context->id, std::move(pending));
  if (library_.send(engine_, channel.c_str(), message.data(), message.size(), &Engine::replied, context) != 0) {
    pending_.erase(context->id);
    fail();
  }
}

void Engine::replied(void* context, const std::uint8_t* reply, std::size_t size) {
  auto* pending = static_cast<Pending*>(context);
  Engine* engine = pending->engine;
  auto found = engine->pending_.find(pending->id);
  if (found == engine->pending_.end()) return;
  // The entry leaves the map before its callback runs, so the callback may send again; `owned`
  // keeps it alive meanwhile.
  std::unique_ptr<Pending> owned = std::move(found->second);
  engine->pending_.erase(found);
  std::optional<Bytes> bytes;
  // A reply of zero bytes becomes nullopt, not an empty buffer.
  if (size != 0) bytes = Bytes(reply, reply + size);
  if (owned->reply) owned->reply(std::move(bytes));
}

void Engine::receive(void* context, const char* channel, const std::uint8_t* message, std::size_t size,
                     std::uint64_t token) {
  auto* engine = static_cast<Engine*>(context);
  engine->onMessage_(channel, ByteSpan(message, size), token);
}

void Engine::reply(std::uint64_t token, const std::optional<Bytes>& reply) {
  const std::uint8_t* data = reply ? reply->data() : nullptr;
  if (library_.reply(engine_, token, data, reply ? reply->size() : 0) != 0) fail();
}

QWidget* Engine::createView(const std::string& viewType, std::int64_t viewId) {
  void* view = library_.createView(engine_, viewType.c_str(), viewId, nullptr, 0);
  if (view == nullptr) fail();
  return static_cast<QWidget*>(view);
}

void Engine::disposeView(std::int64_t viewId) {
  if (library_.disposeView(engine_, viewId) != 0) fail();
}

}  // namespace tolvo_pdf::host
