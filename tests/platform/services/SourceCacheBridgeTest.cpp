/*
 * Drives the source cache bridge the way the host does, with encoded method calls in and decoded
 * replies out, and checks the files it leaves on disk. The fixture registers the plugin on a
 * messenger, sends calls and runs the Qt event loop until the replies arrive. An entry is first
 * prepared as a .pending file, then committed or discarded under the same request id. The cancel
 * tests stop this sequence at different moments and count the replies. The last test calls a
 * bridge directly, with a short limit on how long a prepared entry may wait.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <filesystem>
#include <random>

#include "platform/services/cache/TPSourceCacheBridge.h"
#include "platform/system/channel/EngineMessenger.h"
#include "platform/system/channel/StandardCodec.h"
#include "support/CacheFixtures.h"
#include "support/FakeKeychain.h"
#include "support/TempDirectory.h"

namespace tolvo_pdf::macos {
namespace {

using namespace std::chrono_literals;
namespace codec = standard_codec;
namespace fs = std::filesystem;

// An upper bound for a reply that never comes, not an expected duration. Waiting loops end as soon
// as their condition holds.
constexpr auto kHangGuard = 30s;
constexpr std::int64_t kEntry = 8 * 1048576;
constexpr std::int64_t kTotal = 64 * 1048576;

// Pads the number with zeros to 32 characters, so requestId(7) is 31 zeros and a 7. The bridge
// refuses ids of another length and ids with capital letters.
std::string requestId(int n) {
  std::string id = std::to_string(n);
  return std::string(32 - id.size(), '0') + id;
}

// One call from the host, whose replies are counted as they arrive.
struct Call {
  // Counted rather than kept as a flag, so that a second reply to the same call shows up as 2
  // instead of silently replacing the first.
  int replies = 0;
  FlutterReply reply = FlutterMethodNotImplemented;
  bool done() const { return replies > 0; }
  // Gives an empty string for a reply that is no error, so comparing with "" means the call was
  // accepted.
  std::string code() const {
    auto* error = std::get_if<FlutterError>(&reply);
    return error ? error->code : std::string();
  }
  const FlutterValue* value() const { return std::get_if<FlutterValue>(&reply); }
  /// A null answer (which reaches the host as no value at all).
  bool isNull() const { return value() && !value()->isPresent(); }
};

// Holds one registered bridge over a temporary data directory. Its helpers build arguments from an
// owner and a source, so a prepare and a later read with the same bytes address the same entry.
class SourceCacheChannel : public ::testing::Test {
 protected:
  SourceCacheChannel() {
    messenger_ = EngineMessenger::create([](const std::string&, ByteSpan, EngineMessenger::ReplyToken) {});
    FlutterHostInfo host;
    host.dataDirectory = dir_.path().string() + "/data";
    registrar_ = std::make_unique<FlutterPluginRegistrar>(messenger_, host);
    TPSourceCacheBridge::registerWithRegistrar(*registrar_);
  }
  // Replies still on their way are run first, while the registrar and the messenger exist. Only
  // then is the plugin's registrar destroyed and the channel closed.
  ~SourceCacheChannel() override {
    drain();
    registrar_.reset();
    messenger_->close();
  }

  // Delivers the call and returns without waiting, which lets a test overlap two calls. The reply
  // callback shares ownership of the Call, so a late reply still has somewhere to land after the
  // test has dropped its own pointer.
  std::shared_ptr<Call> send(const std::string& method, FlutterValue arguments = {}) {
    auto call = std::make_shared<Call>();
    messenger_->deliver(TPSourceCacheBridge::kChannel, codec::encodeMethodCall({method, std::move(arguments)}),
                        [call](std::optional<Bytes> reply) {
                          ++call->replies;
                          // An answer without any bytes is recorded as not implemented; otherwise
                          // the bytes are decoded into a value or an error.
                          call->reply =
                              reply ? codec::decodeReply(ByteSpan(*reply)) : FlutterReply(FlutterMethodNotImplemented);
                        });
    return call;
  }
  // Keeps the event loop running while it waits, since replies are delivered through it and a
  // plain sleep would hold them back. On a timeout the assertion leaves only this function, so the
  // caller goes on with the condition unmet.
  template <class Condition>
  void runUntil(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!condition()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no reply came";
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
  }
  // Returns at the first reply. A test that wants to catch a second one has to call drain before
  // it reads the count.
  std::shared_ptr<Call> invoke(const std::string& method, FlutterValue arguments = {}) {
    auto call = send(method, std::move(arguments));
    runUntil([&] { return call->done(); });
    return call;
  }
  // Runs the loop for a number of short turns without waiting for anything in particular, which
  // gives an unwanted extra reply the chance to arrive before it is counted.
  void drain() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  FlutterValue::Map scopeArguments(const std::string& id, const Bytes& bytes) {
    auto scope = testing::scopeText(owner_, bytes);
    return {{"requestId", id},
            {"scope", scope.canonical},
            {"storageKey", scope.key},
            {"maximumEntryBytes", kEntry},
            {"maximumTotalBytes", kTotal}};
  }
  // Entries in extra replace arguments of the same name and are otherwise dropped, so a new
  // argument cannot be added this way. The scope still describes the original bytes when extra
  // replaces the bytes themselves.
  FlutterValue prepareArguments(const std::string& id, const Bytes& bytes, FlutterValue::Map extra = {}) {
    auto map = scopeArguments(id, bytes);
    map.emplace_back("lifetimeSeconds", std::int64_t{3600});
    map.emplace_back("bytes", FlutterValue::bytes(bytes));
    for (auto& entry : extra) {
      for (auto& existing : map)
        if (existing.first == entry.first) existing.second = entry.second;
    }
    return FlutterValue(map);
  }
  // The maximum is a FlutterValue and not an integer, so that tests can send a double, a boolean
  // or text in its place.
  FlutterValue readArguments(const std::string& id, const Bytes& bytes, FlutterValue maximum = std::int64_t{kEntry}) {
    auto map = scopeArguments(id, bytes);
    map.emplace_back("maximumBytes", maximum);
    return FlutterValue(map);
  }
  std::string cacheDir() const { return dir_.path().string() + "/data/TolvoPDF/source-cache"; }
  std::size_t pending() const {
    // The directory may not exist before the first use of the cache, and iterating over a missing
    // one would throw.
    if (!fs::exists(cacheDir())) return 0;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(cacheDir()))
      if (entry.path().extension() == ".pending") ++count;
    return count;
  }
  FlutterValue idOnly(const std::string& id) { return mapOf({{"requestId", id}}); }

  testing::TempDirectory dir_;
  std::string owner_ = testing::freshOwner();
  std::shared_ptr<EngineMessenger> messenger_;
  std::unique_ptr<FlutterPluginRegistrar> registrar_;
};

TEST_F(SourceCacheChannel, PrepareCommitReadAndDiscard) {
  auto caps = invoke("capabilities");
  ASSERT_TRUE(caps->value());
  EXPECT_EQ((*caps->value())["contractVersion"].integerValue(), 1);
  EXPECT_EQ((*caps->value())["providerId"].string(), "apple.macos.encrypted-source-cache");
  EXPECT_EQ((*caps->value())["maximumEntryBytes"].integerValue(), 67108864);
  EXPECT_EQ((*caps->value())["maximumTotalBytes"].integerValue(), 1073741824);

  Bytes source = testing::sourceBytes(3 * 1048576 + 17);
  auto miss = invoke("read", readArguments(requestId(1), source));
  ASSERT_TRUE(miss->value()) << miss->code();
  // A miss is a successful reply whose bytes are null, not an error.
  EXPECT_TRUE((*miss->value())["bytes"].isNull());

  auto prepared = invoke("prepare", prepareArguments(requestId(2), source));
  ASSERT_TRUE(prepared->value()) << prepared->code();
  EXPECT_EQ((*prepared->value())["requestId"].string(), requestId(2));
  EXPECT_EQ(pending(), 1u);
  // While an entry is prepared, the bridge takes no other prepare or read, not even a prepare with
  // the same id. The commit under a foreign id that follows is refused without touching the
  // prepared entry, as the right commit then shows.
  EXPECT_EQ(invoke("prepare", prepareArguments(requestId(2), source))->code(), "cache_busy");
  EXPECT_EQ(invoke("read", readArguments(requestId(3), source))->code(), "cache_busy");
  EXPECT_EQ(invoke("commit", idOnly(requestId(9)))->code(), "cache_retired");
  auto committed = invoke("commit", idOnly(requestId(2)));
  ASSERT_TRUE(committed->value()) << committed->code();
  EXPECT_EQ(pending(), 0u);

  // 4194304.0 * 2 is 8388608.0, the same number as kEntry. It is sent as a double to show that a
  // whole number in that form is accepted.
  auto read = invoke("read", readArguments(requestId(4), source, 4194304.0 * 2));
  ASSERT_TRUE(read->value()) << read->code();
  EXPECT_EQ((*read->value())["bytes"].data(), source);
  // Looks for 48 bytes of the source, from offset 900, in the files under the data directory.
  // Finding them would mean the source had been stored in plain form.
  EXPECT_FALSE(testing::anyFileHolds(dir_.path(), std::string(reinterpret_cast<const char*>(source.data()) + 900, 48)));

  // A second prepare of the same source, discarded: the committed entry stays.
  ASSERT_TRUE(invoke("prepare", prepareArguments(requestId(5), source))->value());
  auto discarded = invoke("discard", idOnly(requestId(5)));
  EXPECT_TRUE(discarded->isNull());
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(invoke("commit", idOnly(requestId(5)))->code(), "cache_retired");
  // Cancelling an id the bridge does not know answers null as well, so the host may send a cancel
  // without knowing whether the work has finished.
  EXPECT_TRUE(invoke("cancel", idOnly(requestId(77)))->isNull());
  EXPECT_EQ((*invoke("read", readArguments(requestId(6), source))->value())["bytes"].data(), source);
  EXPECT_TRUE(std::holds_alternative<FlutterMethodNotImplementedTag>(invoke("evict", idOnly(requestId(7)))->reply));
}

TEST_F(SourceCacheChannel, RefusesMalformedArguments) {
  Bytes source = testing::sourceBytes(4096);
  EXPECT_EQ(invoke("read")->code(), "cache_invalid");
  // The same unknown method with a valid id is answered as not implemented in the test above. Here
  // the arguments are missing, and they are checked before the method name.
  EXPECT_EQ(invoke("evict")->code(), "cache_invalid");
  // The first id has the right length but capital letters; the second has valid letters but is one
  // character short.
  EXPECT_EQ(invoke("cancel", mapOf({{"requestId", std::string(32, 'A')}}))->code(), "cache_invalid");
  EXPECT_EQ(invoke("commit", mapOf({{"requestId", std::string(31, 'a')}}))->code(), "cache_invalid");
  EXPECT_EQ(invoke("read", FlutterValue(FlutterValue::List{}))->code(), "cache_invalid");
  // One key that is not text makes the whole map invalid, even though the expected arguments are
  // there.
  auto mixedKeys = readArguments(requestId(1), source).map();
  mixedKeys.emplace_back(FlutterValue(7), FlutterValue(1));
  EXPECT_EQ(invoke("read", FlutterValue(mixedKeys))->code(), "cache_invalid");

  // Swaps a single argument of an otherwise valid read, so the code that comes back can only be
  // due to that argument.
  auto readWith = [&](const char* key, FlutterValue value) {
    auto map = readArguments(requestId(1), source).map();
    for (auto& entry : map)
      if (entry.first.string() == key) entry.second = value;
    return invoke("read", FlutterValue(map))->code();
  };
  for (FlutterValue bad : {FlutterValue(4096.5), FlutterValue(true), FlutterValue("4096"), FlutterValue(7)})
    EXPECT_EQ(readWith("maximumBytes", bad), "cache_invalid");
  EXPECT_EQ(readWith("maximumBytes", FlutterValue(4096.0)), "");
  // The key has the right length and alphabet, but it is not the digest of the scope sent with it.
  EXPECT_EQ(readWith("storageKey", FlutterValue(std::string(64, 'a'))), "cache_invalid");
  EXPECT_EQ(readWith("scope", FlutterValue(5)), "cache_invalid");

  // The read's own maximum is lowered to 8 here, because it may not exceed the entry budget of 8
  // that is under test.
  auto budgets = [&](std::int64_t entry, std::int64_t total) {
    auto map = readArguments(requestId(1), source, std::int64_t{8}).map();
    for (auto& e : map) {
      if (e.first.string() == "maximumEntryBytes") e.second = entry;
      if (e.first.string() == "maximumTotalBytes") e.second = total;
    }
    return invoke("read", FlutterValue(map))->code();
  };
  // The total must hold two entries and 8192 bytes more: 2 * 8 + 8192 = 8208. One byte less is
  // refused.
  EXPECT_EQ(budgets(8, 8207), "cache_invalid");
  EXPECT_EQ(budgets(8, 8208), "");

  // Eight bytes is the smallest source accepted, so seven fall just below the limit.
  Bytes seven(source.begin(), source.begin() + 7);
  EXPECT_EQ(invoke("prepare", prepareArguments(requestId(2), source, {{"bytes", FlutterValue::bytes(seven)}}))->code(),
            "cache_invalid");
  // true would be a lifetime of one second to a reader that counted booleans as numbers.
  for (FlutterValue bad : {FlutterValue(604801), FlutterValue(true)})
    EXPECT_EQ(invoke("prepare", prepareArguments(requestId(2), source, {{"lifetimeSeconds", bad}}))->code(),
              "cache_invalid")
        << bad;
  EXPECT_EQ(invoke("prepare", prepareArguments(requestId(2), source, {{"bytes", FlutterValue("x")}}))->code(),
            "cache_invalid");
  // Bytes whose digest differs from the scope's are refused by the storage, on the worker.
  Bytes other = testing::sourceBytes(4096);
  EXPECT_EQ(invoke("prepare", prepareArguments(requestId(2), source, {{"bytes", FlutterValue::bytes(other)}}))->code(),
            "cache_unavailable");
  // Neither the refused arguments nor the digest failure on the worker may leave a temporary file.
  EXPECT_EQ(pending(), 0u);
}

TEST_F(SourceCacheChannel, ACancelWhileThePrepareWaitsForItsKeyRetiresIt) {
  testing::InstalledKeychain keychain;
  // The hold must be in place before the prepare is sent, otherwise the worker could get its key
  // and finish before the cancel.
  keychain->hold();
  Bytes source = testing::sourceBytes(2 * 1048576);
  auto prepare = send("prepare", prepareArguments(requestId(1), source));
  runUntil([&] { return keychain->finds() == 1; });  // the temporary file exists, the worker waits for the key
  EXPECT_EQ(pending(), 1u);
  auto cancel = invoke("cancel", idOnly(requestId(1)));
  EXPECT_TRUE(cancel->isNull());
  // The cancel is answered while the prepare is still blocked. The prepare gets its own reply only
  // after the key is released, and that reply must be cache_retired rather than success.
  EXPECT_FALSE(prepare->done());
  keychain->release();
  runUntil([&] { return prepare->done(); });
  drain();
  EXPECT_EQ(prepare->code(), "cache_retired");
  EXPECT_EQ(prepare->replies, 1);
  EXPECT_EQ(pending(), 0u);
}

// Cancels at random moments of a prepare and a commit: every call gets exactly one reply, and no temporary file
// is left, whatever the moment.
TEST_F(SourceCacheChannel, ACancelAtAnyPointGivesOneReplyAndLeavesNoTemporary) {
  // The fixed seed repeats the same delays in every run, though the point they hit still depends
  // on the machine.
  std::mt19937 random(5);
  Bytes source = testing::sourceBytes(6 * 1048576);
  for (int round = 0; round < 24; ++round) {
    std::string id = requestId(100 + round);
    // Even rounds cancel a running prepare. Odd rounds first finish the prepare and then cancel
    // the commit.
    bool duringCommit = round % 2 == 1;
    std::vector<std::shared_ptr<Call>> calls;
    if (duringCommit) {
      auto prepared = invoke("prepare", prepareArguments(id, source));
      ASSERT_TRUE(prepared->value()) << prepared->code();
      calls.push_back(send("commit", idOnly(id)));
    } else {
      calls.push_back(send("prepare", prepareArguments(id, source)));
    }
    // Waits from 0 to just under 40 ms with the event loop running, so the first reply can also
    // arrive before the cancel is sent.
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 40000);
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    calls.push_back(send("cancel", idOnly(id)));
    runUntil([&] { return calls[0]->done() && calls[1]->done(); });
    drain();
    for (auto& call : calls) EXPECT_EQ(call->replies, 1);
    EXPECT_TRUE(calls[1]->isNull());
    std::string first = calls[0]->code();
    // Both outcomes are right, since the first call may have finished before the cancel reached
    // it. Any other code, such as cache_busy, is a failure.
    EXPECT_TRUE(first.empty() || first == "cache_retired") << first;
    if (!duringCommit && first.empty()) {
      // The cancel came after the prepare had answered: it discarded the prepared entry.
      EXPECT_EQ(invoke("commit", idOnly(id))->code(), "cache_retired");
    }
    EXPECT_EQ(pending(), 0u) << "round " << round;
    // The channel is free again.
    auto read = invoke("read", readArguments(requestId(999), source));
    // Only the presence of a value is checked, because the source may or may not be cached,
    // depending on whether an earlier commit won. A slot that was still taken would give
    // cache_busy instead.
    ASSERT_TRUE(read->value()) << read->code();
  }
}

TEST(SourceCacheBridge, APreparedEntryNotCommittedInTimeIsDiscarded) {
  testing::TempDirectory dir;
  // The bridge gives up a prepared entry after 50 ms. The entry's own lifetime below is 60
  // seconds, so its expiry cannot be what removes the file.
  auto bridge = TPSourceCacheBridge::create(dir.path().string(), 50ms);
  Bytes source = testing::sourceBytes(1000);
  auto scope = testing::scopeText(testing::freshOwner(), source);
  auto call = [&](const std::string& method, FlutterValue arguments) {
    auto reply = std::make_shared<std::optional<FlutterReply>>();
    bridge->handleMethodCall({method, std::move(arguments)}, FlutterResult([reply](FlutterReply r) { *reply = r; }));
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!*reply && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // Without a reply before the deadline this yields not implemented, so the type checks below
    // fail instead of the test hanging.
    return reply->value_or(FlutterReply(FlutterMethodNotImplemented));
  };
  std::string id = requestId(1);
  auto prepared = call("prepare", mapOf({{"requestId", id},
                                         {"scope", scope.canonical},
                                         {"storageKey", scope.key},
                                         {"maximumEntryBytes", kEntry},
                                         {"maximumTotalBytes", kTotal},
                                         {"lifetimeSeconds", 60},
                                         {"bytes", FlutterValue::bytes(source)}}));
  ASSERT_TRUE(std::holds_alternative<FlutterValue>(prepared));
  std::string root = dir.path().string() + "/TolvoPDF/source-cache";
  auto hasPending = [&] {
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.path().extension() == ".pending") return true;
    return false;
  };
  EXPECT_TRUE(hasPending());
  auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (hasPending() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  EXPECT_FALSE(hasPending());
  // An entry dropped for lateness answers a commit just like a discarded one.
  auto late = call("commit", mapOf({{"requestId", id}}));
  ASSERT_TRUE(std::holds_alternative<FlutterError>(late));
  EXPECT_EQ(std::get<FlutterError>(late).code, "cache_retired");
}

}  // namespace
}  // namespace tolvo_pdf::macos
