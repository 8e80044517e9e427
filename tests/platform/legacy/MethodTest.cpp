/*
 * Checks the two ends of the legacy ink call: the arguments it accepts, and how work done on a
 * worker queue is answered. `answered` hands a function to `answerFromWorker`, runs the main
 * thread's event loop until the reply arrives, and then waits for the worker to finish so that a
 * second reply would be noticed. The tests then look at the number of replies, their thread and
 * their content.
 */
#include <QCoreApplication>

#include <atomic>
#include <vector>

#include "LegacyFixtures.h"
#include "platform/legacy/TPLegacyInkMethod.h"
#include "platform/system/channel/ChannelError.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos {
namespace {

using namespace testing;

TEST(LegacyInkMethod, ArgumentsAreCheckedBeforeAnythingIsQueued) {
  // The strokes are plain numbers, not records: at this stage only the list and its length are
  // checked, not what it holds.
  FlutterValue::List strokes(2000, FlutterValue(1));
  FlutterValue pdf = bytesValue(Bytes(10, 1));
  LegacyInkArguments passed = legacyInkArguments(mapOf({{"bytes", pdf}, {"strokes", strokes}}));
  EXPECT_EQ(passed.pdf, pdf.sharedData()) << "the bytes are shared, not copied";
  EXPECT_EQ(passed.strokes.list().size(), 2000u);
  // 2001 strokes, one too many. `passed` holds its own list and is not affected.
  strokes.push_back(1);
  for (const FlutterValue& refused :
       {mapOf({{"bytes", pdf}, {"strokes", strokes}}),
        mapOf({{"bytes", bytesValue({})}, {"strokes", FlutterValue::List{}}}),
        mapOf({{"bytes", "%PDF"}, {"strokes", FlutterValue::List{}}}), mapOf({{"strokes", FlutterValue::List{}}}),
        mapOf({{"bytes", pdf}, {"strokes", mapOf({})}}), mapOf({{"bytes", pdf}})})
    EXPECT_ERROR(legacyInkArguments(refused), "Invalid migration input");
}

// The count starts at zero and goes up with each reply, so it serves both as the signal to stop
// waiting and as proof of a single answer.
struct Answer {
  int count = 0;
  bool onMain = false;
  FlutterReply reply;
};

/// Runs `work` through `answerFromWorker` and waits on the main thread for its answer.
Answer answered(std::function<FlutterValue()> work) {
  application();
  // Shared with the callback, so the answer stays valid for as long as the callback exists.
  auto answer = std::make_shared<Answer>();
  SerialQueue& worker = workerQueue();
  answerFromWorker(worker, FlutterResult([answer](FlutterReply reply) {
                     ++answer->count;
                     answer->onMain = isMainThread();
                     answer->reply = std::move(reply);
                   }),
                   std::move(work));
  while (answer->count == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  std::atomic<bool> done = false;
  // The queue runs its blocks in order, so once this one has run, the work before it is over. The
  // flag is atomic because the worker writes it while the main thread reads it.
  worker.async([&] { done = true; });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Delivers whatever the worker posted to the main thread in the meantime, so a second reply
  // would be in the count before it is copied.
  QCoreApplication::processEvents();
  return *answer;
}

TEST(LegacyInkMethod, WorkerFailuresAreAnsweredOnceOnTheMainThread) {
  Answer value = answered([] { return FlutterValue::bytes(Bytes{1, 2}); });
  EXPECT_EQ(value.count, 1);
  EXPECT_TRUE(value.onMain);
  // Checked first because `std::get` throws when the reply holds the other type.
  ASSERT_TRUE(std::holds_alternative<FlutterValue>(value.reply));
  EXPECT_EQ(std::get<FlutterValue>(value.reply).data(), (Bytes{1, 2}));

  // The return type is written out because a lambda that only throws would be deduced as returning
  // void.
  Answer failed = answered([]() -> FlutterValue { throw Error("Legacy ink budget exceeded"); });
  EXPECT_EQ(failed.count, 1);
  ASSERT_TRUE(std::holds_alternative<FlutterError>(failed.reply));
  EXPECT_EQ(std::get<FlutterError>(failed.reply).code, "tolvo_pdf_error");
  EXPECT_EQ(std::get<FlutterError>(failed.reply).message, "Legacy ink budget exceeded");

  // An int has no message to pass on, so the reply carries a general text. Even such an exception
  // has to end in an answer.
  Answer strange = answered([]() -> FlutterValue { throw 42; });
  EXPECT_EQ(strange.count, 1);
  ASSERT_TRUE(std::holds_alternative<FlutterError>(strange.reply));
  EXPECT_EQ(std::get<FlutterError>(strange.reply).message, "Invalid editor command");
}

}  // namespace
}  // namespace tolvo_pdf::macos
