/*
 * Drives the channel code from both ends inside one process, with the test standing in for the
 * host. The fixture gives each test an application object and a messenger; messages going out land
 * in toHost_, and calls coming in go through callFromHost(), which runs the event loop until the
 * reply is back. Answers given on other threads arrive through that loop, so a waiting test must
 * keep it running. Counting replies after drain() shows that nothing is answered twice.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/system/channel/ChannelError.h"
#include "platform/system/channel/EngineMessenger.h"
#include "platform/system/channel/FlutterRegistrar.h"
#include "platform/system/channel/StandardCodec.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {
namespace {

using namespace std::chrono_literals;
namespace codec = standard_codec;

// Long enough for any machine; reaching it means the awaited answer never came.
constexpr auto kHangGuard = 20s;

struct HostMessage {
  std::string channel;
  Bytes message;
  EngineMessenger::ReplyToken token;
};

// One application object and one messenger a test; the host side records what reaches it.
class Channel : public ::testing::Test {
 protected:
  Channel() : application_(argc_, argv_) {
    messenger_ = EngineMessenger::create([this](const std::string& channel, ByteSpan message, auto token) {
      EXPECT_TRUE(isMainThread());
      toHost_.push_back({channel, Bytes(message.begin(), message.end()), token});
    });
  }

  // A failed ASSERT_LT leaves only this function, so callers go on after a timeout and must cope
  // with a condition that does not hold.
  template <class Condition>
  void runUntil(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!condition()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the awaited answer never came";
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
  }

  // Gives a repeated or late event the chance to show itself before a test asserts that nothing
  // more came.
  void drain() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  // Sends encoded bytes from the host and runs the loop until the reply comes back.
  std::optional<Bytes> callFromHost(const std::string& channel, Bytes message) {
    // The outer optional says whether a reply came, the inner one whether it had bytes, so an
    // empty reply is told apart from none yet.
    std::optional<std::optional<Bytes>> answer;
    int replies = 0;
    messenger_->deliver(channel, std::move(message), [&](std::optional<Bytes> reply) {
      EXPECT_TRUE(isMainThread());
      ++replies;
      answer = std::move(reply);
    });
    runUntil([&] { return answer.has_value(); });
    drain();
    EXPECT_EQ(replies, 1);
    return answer.value_or(std::nullopt);
  }

  // An empty reply is read as "not implemented", so a channel without a handler looks the same
  // here as a handler that refuses the method. Use callFromHost() to see the empty reply itself.
  FlutterReply invokeFromHost(const std::string& channel, const std::string& method, FlutterValue arguments = {}) {
    auto reply = callFromHost(channel, codec::encodeMethodCall({method, std::move(arguments)}));
    return reply ? codec::decodeReply(ByteSpan(*reply)) : FlutterReply(FlutterMethodNotImplemented);
  }

  // QCoreApplication refers to argc and argv for its whole life, so they are declared, and thus
  // built, before it.
  int argc_ = 1;
  char name_[5] = "test";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication application_;
  std::shared_ptr<EngineMessenger> messenger_;
  std::vector<HostMessage> toHost_;
};

TEST_F(Channel, ResultAnswersOnceOnTheMainThreadFromAnyThread) {
  std::vector<FlutterReply> delivered;
  std::atomic<bool> offMain{false};
  {
    FlutterResult result([&](FlutterReply reply) {
      if (!isMainThread()) offMain = true;
      delivered.push_back(std::move(reply));
    });
    EXPECT_TRUE(static_cast<bool>(result));
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i) racers.emplace_back([result, i] { result(FlutterValue(i)); });
    for (auto& racer : racers) racer.join();
    // The loop has not run since the race, so nothing is delivered yet: a result counts as
    // answered from the moment it takes an answer.
    EXPECT_TRUE(result.answered());
    EXPECT_FALSE(static_cast<bool>(result));
    // If this were taken it would be delivered at once, ahead of the racers' answer, and the
    // integer check below would meet an error.
    result(FlutterError{"late", "", {}});
    runUntil([&] { return !delivered.empty(); });
  }
  drain();
  ASSERT_EQ(delivered.size(), 1u) << "neither a second answer nor the end of the result answers again";
  EXPECT_TRUE(std::get<FlutterValue>(delivered[0]).isInteger());
  EXPECT_FALSE(offMain);

  // Given on the main thread, the answer is delivered at once.
  bool now = false;
  FlutterResult([&](FlutterReply) { now = true; })(FlutterMethodNotImplemented);
  EXPECT_TRUE(now);
}

// A result whose last copy goes unanswered sends an error with kReplyDroppedCode itself, on the
// main thread even when that copy dies on a worker, so the host's call does not stay open.
TEST_F(Channel, ResultDroppedUnansweredAnswersReplyDropped) {
  std::vector<FlutterReply> delivered;
  auto queue = SerialQueue::create("holder");
  {
    FlutterResult result([&](FlutterReply reply) {
      EXPECT_TRUE(isMainThread());
      delivered.push_back(std::move(reply));
    });
    // The last copy goes away on a worker.
    queue->async([held = result] {});
  }
  runUntil([&] { return !delivered.empty(); });
  drain();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(std::get<FlutterError>(delivered[0]).code, kReplyDroppedCode);
  FlutterResult empty;
  EXPECT_FALSE(static_cast<bool>(empty));
  empty(FlutterValue(1));  // holds no call: nothing happens
}

// Each method name makes the handler end in another way: an answer, an exception, an answer after
// it returned, no answer, or one that cannot be encoded. The host gets a reply in each case.
TEST_F(Channel, MethodChannelRoutesCallsAndAnswersFailuresAsErrors) {
  FlutterMethodChannel channel("test/echo", messenger_);
  channel.setMethodCallHandler([](const FlutterMethodCall& call, FlutterResult result) {
    EXPECT_TRUE(isMainThread());
    if (call.method == "echo") return result(call.arguments);
    if (call.method == "throw") throw Error("Annotation storage unavailable");
    if (call.method == "later") {
      // The copied result keeps the call open after the handler returns.
      std::thread([result] { result(FlutterValue("from a worker")); }).detach();
      return;
    }
    if (call.method == "forget") return;
    // The byte 0xFF occurs in no valid UTF-8 text, so encoding the answer fails and the host gets
    // an error in its place.
    if (call.method == "unencodable") return result(FlutterValue(std::string("\xFF")));
    result(FlutterMethodNotImplemented);
  });

  EXPECT_EQ(std::get<FlutterValue>(invokeFromHost("test/echo", "echo", mapOf({{"a", 1}}))), mapOf({{"a", 1}}));
  EXPECT_EQ(std::get<FlutterValue>(invokeFromHost("test/echo", "later")), FlutterValue("from a worker"));
  auto thrown = std::get<FlutterError>(invokeFromHost("test/echo", "throw"));
  EXPECT_EQ(thrown.code, "tolvo_pdf_error");
  EXPECT_EQ(thrown.message, "Annotation storage unavailable");
  EXPECT_EQ(thrown.details, mapOf({{"reason", "local_storage"}, {"exception", "none"}}));
  EXPECT_EQ(std::get<FlutterError>(invokeFromHost("test/echo", "forget")).code, kReplyDroppedCode);
  EXPECT_EQ(std::get<FlutterError>(invokeFromHost("test/echo", "unencodable")).code, kMalformedMessageCode);
  EXPECT_TRUE(std::holds_alternative<FlutterMethodNotImplementedTag>(invokeFromHost("test/echo", "other")));
  EXPECT_EQ(callFromHost("test/nobody", codec::encodeMethodCall({"echo", {}})), std::nullopt)
      << "a channel without a handler answers with an empty reply";

  channel.setMethodCallHandler({});
  EXPECT_EQ(callFromHost("test/echo", codec::encodeMethodCall({"echo", {}})), std::nullopt);
}

// A message that cannot be decoded is answered without the handler; the count, still 0 at the end,
// shows that no call got through.
TEST_F(Channel, MalformedCallsGetAnErrorReply) {
  int handled = 0;
  FlutterMethodChannel channel("test/strict", messenger_);
  channel.setMethodCallHandler([&](const FlutterMethodCall&, FlutterResult result) {
    ++handled;
    result(FlutterValue());
  });
  const std::vector<Bytes> malformed = {
      {},
      {7, 2, 'o'},
      {7, 1, 'm', 12, 255, 0xFF, 0xFF, 0xFF, 0xFF},
      {7, 1, 'm', 7, 1, 0xC0},
      {7, 1, 'm', 20},
      {3, 0, 0, 0, 0, 0},
  };
  for (const auto& message : malformed) {
    auto reply = callFromHost("test/strict", message);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(std::get<FlutterError>(codec::decodeReply(ByteSpan(*reply))).code, kMalformedMessageCode);
  }
  EXPECT_EQ(handled, 0);
}

TEST_F(Channel, LibraryCallsReachTheHostAndItsRepliesComeBack) {
  FlutterMethodChannel channel("test/out", messenger_);
  std::vector<FlutterReply> replies;
  std::thread worker([&] {
    channel.invokeMethod("state", mapOf({{"page", 1}}), [&](FlutterReply reply) {
      EXPECT_TRUE(isMainThread());
      replies.push_back(std::move(reply));
    });
  });
  // After the join the worker's call waits in the main queue, as this thread has run no events
  // since.
  worker.join();
  channel.invokeMethod("fireAndForget", FlutterValue());
  runUntil([&] { return toHost_.size() == 2; });
  // A send from the main thread goes out at once; one from a worker passes through the main queue.
  const HostMessage& state = toHost_[1];
  const HostMessage& other = toHost_[0];
  EXPECT_EQ(state.channel, "test/out");
  auto call = codec::decodeMethodCall(state.message);
  EXPECT_EQ(call.method, "state");
  EXPECT_EQ(call.arguments, mapOf({{"page", 1}}));

  EXPECT_TRUE(messenger_->replyFromHost(other.token, codec::encodeSuccess(FlutterValue())));
  EXPECT_TRUE(messenger_->replyFromHost(state.token, Bytes{1, 2, 3}));
  EXPECT_FALSE(messenger_->replyFromHost(state.token, std::nullopt)) << "a token is answered once";
  // No events ran since replyFromHost(), so on the main thread it hands the reply to the callback
  // before it returns. Bytes that do not decode still use up the token and reach the callback as
  // an error.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(std::get<FlutterError>(replies[0]).code, kMalformedMessageCode);
}

// Three exchanges are open when close() comes: a call whose result the handler keeps, a question
// to the host, and a call just delivered. Afterwards neither side hears anything, the old token is
// refused and a new send does not reach the host.
TEST_F(Channel, CloseEndsAllTraffic) {
  FlutterMethodChannel channel("test/closing", messenger_);
  FlutterResult kept;
  channel.setMethodCallHandler([&](const FlutterMethodCall&, FlutterResult result) { kept = result; });
  bool hostHeard = false;
  messenger_->deliver("test/closing", codec::encodeMethodCall({"hold", {}}), [&](auto) { hostHeard = true; });
  runUntil([&] { return static_cast<bool>(kept); });

  bool libraryHeard = false;
  channel.invokeMethod("ask", FlutterValue(), [&](FlutterReply) { libraryHeard = true; });
  ASSERT_EQ(toHost_.size(), 1u);
  messenger_->deliver("test/closing", codec::encodeMethodCall({"queued", {}}), [&](auto) { hostHeard = true; });
  messenger_->close();

  kept(FlutterValue(1));
  EXPECT_FALSE(messenger_->replyFromHost(toHost_[0].token, std::nullopt));
  channel.invokeMethod("after", FlutterValue());
  drain();
  EXPECT_FALSE(hostHeard);
  EXPECT_FALSE(libraryHeard);
  EXPECT_EQ(toHost_.size(), 1u);
}

// Counts its calls, so answers of 1 and then 2 show that the same delegate took both.
class Counter : public FlutterPlugin {
 public:
  void handleMethodCall(const FlutterMethodCall&, FlutterResult result) override { result(FlutterValue(++calls)); }
  int calls = 0;
};

struct NullFactory : FlutterPlatformViewFactory {
  std::shared_ptr<QWidget> create(std::int64_t, const FlutterValue&) override { return nullptr; }
};

TEST_F(Channel, RegistrarKeepsDelegatesAndFactories) {
  std::weak_ptr<Counter> watched;
  {
    FlutterPluginRegistrar registrar(messenger_, {"app.test", "Records notes", "/data"});
    EXPECT_EQ(registrar.host().bundleIdentifier, "app.test");
    EXPECT_EQ(registrar.view(), nullptr);
    auto counter = std::make_shared<Counter>();
    // The move below leaves the registrar's side with the only strong references, so `watched`
    // expires when they go.
    watched = counter;
    FlutterMethodChannel channel("test/counter", registrar.messenger());
    registrar.addMethodCallDelegate(std::move(counter), channel);
    EXPECT_EQ(std::get<FlutterValue>(invokeFromHost("test/counter", "count")), FlutterValue(1));
    EXPECT_EQ(std::get<FlutterValue>(invokeFromHost("test/counter", "count")), FlutterValue(2));

    auto factory = std::make_shared<NullFactory>();
    registrar.registerViewFactory(factory, "test/view");
    EXPECT_EQ(registrar.viewFactory("test/view"), factory);
    EXPECT_EQ(registrar.viewFactory("test/other"), nullptr);
    // A view type can be registered once; a second factory for it throws.
    EXPECT_THROW(registrar.registerViewFactory(std::make_shared<NullFactory>(), "test/view"), Error);
  }
  EXPECT_TRUE(watched.expired()) << "the registrar owned the delegate";
  EXPECT_TRUE(std::holds_alternative<FlutterMethodNotImplementedTag>(invokeFromHost("test/counter", "count")));
}

}  // namespace
}  // namespace tolvo_pdf::macos
