/*
 * Exercises annotation storage sessions against real files in a data directory that belongs to
 * each fixture. Constructing a session checks the identities and takes hold of the document;
 * opening it yields a snapshot, a checkpoint stores one, and the preparation reports what the
 * store already has. One live session at a time may hold a document and branch, so a test retires
 * or destroys a session before it reopens the same one. The legacy tests plant sealed recovery
 * files beside the store and check that they are either migrated or left byte for byte as they
 * were.
 */
#include "platform/plugin/storage/AnnotationSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "SessionFixtures.h"
#include "core/store/snapshot/TextDraft.h"
#include "platform/plugin/storage/DocumentIdentity.h"
#include "platform/plugin/storage/RecoveryFile.h"
#include "platform/system/channel/ChannelError.h"
#include "tests/core/archive/SessionFixtures.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::storage_test {
namespace {

namespace fs = std::filesystem;

// In lower case on purpose: the same UUID in upper case is refused as a branch.
constexpr char kBranch[] = "0f1e2d3c-4b5a-4697-8877-665544332211";

// For a session that cannot take hold of its document: the caller gets the general recovery
// message, which does not say that another session is in the way.
#define EXPECT_RECOVERY_FAILS(statement) \
  EXPECT_THROW_MESSAGE(statement, std::runtime_error, "Could not finish saving local recovery. Try again.")

TEST(AnnotationSession, ChecksIdentitiesAndSource) {
  DocumentFixture doc(1);
  // Constructs a session and drops it at once, since the checks under test all happen in the
  // constructor.
  auto make = [&](FlutterValue member, FlutterValue document, FlutterValue branch, ByteSpan pdf,
                  const drawing::AnnotationNamespace& scope) {
    AnnotationSession(std::make_shared<const Bytes>(pdf.begin(), pdf.end()), member, document, branch, scope,
                      doc.data.path().string());
  };
  FlutterValue member(doc.member), document(doc.document);
  struct Case {
    const char* name;
    FlutterValue member, document, branch;
    const char* message;
  };
  // Each row spoils one identity and leaves the others good. An absent branch is fine, as the rows
  // with {} and the last session of this test show, but a branch that is given has to be a UUID in
  // lower case. The NUL row passes its length of 3 explicitly, because a string built from the
  // literal alone would end at "a".
  const Case cases[] = {
      {"member of 513 units", std::string(513, 'm'), document, {}, "Invalid annotation identity"},
      {"member not a string", 7, document, {}, "Invalid annotation identity"},
      {"empty document id", member, "", {}, "Invalid annotation identity"},
      {"NUL in the member", std::string("a\0b", 3), document, {}, "Invalid annotation identity encoding"},
      {"empty branch", member, document, "", "Invalid annotation identity"},
      {"upper-case branch", member, document, "0F1E2D3C-4B5A-4697-8877-665544332211", "Invalid recovery branch"},
      {"branch that is no UUID", member, document, "branch", "Invalid recovery branch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_ERROR(make(c.member, c.document, c.branch, doc.pdf, doc.scope), c.message);
  }
  drawing::AnnotationNamespace otherSource = doc.scope;
  // The new source is well formed but does not belong to this PDF, so the session has to compare
  // the two and not just check the format.
  otherSource.source = randomHex();
  EXPECT_ERROR(make(member, document, {}, doc.pdf, otherSource),
               "Invalid native annotation storage identity or source");
  EXPECT_ERROR(make(member, document, {}, {}, doc.scope), "Invalid native annotation storage identity or source");
  drawing::AnnotationNamespace badScope = doc.scope;
  badScope.legacy = std::string(64, 'A');
  EXPECT_ERROR(make(member, document, {}, doc.pdf, badScope), "Invalid native annotation storage identity or source");

  // 512 units is the largest identity.
  AnnotationSession longest(std::make_shared<const Bytes>(doc.pdf), std::string(512, 'm'), document, {}, doc.scope,
                            doc.data.path().string());
  EXPECT_TRUE(longest.active());
}

TEST(AnnotationSession, RefusesAPdfOfTooManyPages) {
  DocumentFixture doc(10001);
  EXPECT_ERROR(doc.session(), "Invalid PDF page count");
}

TEST(AnnotationSession, ASecondSessionOnTheDocumentIsRefusedUntilTheFirstIsRetired) {
  DocumentFixture doc;
  auto first = doc.session();
  // The first session is still alive and holds the document.
  EXPECT_RECOVERY_FAILS(doc.session());
  // Another branch of the same document is another archive, with files and a store of its own.
  auto branched = doc.session(kBranch);
  EXPECT_NE(branched->archiveIdentity(), first->archiveIdentity());
  EXPECT_NE(branched->recoveryPath(), first->recoveryPath());
  EXPECT_EQ(branched->archiveContext(), first->archiveContext() + ":recovery-branch:" + kBranch);
  // Retiring is enough to let go of the document; the object itself lives on and still answers for
  // its identity below.
  first->retire();
  auto second = doc.session();
  EXPECT_EQ(second->archiveIdentity(), first->archiveIdentity());
  // The archive identity belongs to the document and stays the same, while the token is new for
  // each session.
  EXPECT_NE(second->token(), first->token());

  std::string recovery = recoveryDirectory(doc.data.path().string());
  // Both directories are open to their owner only.
  EXPECT_EQ(modeOf(doc.data.path().string() + "/TolvoPDF"), 0700);
  EXPECT_EQ(modeOf(recovery), 0700);
  // Three sessions were made but only two stores exist: one for the document and one for its
  // branch. The second session on the document went back to the store of the first.
  int stores = 0;
  for (const auto& entry : fs::directory_iterator(recovery))
    stores += entry.path().extension() == ".objects-v1" && entry.is_directory();
  EXPECT_EQ(stores, 2);
}

TEST(AnnotationSession, ANewStoreHasNoCheckpoint) {
  DocumentFixture doc;
  auto session = doc.session();
  // The token is a random (version 4) UUID in upper case: the third group starts with 4 and the
  // fourth with 8, 9, A or B.
  EXPECT_TRUE(std::regex_match(session->token(), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                                            "[0-9A-F]{12}")));
  FlutterValue preparation = session->preparation();
  EXPECT_EQ(preparation["token"], FlutterValue(session->token()));
  EXPECT_EQ(preparation["scope"], annotationScopeValue(doc.scope));
  EXPECT_TRUE(preparation["root"].isNull());
  EXPECT_EQ(preparation["hasLegacyRecovery"], FlutterValue(false));
  // There is no page to show early, because an opening page is read from a checkpoint.
  EXPECT_FALSE(session->openingPage(0));
  // The sizes come from the PDF itself, so they are there before anything has been stored.
  EXPECT_EQ(session->sourceSizes().size(), 2u);
}

TEST(AnnotationSession, CheckpointsSurviveTheSession) {
  DocumentFixture doc;
  // Kept outside the inner block, so that the page id can be compared after the first session is
  // gone.
  drawing::PageId marked;
  {
    // The block destroys this session at its end; the reopening below would otherwise be refused.
    auto session = doc.session();
    drawing::AnnotationOpening opened = openEmpty(*session);
    // The first opening of a new store counts as a migration even with nothing to migrate; once a
    // checkpoint exists the origin is local.
    EXPECT_EQ(opened.origin, drawing::AnnotationOrigin::migration);
    drawing::AnnotationSnapshot snapshot = opened.snapshot;
    marked = snapshot.catalog.page(1).id;
    ASSERT_TRUE(snapshot.catalog.setBookmark(marked, true));
    Bytes reference = session->checkpoint({snapshot.catalog.withoutHistory(), std::nullopt, {}});
    EXPECT_EQ(std::string(reference.begin(), reference.begin() + 8), "TLVOREF1");
    EXPECT_TRUE(session->preparation()["root"].isMap());
    // Before the first checkpoint this gave nothing; now it answers with the bookmark just stored,
    // without the session being opened again.
    auto page = session->openingPage(1);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->page.bookmarked);
    EXPECT_EQ(page->pageCount, 2u);
  }
  auto reopened = doc.session();
  drawing::AnnotationOpening opened = openEmpty(*reopened);
  EXPECT_EQ(opened.origin, drawing::AnnotationOrigin::local);
  EXPECT_TRUE(opened.snapshot.catalog.page(1).bookmarked);
  // Page ids are stored with the catalog and not made anew at each opening, so whatever refers to
  // a page by id still finds it.
  EXPECT_EQ(opened.snapshot.catalog.page(1).id, marked);
}

