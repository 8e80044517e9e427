/*
 * Checks the documents that the review and workspace storages keep sealed on disk: their JSON
 * shape, the compare-and-replace on revision, and the refusal of foreign, locked or odd files.
 * Small helpers build the JSON and recognise a format's own errors, and the tests pass the
 * documents to revision, load and replace. A replace answers true when the document is stored,
 * false when the stored state isn't the expected one, and an error when the request or the file
 * can't be used.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "core/base/File.h"
#include "platform/services/stores/TPReviewProgressStorage.h"
#include "support/TempDirectory.h"

namespace tolvo_pdf::macos {
namespace {

using Code = TPScopedMetadataFile::Code;
using testing::TempDirectory;

constexpr const char* kOwner = "workspace-owner";
constexpr const char* kContext = "review:scope-a";

// The extra text is pasted before the closing brace, so it must start with a comma. The words
// "page 3" are later searched for on disk as proof of sealing.
std::string review(int revision, std::string_view scope = "scope-a", std::string extra = "") {
  return R"({"version":1,"scope":")" + std::string(scope) + R"(","revision":)" + std::to_string(revision) +
         R"(,"progress":["page 3"])" + extra + "}";
}

std::string elements(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += i ? ",0" : "0";
  return out + "]";
}

bool failsWith(const auto& result, const TPScopedMetadataFile::Format& format, Code code) {
  return !result.ok() && result.error().domain == format.domain && result.error().code == static_cast<int>(code) &&
         result.error().description == format.description;
}

TEST(ScopedMetadataFile, ChecksTheOuterShapeOfADocument) {
  const auto& r = TPScopedMetadataFile::review;
  const auto& w = TPScopedMetadataFile::workspace;
  struct Case {
    const TPScopedMetadataFile::Format* format;
    std::string text;
    bool valid;
  };
  // Rows sit on both sides of the upper bounds: review takes versions 1 and 2 and up to 2000
  // progress entries, workspace takes version 1 and up to 256 links, and revisions run from 0 to
  // 1000000000. A whole number may be written as 2.0, but 1.5 and true are refused; an unknown key
  // is let through.
  const Case cases[] = {
      {&r, review(1), true},
      {&r, R"({"version":2,"scope":"scope-a","revision":0,"progress":[]})", true},
      {&r, R"({"version":2.0,"scope":"scope-a","revision":7.0,"progress":[],"other":{"kept":true}})", true},
      {&w, R"({"version":1,"scope":"scope-a","revision":0,"links":[]})", true},
      {&w, R"({"version":2,"scope":"scope-a","revision":0,"links":[]})", false},
      {&r, R"({"version":3,"scope":"scope-a","revision":0,"progress":[]})", false},
      {&r, R"({"version":true,"scope":"scope-a","revision":0,"progress":[]})", false},
      {&r, R"({"version":1,"scope":"scope-b","revision":0,"progress":[]})", false},
      {&r, R"({"version":1,"scope":"scope-a","revision":1.5,"progress":[]})", false},
      {&r, R"({"version":1,"scope":"scope-a","revision":true,"progress":[]})", false},
      {&r, R"({"version":1,"scope":"scope-a","revision":-1,"progress":[]})", false},
      {&r, R"({"version":1,"scope":"scope-a","revision":1000000000,"progress":[]})", true},
      {&r, R"({"version":1,"scope":"scope-a","revision":1000000001,"progress":[]})", false},
      {&r, R"({"version":1,"scope":"scope-a","revision":0,"progress":{}})", false},
      {&r, R"({"version":1,"scope":"scope-a","revision":0})", false},
      {&r, R"({"version":1,"scope":"scope-a","revision":0,"progress":)" + elements(2000) + "}", true},
      {&r, R"({"version":1,"scope":"scope-a","revision":0,"progress":)" + elements(2001) + "}", false},
      {&w, R"({"version":1,"scope":"scope-a","revision":0,"links":)" + elements(256) + "}", true},
      {&w, R"({"version":1,"scope":"scope-a","revision":0,"links":)" + elements(257) + "}", false},
      {&r, "{}", false},
      {&r, "[]", false},
  };
  for (const Case& c : cases) {
    auto revision = TPScopedMetadataFile::revision(*c.format, asBytes(c.text), "scope-a");
    EXPECT_EQ(revision.ok(), c.valid) << c.text.substr(0, 120);
    if (!c.valid) {
      EXPECT_TRUE(failsWith(revision, *c.format, Code::invalidDocument)) << c.text.substr(0, 120);
    }
  }
  // Text that isn't JSON gives a Cocoa read error, while empty input, like a wrong shape, gives
  // the format's own invalidDocument.
  auto syntax = TPScopedMetadataFile::revision(r, asBytes("{\"version\":"), "scope-a");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error(), cocoaError(CocoaCode::propertyListReadCorrupt));
  EXPECT_TRUE(failsWith(TPScopedMetadataFile::revision(r, {}, "scope-a"), r, Code::invalidDocument));
}

TEST(ScopedMetadataFile, ReplacesOnlyFromTheExpectedRevision) {
  TempDirectory dir;
  std::string path = dir / "review.sealed";
  // A missing file loads as an empty success, not as an error. The load leaves a lock file behind
  // but creates no data file.
  auto loaded = TPReviewProgressStorage::load(path, kOwner, kContext, "scope-a");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded.value().empty());
  EXPECT_TRUE(std::filesystem::exists(path + ".lock"));
  EXPECT_FALSE(std::filesystem::exists(path));

  // The new document must carry the expected revision plus one. Here 2 is offered against 0, so
  // the request itself is invalid; below, 2 against 1 is well formed but nothing is stored yet, so
  // the answer is false.
  EXPECT_TRUE(failsWith(TPReviewProgressStorage::replace(path, asBytes(review(2)), kOwner, kContext, "scope-a", 0),
                        TPScopedMetadataFile::review, Code::invalidDocument));
  EXPECT_FALSE(TPReviewProgressStorage::replace(path, asBytes(review(2)), kOwner, kContext, "scope-a", 1).value());
  EXPECT_TRUE(TPReviewProgressStorage::replace(path, asBytes(review(1)), kOwner, kContext, "scope-a", 0).value());
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string sealed = testing::readFile(path);
  // A retry of the same replace answers yes without writing.
  EXPECT_TRUE(TPReviewProgressStorage::replace(path, asBytes(review(1)), kOwner, kContext, "scope-a", 0).value());
  EXPECT_EQ(testing::readFile(path), sealed);
  // Same revision but other content than what is stored, so it isn't taken for a retry: the
  // comparison covers the document and not just its number.
  EXPECT_FALSE(
      TPReviewProgressStorage::replace(path, asBytes(review(1, "scope-a", R"(,"x":1)")), kOwner, kContext, "scope-a", 0)
          .value());
  EXPECT_TRUE(TPReviewProgressStorage::replace(path, asBytes(review(2)), kOwner, kContext, "scope-a", 1).value());
  auto stored = TPReviewProgressStorage::load(path, kOwner, kContext, "scope-a");
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::string(stored.value().begin(), stored.value().end()), review(2));
  EXPECT_FALSE(testing::anyFileHolds(dir.path(), "page 3"));

  // The expected revision's bound is tested before one is added to it.
  std::string top = R"({"version":1,"scope":"scope-a","revision":1000000000,"progress":[]})";
  // 999999999 plus one matches the document, so the request is valid and gets false because
  // revision 2 is stored. INT64_MAX plus one would overflow a signed integer, which is undefined
  // in C++, so it has to be refused before the addition.
  EXPECT_FALSE(TPReviewProgressStorage::replace(path, asBytes(top), kOwner, kContext, "scope-a", 999999999).value());
  EXPECT_TRUE(failsWith(TPReviewProgressStorage::replace(path, asBytes(top), kOwner, kContext, "scope-a", INT64_MAX),
                        TPScopedMetadataFile::review, Code::invalidDocument));
}

TEST(ScopedMetadataFile, AFileMovedToAnotherScopeNeitherOpensNorIsOverwritten) {
  TempDirectory dir;
  std::string a = dir / "a.sealed";
  std::string b = dir / "b.sealed";
  ASSERT_TRUE(TPReviewProgressStorage::replace(a, asBytes(review(1)), kOwner, kContext, "scope-a", 0).value());
  std::filesystem::copy_file(a, b);
  // The copy was sealed under the context of scope-a, so opening it under that of scope-b fails
  // authentication and its JSON is not judged at all.
  auto moved = TPReviewProgressStorage::load(b, kOwner, "review:scope-b", "scope-b");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, static_cast<int>(CryptoCode::authenticationFailure));
  // Expected revision 0 doesn't override a file that is present: the old document has to open
  // first, and its failure leaves the file as it was.
  auto overwrite =
      TPReviewProgressStorage::replace(b, asBytes(review(1, "scope-b")), kOwner, "review:scope-b", "scope-b", 0);
  ASSERT_FALSE(overwrite);
  EXPECT_EQ(overwrite.error().code, static_cast<int>(CryptoCode::authenticationFailure));
  EXPECT_EQ(testing::readFile(a), testing::readFile(b));
}

TEST(ScopedMetadataFile, ALockHolderOrAFileThatIsNotRegularFailsAtOnce) {
  TempDirectory dir;
  std::string path = dir / "links.sealed";
  const auto& w = TPScopedMetadataFile::workspace;
  {
    // Both descriptors belong to this process, so the lock has to belong to the open file, as with
    // flock; classic fcntl record locks don't conflict within one process. The holder lives only
    // to the end of this block, so the later loads get past the lock.
    file::Fd holder(::open((path + ".lock").c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_EQ(file::tryLockExclusive(holder.get()), file::LockResult::acquired);
    EXPECT_TRUE(failsWith(TPWorkspaceLinkStorage::load(path, kOwner, kContext, "scope-a"), w, Code::lockBusy));
    EXPECT_TRUE(failsWith(
        TPWorkspaceLinkStorage::replace(path, asBytes(R"({"version":1,"scope":"scope-a","revision":1,"links":[]})"),
                                        kOwner, kContext, "scope-a", 0),
        w, Code::lockBusy));
  }
  // A FIFO in the file's place must not hang the caller with the lock held.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_TRUE(failsWith(TPWorkspaceLinkStorage::load(path, kOwner, kContext, "scope-a"), w, Code::notARegularFile));
  std::filesystem::remove(path);
  // The link's target doesn't exist. Were the link followed, the file would look missing and load
  // as empty; openFailed shows that the link itself is refused.
  std::filesystem::create_symlink(dir / "elsewhere", path);
  EXPECT_TRUE(failsWith(TPWorkspaceLinkStorage::load(path, kOwner, kContext, "scope-a"), w, Code::openFailed));
  std::filesystem::remove(path);
  { std::ofstream empty(path); }
  // A file of zero length isn't taken as an empty document, unlike a missing one.
  EXPECT_TRUE(failsWith(TPWorkspaceLinkStorage::load(path, kOwner, kContext, "scope-a"), w, Code::notARegularFile));
}

TEST(ScopedMetadataFile, OfTwoRacingReplacementsOneWins) {
  TempDirectory dir;
  for (int round = 0; round < 8; ++round) {
    std::string path = dir / ("race-" + std::to_string(round));
    // The documents must differ: with equal ones the loser's call would count as a retry, which is
    // answered true, and both would win.
    std::string documents[2] = {review(1, "scope-a", R"(,"writer":0)"), review(1, "scope-a", R"(,"writer":1)")};
    std::atomic<int> wins{0};
    // A plain int is enough: the one winner writes it, and it is read after the joins.
    int winner = -1;
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < 2; ++i) {
      writers.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        for (;;) {
          auto result = TPReviewProgressStorage::replace(path, asBytes(documents[i]), kOwner, kContext, "scope-a", 0);
          if (!result && result.error().code == static_cast<int>(Code::lockBusy)) continue;  // callers retry
          ASSERT_TRUE(result) << result.error().description;
          if (result.value()) {
            ++wins;
            winner = i;
          }
          return;
        }
      });
    }
    go = true;
    for (auto& writer : writers) writer.join();
    // Must stop the test on failure: with no winner, the index used below would be -1.
    ASSERT_EQ(wins, 1);
    auto stored = TPReviewProgressStorage::load(path, kOwner, kContext, "scope-a");
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::string(stored.value().begin(), stored.value().end()), documents[winner]);
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().string().find(".replacing"), std::string::npos);
}

}  // namespace
}  // namespace tolvo_pdf::macos
