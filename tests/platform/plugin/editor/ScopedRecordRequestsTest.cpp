/*
 * Follows two kinds of records, source links and review progress, through their three stages.
 * Making a job checks the arguments and throws on a bad one, running it reads or writes the sealed
 * file, and judging the reply compares the job with the editor's current moment. The helpers build
 * valid arguments from the fixture's document and moment, and the tests then spoil one thing at a
 * time.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/Error.h"
#include "platform/plugin/editor/save/ScopedRecordRequests.h"
#include "platform/system/Json.h"
#include "tests/platform/plugin/editor/EditorWorkerFixture.h"

namespace tolvo_pdf::macos {
namespace {

using Kind = ScopedRecordKind;

class ScopedRecords : public testing::EditorWorkerFixture {
 protected:
  // Links are bound to the source by its hash, while a review scope ends in a name such as
  // chapter-2. That is why another hash is refused for links, and why the review cases test the
  // form of the last part.
  FlutterValue::List linksScope() const { return {document_.member, document_.ocrDocument, document_.hash}; }
  FlutterValue::List reviewScope() const { return {document_.member, document_.ocrDocument, "chapter-2"}; }

  // The key is the scope written as a JSON array, with a leading number 1 for review. The review
  // key therefore reads [1,"member-a","document-a","chapter-2"], and the links key has three
  // strings and no number.
  static std::string keyOf(const FlutterValue::List& scope, bool review) {
    Json key = Json::array();
    if (review) key.push_back(1);
    for (const FlutterValue& text : scope) key.push_back(text.string());
    return writeJson(key);
  }

  // A complete and valid read request; a write adds its bytes and the expected revision to it.
  FlutterValue::Map arguments(Kind kind) const {
    bool review = kind == Kind::reviewProgress;
    FlutterValue::List scope = review ? reviewScope() : linksScope();
    return {{"scope", scope},
            {"sessionEpoch", static_cast<std::int64_t>(moment_->generation)},
            {"scopeKey", keyOf(scope, review)}};
  }

  // A record of `revision` for the scope key of `kind`, as the host writes it.
  Bytes record(Kind kind, int revision, std::string entry = "a") const {
    bool review = kind == Kind::reviewProgress;
    Json document = {{"version", 1},
                     {"scope", keyOf(review ? reviewScope() : linksScope(), review)},
                     {"revision", revision},
                     {review ? "progress" : "links", Json::array({entry})}};
    std::string text = writeJson(document);
    return Bytes(text.begin(), text.end());
  }

  // The expected revision is the one the writer last saw, 0 when there was no record yet. The
  // record itself must carry the next number.
  FlutterValue::Map writing(Kind kind, const Bytes& bytes, std::int64_t expected) const {
    FlutterValue::Map map = arguments(kind);
    map.emplace_back("bytes", FlutterValue::bytes(bytes));
    map.emplace_back("expectedRevision", expected);
    return map;
  }

  // Takes a request through making and running. An error thrown while making the job is not caught
  // here; refusal() is for those.
  std::string call(Kind kind, bool write, FlutterValue::Map map) {
    ScopedRecordJob job = makeScopedRecordJob(kind, write, FlutterValue(std::move(map)), document_, moment_->generation,
                                              moment_->textPolicyEpoch);
    return describe(runScopedRecordJob(job));
  }

  // Only makes the job and never runs it, so even an accepted write leaves the directory
  // untouched.
  std::string refusal(Kind kind, bool write, FlutterValue::Map map) {
    try {
      makeScopedRecordJob(kind, write, FlutterValue(std::move(map)), document_, moment_->generation,
                          moment_->textPolicyEpoch);
    } catch (const Error& error) {
      return error.what();
    }
    return "accepted";
  }

  // The map is a list of pairs, so appending a key that is already there would leave two entries.
  // An existing entry is overwritten in place, and a missing one is appended.
  static void set(FlutterValue::Map& map, const std::string& key, FlutterValue value) {
    for (auto& [name, entry] : map)
      if (name == FlutterValue(key)) {
        entry = std::move(value);
        return;
      }
    map.emplace_back(key, std::move(value));
  }
};

TEST_F(ScopedRecords, RefuseRequestsOfAnotherScopeOrSessionBeforeTouchingAFile) {
  struct Case {
    Kind kind;
    bool write;
    std::string key;
    FlutterValue value;
    std::string expected;
  };
  FlutterValue::List links = linksScope();
  FlutterValue::List otherSource = {links[0], links[1], std::string(64, 'd')};
  FlutterValue::List review = reviewScope();
  // Each case replaces one argument of a valid request. Keys are compared as parsed JSON, not as
  // text: extra spaces are accepted, and 1.0 counts as the leading 1 of a review key. A links
  // request with a review key is refused, as is a review request with a links key. The large body
  // is one byte over 1 MiB. The string with an embedded zero needs its explicit length of 3, or it
  // would end after the first letter.
  const Case cases[] = {
      {Kind::workspaceLinks, false, "sessionEpoch", 2, "Workspace notebook changed"},
      {Kind::workspaceLinks, false, "sessionEpoch", 3.5, "Workspace notebook changed"},
      {Kind::workspaceLinks, false, "scope", otherSource, "Workspace notebook changed"},
      {Kind::workspaceLinks, false, "scope", FlutterValue::List{links[0], links[1]}, "Workspace notebook changed"},
      {Kind::workspaceLinks, false, "scopeKey", keyOf(links, true), "Invalid workspace scope"},
      {Kind::workspaceLinks, false, "scopeKey", "[\"member-a\",", "Invalid workspace scope"},
      {Kind::workspaceLinks, false, "scopeKey",
       " [ \"member-a\" , \"document-a\" , \"" + std::string(64, 'c') + "\" ] ", "accepted"},
      {Kind::workspaceLinks, false, "scopeKey", std::string(10001, ' '), "Invalid workspace scope"},
      {Kind::workspaceLinks, true, "bytes", FlutterValue::bytes(Bytes{}), "Invalid workspace links"},
      {Kind::workspaceLinks, true, "bytes", FlutterValue::bytes(Bytes(1048577, '{')), "Invalid workspace links"},
      {Kind::workspaceLinks, true, "bytes", "{}", "Invalid workspace links"},
      {Kind::workspaceLinks, true, "expectedRevision", 1000000000, "Invalid workspace links"},
      {Kind::workspaceLinks, true, "expectedRevision", FlutterValue(), "Invalid workspace links"},
      {Kind::reviewProgress, false, "sessionEpoch", 4, "Review session changed"},
      {Kind::reviewProgress, false, "scope", FlutterValue::List{review[0], review[1], ""}, "Invalid review scope"},
      {Kind::reviewProgress, false, "scope", FlutterValue::List{review[0], review[1], std::string("a\0b", 3)},
       "Invalid review scope"},
      {Kind::reviewProgress, false, "scope", FlutterValue::List{review[0], review[1], std::string(513, 'x')},
       "Invalid review scope"},
      {Kind::reviewProgress, false, "scope", FlutterValue::List{"member-b", review[1], review[2]},
       "Review account or document changed"},
      {Kind::reviewProgress, false, "scopeKey", keyOf(review, false), "Invalid review scope key"},
      {Kind::reviewProgress, false, "scopeKey", "[2,\"member-a\",\"document-a\",\"chapter-2\"]",
       "Invalid review scope key"},
      {Kind::reviewProgress, false, "scopeKey", "[1.0,\"member-a\",\"document-a\",\"chapter-2\"]", "accepted"},
      {Kind::reviewProgress, true, "expectedRevision", -1, "Invalid review progress"},
  };
  for (const Case& c : cases) {
    // Starts from a write that would be accepted, revision 1 over expected 0, so the replaced
    // argument is the sole reason for a refusal.
    FlutterValue::Map map = c.write ? writing(c.kind, record(c.kind, 1), 0) : arguments(c.kind);
    set(map, c.key, c.value);
    EXPECT_EQ(refusal(c.kind, c.write, map), c.expected) << c.key << " " << c.value;
  }
  // No case may have created a file, the accepted ones included.
  EXPECT_TRUE(std::filesystem::is_empty(directory_.path()));
}

TEST_F(ScopedRecords, StoreRecordsUnderRevisionsAndKeepTheKindsApart) {
  // Both kinds use one directory. The review round still begins with an empty read although the
  // links file exists by then, which shows that the kinds do not share storage.
  for (Kind kind : {Kind::workspaceLinks, Kind::reviewProgress}) {
    bool review = kind == Kind::reviewProgress;
    std::string conflict = review ? "review_conflict: Review progress changed elsewhere"
                                  : "workspace_link_conflict: Source links changed elsewhere";
    std::string failed = review ? "review_storage_failed: Could not save review progress"
                                : "workspace_storage_failed: Could not save source links";
    SCOPED_TRACE(review ? "review" : "links");
    EXPECT_EQ(call(kind, false, arguments(kind)), "null");
    EXPECT_EQ(call(kind, true, writing(kind, record(kind, 1), 0)), "true");
    // Runs the job directly because the returned bytes are compared, not their description.
    FlutterReply read = runScopedRecordJob(makeScopedRecordJob(kind, false, FlutterValue(arguments(kind)), document_,
                                                               moment_->generation, moment_->textPolicyEpoch));
    ASSERT_TRUE(std::holds_alternative<FlutterValue>(read));
    EXPECT_EQ(std::get<FlutterValue>(read).data(), record(kind, 1));
    // Repeating a write that went through is harmless; another record from the same revision is a conflict.
    EXPECT_EQ(call(kind, true, writing(kind, record(kind, 1), 0)), "true");
    // Revision 1 is stored, so a different record that expects 0 is behind.
    EXPECT_EQ(call(kind, true, writing(kind, record(kind, 1, "b"), 0)), conflict);
    // Expecting revision 1 allows only revision 2. Skipping to 3 is reported as a failed save and
    // not as a conflict, since the expected revision is right.
    EXPECT_EQ(call(kind, true, writing(kind, record(kind, 3), 1)), failed);
    // Succeeds from revision 1, so the conflict and the failure before it changed nothing.
    EXPECT_EQ(call(kind, true, writing(kind, record(kind, 2), 1)), "true");
  }
  // Two files, one a kind, and both sealed: neither holds its plaintext.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory_.path())) {
    std::string suffix = entry.path().extension().string();
    // The comparison adds 1 for a matching file and 0 for others, so files with other extensions
    // do not disturb the count.
    files += suffix == ".links" || suffix == ".review";
  }
  EXPECT_EQ(files, 2u);
  // This name is part of the review record's scope, so plaintext storage of that record would
  // reveal it.
  EXPECT_FALSE(testing::anyFileHolds(directory_.path(), "chapter-2"));
}

TEST_F(ScopedRecords, AnswerStaleOnceTheSessionMovedOn) {
  // Both jobs are made once at the fixture's starting moment and judged against each changed
  // moment below.
  ScopedRecordJob links =
      makeScopedRecordJob(Kind::workspaceLinks, false, FlutterValue(arguments(Kind::workspaceLinks)), document_,
                          moment_->generation, moment_->textPolicyEpoch);
  ScopedRecordJob review =
      makeScopedRecordJob(Kind::reviewProgress, false, FlutterValue(arguments(Kind::reviewProgress)), document_,
                          moment_->generation, moment_->textPolicyEpoch);
  struct Change {
    void (*apply)(EditorMoment&);
    std::string links;
    std::string review;
  };
  // Generation and text policy make a reply stale, while a change of access alone does not.
  // Suspended and closing count as stale too. A disposed editor gives one general error for both
  // kinds.
  const Change changes[] = {
      {[](EditorMoment&) {}, "true", "true"},
      {[](EditorMoment& m) { m.accessEpoch += 1; }, "true", "true"},
      {[](EditorMoment& m) { m.generation += 1; }, "workspace_stale: Workspace session changed",
       "review_stale: Review session changed"},
      {[](EditorMoment& m) { m.textPolicyEpoch += 1; }, "workspace_stale: Workspace session changed",
       "review_stale: Review session changed"},
      {[](EditorMoment& m) { m.suspended = true; }, "workspace_stale: Workspace session changed",
       "review_stale: Review session changed"},
      {[](EditorMoment& m) { m.closing = true; }, "workspace_stale: Workspace session changed",
       "review_stale: Review session changed"},
      {[](EditorMoment& m) { m.alive = false; }, "tolvo_pdf_error: Editor disposed",
       "tolvo_pdf_error: Editor disposed"},
  };
  for (const Change& change : changes) {
    // A fresh copy for each case, so that changes do not add up.
    EditorMoment moment = *moment_;
    change.apply(moment);
    // A stale answer hides even a failure: the host reads again to learn what happened.
    EXPECT_EQ(describe(judgeScopedRecordReply(links, moment, FlutterValue(true))), change.links);
    EXPECT_EQ(describe(judgeScopedRecordReply(review, moment, FlutterValue(true))), change.review);
  }
  // The busy answer depends on the kind alone and needs no job.
  EXPECT_EQ(describe(scopedRecordBusy(Kind::reviewProgress)), "review_storage_busy: Review storage is busy");
}

}  // namespace
}  // namespace tolvo_pdf::macos