// What the keyring cannot give now is not replaced: the session fails and the document's files stay as they were.
TEST(AnnotationSession, ALostKeyFailsTheSessionAndChangesNothing) {
  KeyringView keyring;
  // Without a working keyring the failure below would prove nothing about a lost key, so the test
  // stops here.
  ASSERT_TRUE(keyring.available());
  DocumentFixture doc;
  {
    auto session = doc.session();
    drawing::AnnotationSnapshot snapshot = openEmpty(*session).snapshot;
    snapshot.catalog.setBookmark(snapshot.catalog.page(0).id, true);
    session->checkpoint({snapshot.catalog.withoutHistory(), std::nullopt, {}});
  }
  std::string recovery = recoveryDirectory(doc.data.path().string());
  // Taken after the session has ended, so that its own writes are not mistaken for changes made by
  // the failing one.
  auto before = contentsUnder(recovery);
  keyring.remove(doc.member);
  EXPECT_ERROR(doc.session(),
               "Annotation recovery key unavailable; existing notes retained; key_status=osstatus:-25300");
  // No replacement key was made. A new key could not open the notes sealed under the old one, and
  // it would hide that the old one is missing.
  EXPECT_EQ(keyring.count(doc.member), 0);
  EXPECT_EQ(contentsUnder(recovery), before);
}

