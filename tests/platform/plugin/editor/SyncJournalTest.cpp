/*
 * Exercises the journal that is replaced as a whole and guarded by a digest. A job is checked when
 * made, then run against the sealed file, and its reply is judged against the editor's moment. A
 * writer names the digest of the journal it last saw, and the write succeeds only if that is still
 * the stored one. The tests cover this chain of digests, the refusals that come before any file is
 * touched, and replies that arrive after access has changed.
 */
#include <gtest/gtest.h>

#include "core/base/Error.h"
#include "platform/plugin/editor/save/SyncJournal.h"
#include "platform/system/channel/ChannelArguments.h"
#include "tests/platform/plugin/editor/EditorWorkerFixture.h"

namespace tolvo_pdf::macos {
namespace {

class SyncJournals : public testing::EditorWorkerFixture {
 protected:
  // These two epochs are what a job remembers of the moment it was made in.
  drawing::CheckpointAdmission::Authority authority() const { return {moment_->generation, moment_->accessEpoch}; }

  FlutterReply run(bool write, FlutterValue::Map options) {
    return runSyncJournalJob(makeSyncJournalJob(write, FlutterValue(std::move(options)), document_, authority()));
  }

  // Leaving out the expected digest is itself a claim, namely that no journal exists yet.
  static FlutterValue::Map writing(const std::string& text, std::optional<std::string> expected = std::nullopt) {
    FlutterValue::Map map{{"bytes", FlutterValue::bytes(Bytes(text.begin(), text.end()))}};
    if (expected) map.emplace_back("expectedDigest", *expected);
    return map;
  }

  static std::string digestOf(const std::string& text) { return TPHash(asBytes(text)); }
};

TEST_F(SyncJournals, ReplaceOnlyTheJournalTheWriterLastSaw) {
  // A missing journal is a normal answer with both fields null, not an error.
  EXPECT_EQ(describe(run(false, {})), R"({"bytes": null, "digest": null})");
  // With no journal, a write must not name one; the digest of the new bytes comes back.
  EXPECT_EQ(describe(run(true, writing("outbox 1", digestOf("outbox 0")))), "tolvo_pdf_error: Sync journal changed");
  EXPECT_EQ(describe(run(true, writing("outbox 1"))), "\"" + digestOf("outbox 1") + "\"");

  FlutterReply read = run(false, {});
  ASSERT_TRUE(std::holds_alternative<FlutterValue>(read));
  const FlutterValue& journal = std::get<FlutterValue>(read);
  EXPECT_EQ(journal["bytes"].data(), Bytes({'o', 'u', 't', 'b', 'o', 'x', ' ', '1'}));
  EXPECT_EQ(journal["digest"], FlutterValue(digestOf("outbox 1")));

  // A journal exists now, so a write that names none is refused just like one that names an old
  // digest.
  EXPECT_EQ(describe(run(true, writing("outbox 2"))), "tolvo_pdf_error: Sync journal changed");
  EXPECT_EQ(describe(run(true, writing("outbox 2", digestOf("outbox 0")))), "tolvo_pdf_error: Sync journal changed");
  EXPECT_EQ(describe(run(true, writing("outbox 2", digestOf("outbox 1")))), "\"" + digestOf("outbox 2") + "\"");
  // The read confirms that the refused writes left the chain intact: outbox 1 was followed
  // directly by outbox 2.
  EXPECT_EQ(std::get<FlutterValue>(run(false, {}))["digest"], FlutterValue(digestOf("outbox 2")));
  // Sealed: the plaintext is nowhere on disk.
  EXPECT_FALSE(testing::anyFileHolds(directory_.path(), "outbox"));

  // Another member's key or another document's context does not open it, and nothing is replaced.
  document_.context += ":other";
  // The digest is the right one for the stored journal, so the changed context is what stops the
  // write.
  EXPECT_EQ(describe(run(true, writing("outbox 3", digestOf("outbox 2")))),
            "tolvo_pdf_error: Cannot authenticate local recovery");
}

TEST_F(SyncJournals, RefuseBadWritesBeforeAnyWork) {
  // Captures the fixture by reference, so the switch to object mode further down affects later
  // calls.
  auto refusal = [&](bool write, FlutterValue::Map options) -> std::string {
    try {
      makeSyncJournalJob(write, FlutterValue(std::move(options)), document_, authority());
    } catch (const Error& error) {
      return error.what();
    }
    return "accepted";
  };
  EXPECT_EQ(refusal(true, {}), "Invalid sync journal");
  EXPECT_EQ(refusal(true, {{"bytes", FlutterValue::bytes(Bytes{})}}), "Invalid sync journal");
  EXPECT_EQ(refusal(true, {{"bytes", "text"}}), "Invalid sync journal");
  // One byte over the limit is refused, and the next check shows that the limit itself is allowed.
  EXPECT_EQ(refusal(true, {{"bytes", FlutterValue::bytes(Bytes(kMaxSyncJournalBytes + 1))}}), "Invalid sync journal");
  EXPECT_EQ(refusal(true, {{"bytes", FlutterValue::bytes(Bytes(kMaxSyncJournalBytes))}}), "accepted");
  // A document kept in the object store only reads its retained legacy outbox.
  document_.objectMode = true;
  // These bytes would pass otherwise; the mode alone refuses the write, and reading stays
  // possible.
  EXPECT_EQ(refusal(true, writing("x")), "Legacy outbox is retained read-only after object migration");
  EXPECT_EQ(refusal(false, {}), "accepted");
  EXPECT_TRUE(std::filesystem::is_empty(directory_.path()));
}

TEST_F(SyncJournals, AnswerAccessChangedOnceTheAuthorityMovedOn) {
  SyncJournalJob job = makeSyncJournalJob(false, FlutterValue(FlutterValue::Map{}), document_, authority());
  struct Change {
    void (*apply)(EditorMoment&);
    std::string expected;
  };
  // Here a change of access counts and a change of text policy does not, the reverse of the scoped
  // records. A disposed editor has its own error, distinct from changed access.
  const Change changes[] = {
      {[](EditorMoment&) {}, "true"},
      {[](EditorMoment& m) { m.textPolicyEpoch += 1; }, "true"},
      {[](EditorMoment& m) { m.generation += 1; }, "tolvo_pdf_error: Sync journal access changed"},
      {[](EditorMoment& m) { m.accessEpoch += 1; }, "tolvo_pdf_error: Sync journal access changed"},
      {[](EditorMoment& m) { m.suspended = true; }, "tolvo_pdf_error: Sync journal access changed"},
      {[](EditorMoment& m) { m.closing = true; }, "tolvo_pdf_error: Sync journal access changed"},
      {[](EditorMoment& m) { m.alive = false; }, "tolvo_pdf_error: Editor disposed"},
  };
  for (const Change& change : changes) {
    // Each change applies to its own copy, so the fixture's moment stays the one the job was made
    // in.
    EditorMoment moment = *moment_;
    change.apply(moment);
    EXPECT_EQ(describe(judgeSyncJournalReply(job, moment, FlutterValue(true))), change.expected);
  }
}

}  // namespace
}  // namespace tolvo_pdf::macos
