/*
 * Drives the OCR method channel end to end: a test registers the bridge around a chosen engine,
 * sends encoded calls through the messenger and checks the decoded replies. A scripted FakeEngine
 * supplies observations, failures and pauses, while the last test renders a page and has Tesseract
 * read it. Sending and awaiting are separate steps, because the busy and cancel cases need a
 * second call while the first is still unanswered. An engine has to be registered before the calls
 * that it should answer, and registering again on the same messenger hands the channel to the new
 * one.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <chrono>

#include "core/base/Utf8.h"
#include "platform/plugin/ocr/TPOcrBridge.h"
#include "platform/system/channel/EngineMessenger.h"
#include "platform/system/channel/StandardCodec.h"
#include "tests/platform/plugin/PendingReply.h"
#include "tests/platform/plugin/ocr/OcrFixtures.h"

namespace tolvo_pdf::macos {
namespace {

using namespace std::chrono_literals;
using testing::FakeEngine;
namespace codec = standard_codec;

// Bounds a wait that would otherwise hang the suite; a passing run leaves the loop as soon as the
// engine holds.
constexpr auto kHangGuard = 60s;
constexpr char kChannel[] = "tolvo_pdf/ocr";
// 32 characters is a length the bridge accepts; the refusal table below shows 31 and 33 turned
// away.
const std::string kRequestId(32, 'r');

using testing::awaitReply;
using testing::deliverCall;
using testing::PendingReply;

// The OCR channel of a registration on a messenger, driven with encoded messages as a host would.
class OcrChannel : public ::testing::Test {
 protected:
  void registerWith(std::shared_ptr<TextRecognitionEngine> engine) {
    TPOcrBridge::registerWithRegistrar(registrar_, std::move(engine));
  }

  // Returns without waiting, so a test can act while the reply is still empty; pass the result to
  // await to run the call to its end.
  PendingReply send(const std::string& method, FlutterValue arguments = {}) {
    return deliverCall(*messenger_, kChannel, method, std::move(arguments));
  }

  FlutterReply await(const PendingReply& pending) { return awaitReply(pending); }

  FlutterReply call(const std::string& method, FlutterValue arguments = {}) {
    return await(send(method, std::move(arguments)));
  }

  // Builds a request that is valid as it stands, then applies the changes by key. A key already
  // there has its value replaced, so no key appears twice, and a new key is appended. With
  // {{"width", 40.5}} the width becomes 40.5 and the other four arguments stay good, so a refusal
  // can only come from the width.
  static FlutterValue request(FlutterValue::Map changes = {}, const Bytes& png = testing::blankPng(40, 30)) {
    FlutterValue::Map arguments{{"requestId", kRequestId},
                                {"png", FlutterValue::bytes(png)},
                                {"width", 40},
                                {"height", 30},
                                {"languages", FlutterValue::List{"en-US"}}};
    for (auto& [key, value] : changes) {
      auto same = std::find_if(arguments.begin(), arguments.end(), [&](auto& entry) { return entry.first == key; });
      if (same != arguments.end()) {
        same->second = value;
      } else {
        arguments.emplace_back(key, value);
      }
    }
    return FlutterValue(std::move(arguments));
  }

  // Joins code and message into one string, such as "ocr_busy: Local OCR is still active", so one
  // comparison covers both. A reply that is no error gives "no error" instead of throwing from
  // std::get, and the comparison then fails readably.
  static std::string errorOf(const FlutterReply& reply) {
    if (!std::holds_alternative<FlutterError>(reply)) return "no error";
    const auto& error = std::get<FlutterError>(reply);
    EXPECT_TRUE(error.details.isNull() || error.details.isAbsent());
    return error.code + ": " + error.message;
  }

  // On an error reply the expectation fails with the error's text, and an empty value is returned
  // so that the test can go on without std::get throwing.
  static FlutterValue valueOf(const FlutterReply& reply) {
    EXPECT_TRUE(std::holds_alternative<FlutterValue>(reply)) << errorOf(reply);
    return std::holds_alternative<FlutterValue>(reply) ? std::get<FlutterValue>(reply) : FlutterValue();
  }

  // Runs the event loop until the engine holds a recognition: the call reaches the bridge through it.
  void awaitHeld(FakeEngine& engine) {
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!engine.held()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the recognition never started";
      // Handles pending events for at most about 5 ms, so control comes back here to check the
      // engine and the deadline again.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  }

 private:
  // QGuiApplication keeps referring to argc and argv for its whole life, so these members are
  // declared before it and destroyed after it.
  int argc_ = 1;
  char name_[5] = "test";
  char* argv_[2] = {name_, nullptr};
  // Text rendering needs a GUI application; it is offscreen in tests.
  QGuiApplication application_{argc_, argv_};
  std::shared_ptr<EngineMessenger> messenger_ = EngineMessenger::create([](auto&&...) {});
  FlutterPluginRegistrar registrar_{messenger_, {"app.test", "", ""}};
};

TEST_F(OcrChannel, CapabilitiesNameTheProviderAndItsLanguages) {
  registerWith(std::make_shared<FakeEngine>(FakeEngine::Script{}));
  FlutterValue capabilities = valueOf(call("capabilities"));
  EXPECT_EQ(capabilities["contractVersion"], FlutterValue(1));
  EXPECT_EQ(capabilities["providerId"], FlutterValue("apple.vision.macos"));
  EXPECT_EQ(capabilities["processing"], FlutterValue("onDevice"));
  EXPECT_TRUE(capabilities["providerVersion"].string().starts_with("7-"));
  // The list comes from the engine's default script; the bridge passes it on in the same order.
  EXPECT_EQ(capabilities["languages"], FlutterValue(FlutterValue::List{"en-US", "fr-FR"}));
  // A method name the bridge does not know is answered as not implemented, which is a different
  // reply from an error.
  EXPECT_TRUE(std::holds_alternative<FlutterMethodNotImplementedTag>(call("recognise")));
  EXPECT_FALSE(valueOf(call("cancel")).isPresent());  // nil

  FakeEngine::Script unlisted;
  unlisted.listFails = true;
  registerWith(std::make_shared<FakeEngine>(unlisted));  // the channel's delegate is now this one
  EXPECT_EQ(errorOf(call("capabilities")), "ocr_invalid: Local OCR languages unavailable");
}

TEST_F(OcrChannel, RefusesBadRequestsBeforeStarting) {
  auto engine = std::make_shared<FakeEngine>(FakeEngine::Script{});
  registerWith(engine);
  const Bytes small(32, 0x89);
  const std::string invalid = "ocr_invalid: Invalid OCR request";
  const std::string badLanguage = "ocr_invalid: Invalid OCR language";
  struct Case {
    const char* name;
    FlutterValue arguments;
    std::string failure;
  };
  // Two failures are told apart here. A missing or misshapen argument, including a language list
  // that is empty, too long or not a list, makes the request invalid; a bad entry inside an
  // acceptable list is a language error. 4097 x 4097 is 16,785,409 pixels, while 4096 x 4096, or
  // 16,777,216, passes below.
  const Case cases[] = {
      {"no arguments", FlutterValue(), invalid},
      {"a list", FlutterValue(FlutterValue::List{1}), invalid},
      {"request id of 31", request({{"requestId", std::string(31, 'r')}}), invalid},
      {"request id of 33", request({{"requestId", std::string(33, 'r')}}), invalid},
      {"request id as a number", request({{"requestId", 32}}), invalid},
      {"png of 32 bytes", request({}, small), invalid},
      {"png as a string", request({{"png", "png"}}), invalid},
      {"width 8192.5", request({{"width", 8192.5}}), invalid},
      {"width 40.5", request({{"width", 40.5}}), invalid},
      {"height 0", request({{"height", 0}}), invalid},
      {"width true", request({{"width", true}}), invalid},
      {"width NaN", request({{"width", std::nan("")}}), invalid},
      {"4097 x 4097", request({{"width", 4097}, {"height", 4097}}), invalid},
      {"no languages", request({{"languages", FlutterValue::List{}}}), invalid},
      {"nine languages", request({{"languages", FlutterValue::List(9, "en-US")}}), invalid},
      {"languages as a string", request({{"languages", "en-US"}}), invalid},
      {"a language of 65", request({{"languages", FlutterValue::List{std::string(65, 'e')}}}), badLanguage},
      {"an empty language", request({{"languages", FlutterValue::List{"en-US", ""}}}), badLanguage},
      {"a number among them", request({{"languages", FlutterValue::List{"en-US", 1}}}), badLanguage},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(call("recognize", c.arguments)), c.failure) << c.name;
  // None of the refused requests got as far as running a recognition.
  EXPECT_EQ(engine->performed(), 0);

  // 4096 x 4096 and a whole double pass the channel; the recogniser then compares with the PNG.
  EXPECT_EQ(errorOf(call("recognize", request({{"width", 4096}, {"height", 4096.0}}))),
            "ocr_failed: OCR raster dimensions/orientation mismatch");
}

TEST_F(OcrChannel, AnswersTheLinesAndTheRecognisersFailures) {
  FakeEngine::Script script;
  // The observation with empty text is dropped, so three give two lines. The last one reaches past
  // the right edge (0.5 + 0.6 = 1.1) and is still answered.
  script.observations = {
      {u"first \U0001F600", {0.1, 0.2, 0.5, 0.1}, 0.5F}, {u"", {}, 0}, {u"second", {0.5, 0.5, 0.6, 0.2}, 1}};
  registerWith(std::make_shared<FakeEngine>(script));
  FlutterValue answer = valueOf(call("recognize", request()));
  EXPECT_EQ(answer["contractVersion"], FlutterValue(1));
  EXPECT_EQ(answer["providerId"], FlutterValue("apple.vision.macos"));
  EXPECT_TRUE(answer["providerVersion"].string().starts_with("7-"));
  EXPECT_EQ(answer["requestId"], FlutterValue(kRequestId));
  FlutterValue::List lines = answer["lines"].list();
  ASSERT_EQ(lines.size(), 2u);
  // The surrogate pair of U+1F600 in the engine's UTF-16 text arrives as its four UTF-8 bytes.
  EXPECT_EQ(lines[0]["text"], FlutterValue("first \xF0\x9F\x98\x80"));
  EXPECT_EQ(lines[0]["confidence"], FlutterValue(0.5));
  ASSERT_EQ(lines[0]["bounds"].list().size(), 4u);
  EXPECT_DOUBLE_EQ(lines[0]["bounds"].list()[1].doubleValue(), 0.2);
  // Bounds are answered as edges, not as origin and size: the bottom is top 0.2 plus height 0.1.
  // That sum is not exactly 0.3 in binary, hence the tolerant comparison.
  EXPECT_DOUBLE_EQ(lines[0]["bounds"].list()[3].doubleValue(), 0.3);
  EXPECT_EQ(lines[1]["text"], FlutterValue("second"));

  FakeEngine::Script failing;
  failing.performFails = true;
  registerWith(std::make_shared<FakeEngine>(failing));
  EXPECT_EQ(errorOf(call("recognize", request())), "ocr_failed: Local OCR recognition failed");
  // This engine fails every recognition, yet the answer names the language: languages are checked
  // before the engine runs.
  EXPECT_EQ(errorOf(call("recognize", request({{"languages", FlutterValue::List{"de-DE"}}}))),
            "ocr_failed: Local OCR language unavailable");

  FakeEngine::Script loneSurrogate;
  // A surrogate without its partner has no UTF-8 form, and it fails the whole request instead of
  // losing one line.
  loneSurrogate.observations = {{std::u16string(1, char16_t(0xD800)), {0.1, 0.1, 0.2, 0.2}, 0.5F}};
  registerWith(std::make_shared<FakeEngine>(loneSurrogate));
  EXPECT_EQ(errorOf(call("recognize", request())), "ocr_failed: Invalid OCR text");
}

TEST_F(OcrChannel, OneRequestAtATimeAndACancelEndsIt) {
  FakeEngine::Script script;
  script.hold = true;
  script.observations = {{u"held", {0.1, 0.1, 0.2, 0.2}, 0.5F}};
  auto engine = std::make_shared<FakeEngine>(script);
  registerWith(engine);

  // A cancel of another request changes nothing; the running one finishes normally.
  PendingReply first = send("recognize", request());
  awaitHeld(*engine);
  // The same call on an idle bridge is answered ocr_invalid, so the busy check comes before the
  // arguments are looked at.
  EXPECT_EQ(errorOf(call("recognize", FlutterValue())), "ocr_busy: Local OCR is still active");
  EXPECT_FALSE(valueOf(call("cancel", mapOf({{"requestId", std::string(32, 'x')}}))).isPresent());  // nil
  EXPECT_FALSE(first->has_value());
  engine->release();
  EXPECT_EQ(valueOf(await(first))["lines"].list().size(), 1u);

  // A cancel of the running request is answered at once, and ends the recognition in mid-run.
  auto holding = std::make_shared<FakeEngine>(script);
  registerWith(holding);
  PendingReply second = send("recognize", request());
  awaitHeld(*holding);
  EXPECT_FALSE(valueOf(call("cancel", mapOf({{"requestId", kRequestId}}))).isPresent());  // nil
  // This engine is never released, so the reply can only come from the cancel.
  EXPECT_EQ(errorOf(await(second)), "ocr_cancelled: Local OCR cancelled");

  // The bridge is idle again.
  FakeEngine::Script quick;
  registerWith(std::make_shared<FakeEngine>(quick));
  EXPECT_EQ(valueOf(call("recognize", request()))["lines"].list().size(), 0u);
}

TEST_F(OcrChannel, RecognisesARenderedPageWithTesseract) {
  registerWith(tesseractEngine());
  FlutterValue capabilities = valueOf(call("capabilities"));
  FlutterValue::List languages = capabilities["languages"].list();
  EXPECT_NE(std::find(languages.begin(), languages.end(), FlutterValue("en-US")), languages.end());
  EXPECT_TRUE(capabilities["providerVersion"].string().starts_with("5-"));

  std::vector<testing::TextLine> drawn;
  QImage page = testing::renderLines({"Read through the channel", "second line here"}, QSize(900, 240), true, &drawn);
  Bytes png = testing::encodePng(page);
  // Width and height have to repeat the size of the rendered page, or the recogniser refuses the
  // raster as a mismatch.
  FlutterValue answer = valueOf(call("recognize", request({{"width", 900}, {"height", 240}}, png)));
  FlutterValue::List lines = answer["lines"].list();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["text"], FlutterValue("Read through the channel"));
  EXPECT_EQ(lines[1]["text"], FlutterValue("second line here"));
  // The first line's bottom lies above the second line's top: y grows downwards and the lines come
  // in reading order.
  EXPECT_LT(lines[0]["bounds"].list()[3].doubleValue(), lines[1]["bounds"].list()[1].doubleValue());
}

}  // namespace
}  // namespace tolvo_pdf::macos