TEST(AnnotationSession, ACheckpointBindsAnUnboundTextDraft) {
  DocumentFixture doc;
  auto session = doc.session();
  drawing::AnnotationSnapshot snapshot = openEmpty(*session).snapshot;
  drawing::Mark box = drawing::testing::textBox();
  box.id = {};
  box.textMode = 0;
  // The draft names its page by id, so it has to be one from the catalog that is checkpointed with
  // it.
  drawing::PageId page = snapshot.catalog.page(0).id;
  drawing::TextDraft draft{"", drawing::TextBoxDraft{page, box}, {0, 0}};
  session->checkpoint({snapshot.catalog.withoutHistory(), draft, {}});
  session->retire();

  auto reopened = doc.session();
  drawing::AnnotationSnapshot restored = openEmpty(*reopened).snapshot;
  ASSERT_TRUE(restored.draft);
  // The digest is computed here from the restored catalog, so a match shows that the checkpoint
  // tied the draft to the very catalog it was stored with.
  EXPECT_EQ(restored.draft->baseCatalogDigest, drawing::textDraftCatalogDigest(restored.catalog));
}

TEST(AnnotationSession, ARetiredSessionRefusesEveryOperation) {
  DocumentFixture doc;
  auto session = doc.session();
  std::string token = session->token();
  // Taken while the session is active, because opening is itself refused afterwards and the
  // checkpoint below needs a snapshot.
  drawing::AnnotationSnapshot snapshot = openEmpty(*session).snapshot;
  session->retire();
  // Retiring a second time does nothing and does not fail.
  session->retire();
  EXPECT_FALSE(session->active());
  // The token and the parsed PDF stay readable after retirement; what touches the store is
  // refused.
  EXPECT_EQ(session->token(), token);
  EXPECT_EQ(session->sourceDocument()->pageCount(), 2);
  const char* retired = "Annotation storage session retired";
  EXPECT_ERROR(session->preparation(), retired);
  EXPECT_ERROR(session->openingPage(0), retired);
  EXPECT_ERROR(openEmpty(*session), retired);
  EXPECT_ERROR(session->checkpoint(snapshot), retired);
  EXPECT_ERROR(session->io("readLegacyCheckpoint", DocumentFixture::call(*session)), retired);
}

TEST(AnnotationSession, RefusesAnOversizedSeed) {
  DocumentFixture doc;
  auto session = doc.session();
  // One byte more than 16 MiB (16 x 1,048,576 = 16,777,216).
  Bytes seed(16777217);
  EXPECT_ERROR(session->open(seed, std::nullopt, false, {}, {}), "Invalid legacy annotation seed");
  // The refused opening left no checkpoint behind, so the session can still be opened with a
  // proper seed.
  EXPECT_FALSE(session->preparation()["root"].isMap());
}

// The legacy recovery file of a document from before its object store.
class LegacyRecoveryTest : public ::testing::Test {
 protected:
  // Creates the recovery directory as a side effect, so a test can put a file there before any
  // session has run.
  std::string legacyPath() const {
    DocumentArchive archive = documentArchive(doc.member, doc.document, doc.scope.source, "");
    return createRecoveryDirectory(doc.data.path().string()).path + "/" + archive.identity + ".sealed";
  }
  // The text a legacy file is sealed under. It has to match exactly when the file is opened, so
  // the tests append "-other" to get a file that is intact but does not open.
  std::string legacyContext() const { return documentIdentityText(doc.member, doc.document, doc.scope.source); }

  // An archive with a bookmark on the second page, made in a data directory of its own.
  Bytes bookmarkedArchive() {
    // A session in the directory of doc would create the object store there, and the legacy file
    // would then no longer be read at construction. The PDF and scope are copied so that the
    // archive still fits doc.
    DocumentFixture elsewhere;
    elsewhere.pdf = doc.pdf;
    elsewhere.scope = doc.scope;
    auto session = elsewhere.session();
    drawing::AnnotationSnapshot snapshot = openEmpty(*session).snapshot;
    snapshot.catalog.setBookmark(snapshot.catalog.page(1).id, true);
    return drawing::encodeAnnotationSnapshot(snapshot, doc.scope.source, session->sourceSizes(), true);
  }

  DocumentFixture doc;
};

TEST_F(LegacyRecoveryTest, IsMigratedIntoTheFirstCheckpoint) {
  // Written before the session is made, which looks for a legacy file while it is constructed.
  writeSealed(bookmarkedArchive(), legacyPath(), doc.member, legacyContext());
  auto session = doc.session();
  EXPECT_EQ(session->preparation()["hasLegacyRecovery"], FlutterValue(true));
  drawing::AnnotationOpening opened = session->open({}, std::nullopt, true, {}, {});
  EXPECT_EQ(opened.origin, drawing::AnnotationOrigin::migration);
  // The seed passed to open was empty, so the bookmark can only have come from the legacy file.
  EXPECT_TRUE(opened.snapshot.catalog.page(1).bookmarked);
}

// Until the store has a checkpoint of its own, a recovery file that appears after the session began (from a writer
// that does not take the lock) is still taken.
TEST_F(LegacyRecoveryTest, OneWrittenAfterTheSessionBeganIsSeenUntilTheFirstCheckpoint) {
  auto session = doc.session();
  FlutterValue call = DocumentFixture::call(*session);
  // No legacy file yet: the answer is null and not an error.
  EXPECT_TRUE(session->io("readLegacyCheckpoint", call).isNull());
  Bytes archive = bookmarkedArchive();
  Bytes sealed = TPArchiveCrypto::seal(archive, doc.member, legacyContext()).value();
  // A plain stream goes around the lock of the live session. The temporary closes at the end of
  // the statement, so the bytes are in the file before the next read.
  std::ofstream(legacyPath(), std::ios::binary)
      .write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
  // The host gets the opened archive, not the sealed bytes of the file.
  EXPECT_EQ(session->io("readLegacyCheckpoint", call), FlutterValue::bytes(archive));
  EXPECT_TRUE(openEmpty(*session).snapshot.catalog.page(1).bookmarked);
  // The opening above stored the first checkpoint, and from then on the legacy file is refused as
  // a source.
  EXPECT_ERROR(session->io("readLegacyCheckpoint", call), "Document uses object checkpoints");
}

TEST_F(LegacyRecoveryTest, OneThatDoesNotOpenFailsTheSessionAndStaysAsItIs) {
  writeSealed(bookmarkedArchive(), legacyPath(), doc.member, legacyContext() + "-other");
  std::string before = testing::readFile(legacyPath());
  EXPECT_ERROR(doc.session(), "Cannot authenticate local recovery; existing notes retained");
  EXPECT_EQ(testing::readFile(legacyPath()), before);

  // Once the document has its object store, the legacy file is not read at construction.
  fs::remove(legacyPath());
  // Making a session and retiring it, without opening it, is enough to create the object store.
  doc.session()->retire();
  writeSealed(bookmarkedArchive(), legacyPath(), doc.member, legacyContext() + "-other");
  EXPECT_EQ(doc.session()->preparation()["hasLegacyRecovery"], FlutterValue(false));
  // Only the length is compared, because this file was sealed anew after the earlier contents were
  // read.
  EXPECT_EQ(testing::readFile(legacyPath()).size(), before.size());
}

// What each kind of damage to the legacy file answers, at the session's start and to a host: a file of no bytes
// fails as the file itself (its size is outside what a recovery file may have), one whose bytes are there but do
// not open as the authentication failure. The file is never changed.
TEST_F(LegacyRecoveryTest, DamageAnswersAsWhatItIsAndLeavesTheFileAsItIs) {
  const Bytes sealed = TPArchiveCrypto::seal(bookmarkedArchive(), doc.member, legacyContext()).value();
  const std::string good(reinterpret_cast<const char*>(sealed.data()), sealed.size());
  std::string flipped = good;
  // XOR with a value other than zero changes the byte whatever it was.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
  const std::string foreign = [&] {
    Bytes other = TPArchiveCrypto::seal(bookmarkedArchive(), doc.member, legacyContext() + "-other").value();
    return std::string(reinterpret_cast<const char*>(other.data()), other.size());
  }();
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
    const char* reason;
  };
  constexpr char kFile[] = "Could not finish saving local recovery. Try again.";
  constexpr char kAuthentication[] = "Cannot authenticate local recovery; existing notes retained";
  const Case cases[] = {
      {"empty", "", kFile, "local_storage"},
      {"cut short", good.substr(0, good.size() / 2), kAuthentication, "local_crypto_auth"},
      {"a byte changed", flipped, kAuthentication, "local_crypto_auth"},
      {"another document's", foreign, kAuthentication, "local_crypto_auth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Truncating removes the bytes of the case before. Each row also relies on the failed session
    // before it having left no object store, since the legacy file would then not be read and
    // nothing would be thrown.
    std::ofstream(legacyPath(), std::ios::binary | std::ios::trunc) << c.bytes;
    // Stays empty if the session is made after all, and the comparison below then fails.
    std::string message;
    try {
      doc.session();
    } catch (const std::exception& failure) {
      message = failure.what();
    }
    EXPECT_EQ(message, c.message);
    // The host's reason is worked out from the message text alone, so a change of wording in the
    // message can change the reason a host sees.
    EXPECT_EQ(TPError(message).details["reason"], FlutterValue(c.reason));
    EXPECT_EQ(testing::readFile(legacyPath()), c.bytes);
  }
}

// A reload that fails leaves the session as it was: the recovery it had opened is still the one it offers.
TEST_F(LegacyRecoveryTest, AFailedReloadKeepsTheRecoveryAlreadyOpened) {
  Bytes archive = bookmarkedArchive();
  writeSealed(archive, legacyPath(), doc.member, legacyContext());
  // Reads and opens the good file now; the copy it keeps is what the last check relies on.
  auto session = doc.session();
  // Written past the session's lock, as by a writer that does not take it.
  Bytes foreign = TPArchiveCrypto::seal(archive, doc.member, legacyContext() + "-other").value();
  std::ofstream(legacyPath(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(foreign.data()), static_cast<std::streamsize>(foreign.size()));
  const char* unauthenticated = "Cannot authenticate local recovery; existing notes retained";
  // Opening reads the file again and does not fall back silently on the recovery it already has.
  EXPECT_ERROR(session->open({}, std::nullopt, false, {}, {}), unauthenticated);
  EXPECT_ERROR(session->io("readLegacyCheckpoint", DocumentFixture::call(*session)), unauthenticated);
  EXPECT_EQ(session->preparation()["hasLegacyRecovery"], FlutterValue(true));
}

TEST_F(LegacyRecoveryTest, SealedFilesOpenOnlyUnderTheirContext) {
  std::string path = legacyPath();
  writeSealed(asBytes("notes"), path, doc.member, "context");
  EXPECT_EQ(readSealed(path, doc.member, "context", 16), Bytes(asBytes("notes").begin(), asBytes("notes").end()));
  std::string before = testing::readFile(path);
  EXPECT_ERROR(readSealed(path, doc.member, "other", 16), "Cannot authenticate local recovery");
  // The context is right here, but "notes" is 5 bytes and the limit is 4. Too much content gives
  // the same error as a wrong context.
  EXPECT_ERROR(readSealed(path, doc.member, "context", 4), "Cannot authenticate local recovery");
  EXPECT_EQ(testing::readFile(path), before);
  std::string missing = path.substr(0, path.rfind('/') + 1) + std::string(64, 'e') + ".sealed";
  // A file that does not exist gives an empty result, so a caller can tell it from one that is
  // there and does not open.
  EXPECT_FALSE(readSealed(missing, doc.member, "context", 16));
}

}  // namespace
}  // namespace tolvo_pdf::macos::storage_test
