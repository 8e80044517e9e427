/*
 * Exercises the storage calls of AnnotationSession as a caller sees them: an operation name and a
 * map go in, a value or an error comes out. The fixture's io() adds the session's token and scope
 * to each call, and tests of those two fields call session->io() directly instead. Object tests
 * first use openEmpty(), which writes the checkpoint whose root they then read. Exchange tests
 * open a second session on a branch, which has a store of its own but the same scope, so objects
 * of one can be imported into the other.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "SessionFixtures.h"
#include "core/base/Sha256.h"
#include "platform/plugin/storage/AnnotationSession.h"
#include "platform/plugin/storage/AnnotationStorageValues.h"
#include "platform/plugin/storage/DocumentIdentity.h"
#include "platform/plugin/storage/RecoveryFile.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::storage_test {
namespace {

// Recovery branches must be lower-case UUIDs. Any valid one gives the second session a separate
// store for the same document.
constexpr char kBranch[] = "0f1e2d3c-4b5a-4697-8877-665544332211";

// The literal 0 also selects this overload, since the conversion to a size is preferred to the one
// to string_view, so bytes(0) is an empty byte value.
FlutterValue bytes(std::size_t size, std::uint8_t fill = 7) { return FlutterValue::bytes(Bytes(size, fill)); }
FlutterValue bytes(std::string_view text) { return FlutterValue::bytes(Bytes(text.begin(), text.end())); }

class StorageOperationsTest : public ::testing::Test {
 protected:
  // Token and scope are taken from the current session at each call, so this keeps working after a
  // test replaces the session.
  FlutterValue io(const std::string& operation, FlutterValue::Map extra = {}) {
    return session->io(operation, DocumentFixture::call(*session, std::move(extra)));
  }
  // Read afresh each time, because every new checkpoint moves the root.
  drawing::AnnotationObjectRef root() { return annotationReference(session->preparation()["root"]); }

  DocumentFixture doc;
  // Must stay below doc: the initializer uses it, and members are destroyed in reverse order, so
  // the session ends before its data directory is removed.
  std::unique_ptr<AnnotationSession> session = doc.session();
};

TEST_F(StorageOperationsTest, EveryCallMustBelongToTheSession) {
  const char* changed = "Annotation native storage session changed";
  FlutterValue scope = annotationScopeValue(doc.scope);
  // The scope is right in the first three refusals, so a missing, an invented and an outdated
  // token are each refused on their own account.
  EXPECT_ERROR(session->io("readObjectSyncJournal", mapOf({{"scope", scope}})), changed);
  EXPECT_ERROR(session->io("readObjectSyncJournal", mapOf({{"token", "token"}, {"scope", scope}})), changed);

  std::string earlier = session->token();
  // The new session is built before the assignment destroys the old object, so the old one has to
  // give up the document first.
  session->retire();
  session = doc.session();
  EXPECT_ERROR(session->io("readObjectSyncJournal", mapOf({{"token", earlier}, {"scope", scope}})), changed);

  for (const char* field : {"document", "source", "legacy"}) {
    // Each round changes one field to another well-formed hash, so all three fields have to be
    // compared with the session's scope.
    drawing::AnnotationNamespace other = doc.scope;
    (field == std::string("document") ? other.document
     : field == std::string("source") ? other.source
                                      : other.legacy) = randomHex();
    EXPECT_ERROR(session->io("readObjectSyncJournal",
                             mapOf({{"token", session->token()}, {"scope", annotationScopeValue(other)}})),
                 changed);
  }
  // A scope has exactly three entries. A fourth makes it malformed, which is reported as such and
  // not as a changed session.
  FlutterValue::Map four = scope.map();
  four.emplace_back("extra", randomHex());
  EXPECT_ERROR(session->io("readObjectSyncJournal", mapOf({{"token", session->token()}, {"scope", four}})),
               "Invalid annotation scope");
  // The same operation with the right token and scope passes, so the refusals above were not about
  // the journal, which is still absent.
  EXPECT_TRUE(io("readObjectSyncJournal").isNull());
}

TEST_F(StorageOperationsTest, ReferencesAreCheckedBeforeTheNameIsJudged) {
  auto reference = [](FlutterValue kind, FlutterValue size, FlutterValue digest) {
    return mapOf({{"kind", kind}, {"bytes", size}, {"sha256", digest}});
  };
  std::string digest = randomHex();
  struct Case {
    const char* name;
    FlutterValue reference;
    const char* message;
  };
  // Kind 1 with 300 bytes and this digest is accepted at the end of the test, so in each case only
  // the altered part can be at fault.
  const Case cases[] = {
      {"kind 4", reference(4, 300, digest), "Invalid annotation reference number"},
      {"276 bytes", reference(1, 276, digest), "Invalid annotation reference number"},
      {"262145 bytes", reference(1, 262145, digest), "Invalid annotation reference number"},
      {"a boolean kind", reference(true, 300, digest), "Invalid annotation reference number"},
      {"300.5 bytes", reference(1, 300.5, digest), "Invalid annotation reference number"},
      {"NaN bytes", reference(1, std::nan(""), digest), "Invalid annotation reference number"},
      {"an upper-case digest", reference(1, 300, std::string(64, 'A')), "Invalid annotation hash"},
      {"a fourth entry", mapOf({{"kind", 1}, {"bytes", 300}, {"sha256", digest}, {"x", 1}}),
       "Invalid annotation reference"},
      {"missing", FlutterValue(), "Invalid annotation reference"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_ERROR(io("containsAnnotationObject", {{"reference", c.reference}}), c.message);
    // If the name were judged first, this call would report an unknown operation instead.
    EXPECT_ERROR(io("noSuchOperation", {{"reference", c.reference}}), c.message);
  }
  FlutterValue valid = reference(1, 300.0, digest);  // a whole double counts
  // A well-formed reference to an object that is not stored is answered with false, not with an
  // error.
  EXPECT_EQ(io("containsAnnotationObject", {{"reference", valid}}), FlutterValue(false));
  EXPECT_ERROR(io("noSuchOperation", {{"reference", valid}}), "Unknown native annotation storage operation");
}

TEST_F(StorageOperationsTest, LegacyCheckpointOnlyBeforeTheFirstObjectCheckpoint) {
  EXPECT_TRUE(io("readLegacyCheckpoint").isNull());
  // The first object checkpoint closes the old format for reading, even though no legacy
  // checkpoint was ever there.
  openEmpty(*session);
  EXPECT_ERROR(io("readLegacyCheckpoint"), "Document uses object checkpoints");
}

TEST_F(StorageOperationsTest, TheLegacySyncJournalIsReplacedOnlyFromWhatTheWriterSaw) {
  // An absent journal still gives a map, with both fields null, so the digest can be handed back
  // unchanged as the expected one.
  FlutterValue empty = io("readLegacySyncJournal");
  EXPECT_TRUE(empty["bytes"].isNull());
  EXPECT_TRUE(empty["digest"].isNull());

  // A digest is expected but no journal exists, which counts as a change just like a different
  // journal.
  EXPECT_ERROR(io("writeLegacySyncJournal", {{"expectedDigest", randomHex()}, {"bytes", bytes("first")}}),
               "Original sync journal changed");
  EXPECT_ERROR(io("writeLegacySyncJournal", {{"bytes", FlutterValue::bytes(Bytes{})}}), "Invalid legacy sync receipt");
  EXPECT_ERROR(io("writeLegacySyncJournal", {{"bytes", "text"}}), "Invalid legacy sync receipt");
  // A null digest states that the writer saw no journal. Leaving the entry out means the same, as
  // the last test of recovery folders relies on.
  FlutterValue first =
      io("writeLegacySyncJournal", {{"expectedDigest", FlutterValue::null()}, {"bytes", bytes("first")}});
  // The result is the hash of the plain bytes, and the writer passes it as expectedDigest in its
  // next write.
  EXPECT_EQ(first, FlutterValue(sha256Hex(asBytes("first"))));

  FlutterValue read = io("readLegacySyncJournal");
  EXPECT_EQ(read["bytes"], bytes("first"));
  EXPECT_EQ(read["digest"], first);

  // Without a digest the writer claims that no journal exists, but "first" is there by now, so
  // nothing is overwritten.
  EXPECT_ERROR(io("writeLegacySyncJournal", {{"bytes", bytes("second")}}), "Original sync journal changed");
  EXPECT_ERROR(
      io("writeLegacySyncJournal", {{"expectedDigest", sha256Hex(asBytes("stale"))}, {"bytes", bytes("second")}}),
      "Original sync journal changed");
  EXPECT_ERROR(io("writeLegacySyncJournal", {{"expectedDigest", "ABC"}, {"bytes", bytes("second")}}),
               "Invalid annotation hash");
  // The digest of "first" matches what is stored, so this is the one replacement that goes
  // through.
  EXPECT_EQ(io("writeLegacySyncJournal", {{"expectedDigest", first}, {"bytes", bytes("second")}}),
            FlutterValue(sha256Hex(asBytes("second"))));
  EXPECT_EQ(io("readLegacySyncJournal")["bytes"], bytes("second"));

  // Sealed under the archive context and the journal's own label: the same bytes open as a journal only.
  std::string path = recoveryDirectory(doc.data.path().string()) + "/" + session->archiveIdentity() + ".sync";
  EXPECT_EQ(readSealed(path, doc.member, syncJournalContext(session->archiveContext()), 41943040),
            Bytes(asBytes("second").begin(), asBytes("second").end()));
}

// The session's files go into the recovery folder it made and checked: a folder put under its path since, here a
// link to another place that has a recovery folder of its own, gets nothing.
TEST_F(StorageOperationsTest, FilesGoIntoTheFolderThatWasCheckedWhateverItsPathNamesSince) {
  namespace fs = std::filesystem;
  const fs::path data = doc.data.path();
  TempDirectory elsewhere;
  fs::create_directory(elsewhere.path() / "recovery");
  // The other folder gets the private mode that a recovery folder needs, so its mode cannot be
  // what keeps the file out.
  fs::permissions(elsewhere.path() / "recovery", fs::perms::owner_all);
  // Renaming moves the folder the session has checked without replacing it. The old path then
  // leads through the link to the other one.
  fs::rename(data / "TolvoPDF", data / "TolvoPDF-moved");
  fs::create_directory_symlink(elsewhere.path(), data / "TolvoPDF");
  // The write succeeds as usual; the two checks below show that it landed in the moved folder and
  // not where the path now points.
  EXPECT_EQ(io("writeLegacySyncJournal", {{"bytes", bytes("kept")}}), FlutterValue(sha256Hex(asBytes("kept"))));
  EXPECT_TRUE(fs::is_empty(elsewhere.path() / "recovery"));
  EXPECT_TRUE(fs::is_regular_file(data / "TolvoPDF-moved/recovery" / (session->archiveIdentity() + ".sync")));
}

TEST_F(StorageOperationsTest, ObjectSyncJournalAndBatchLimits) {
  openEmpty(*session);
  EXPECT_ERROR(io("writeObjectSyncJournal", {{"bytes", bytes(8193)}}), "Invalid annotation reference journal size");
  EXPECT_ERROR(io("writeObjectSyncJournal", {{"bytes", bytes(0)}}), "Invalid annotation reference journal size");
  // Both refused sizes, 8193 and 0, left no journal behind. The next write has 8192 bytes, the
  // largest size accepted.
  EXPECT_TRUE(io("readObjectSyncJournal").isNull());
  // The fill of 3 differs from the default 7 of the refused writes, so the bytes read back can
  // only come from this one.
  EXPECT_TRUE(io("writeObjectSyncJournal", {{"bytes", bytes(8192, 3)}}).isNull());
  EXPECT_EQ(io("readObjectSyncJournal"), bytes(8192, 3));

  EXPECT_ERROR(io("importAnnotationObjectBatch", {{"bytes", bytes(528717)}}), "Invalid annotation batch frame");
  EXPECT_ERROR(io("retainLegacyRecovery", {{"bytes", bytes(0)}}), "Invalid legacy annotation recovery");
}

// Copies `reference` and everything below it from one store to another, through the storage calls alone.
void carry(const std::function<FlutterValue(const std::string&, FlutterValue::Map)>& from,
           const std::function<FlutterValue(const std::string&, FlutterValue::Map)>& to,
           const drawing::AnnotationNamespace& scope, const drawing::AnnotationObjectRef& reference) {
  FlutterValue value = annotationReferenceValue(reference);
  // Children are imported before their parent, so an object that is present is taken to have
  // everything below it. This ends the recursion and copies shared objects once.
  if (to("containsAnnotationObject", {{"reference", value}}).boolValue()) return;
  FlutterValue encoded = from("readAnnotationObject", {{"reference", value}});
  // Decoding needs the reference and the scope as well as the bytes. Both stores must therefore
  // belong to the same scope.
  for (const auto& child : drawing::decodeAnnotationObject(encoded.data(), reference, scope).children)
    carry(from, to, scope, child);
  // Importing last means that a copy broken off halfway never leaves a parent whose children are
  // missing.
  EXPECT_TRUE(to("importAnnotationObject", {{"reference", value}, {"bytes", encoded}}).isNull());
}

// Two replicas of one document (here two branches, each with a store of its own) exchange roots and reconcile.
TEST_F(StorageOperationsTest, TwoReplicasExchangeObjectsAndReconcile) {
  drawing::AnnotationSnapshot mine = openEmpty(*session).snapshot;
  // This side marks page 0 and the other marks page 1, so the two roots differ and neither
  // contains the other's change.
  mine.catalog.setBookmark(mine.catalog.page(0).id, true);
  session->checkpoint({mine.catalog.withoutHistory(), std::nullopt, {}});
  // Taken after the checkpoint, so that the root includes the bookmark.
  drawing::AnnotationObjectRef remote = root();

  auto other = doc.session(kBranch);
  drawing::AnnotationSnapshot theirs = openEmpty(*other).snapshot;
  theirs.catalog.setBookmark(theirs.catalog.page(1).id, true);
  other->checkpoint({theirs.catalog.withoutHistory(), std::nullopt, {}});
  auto mineCall = [&](const std::string& op, FlutterValue::Map extra) { return io(op, std::move(extra)); };
  auto theirCall = [&](const std::string& op, FlutterValue::Map extra) {
    return other->io(op, DocumentFixture::call(*other, std::move(extra)));
  };
  FlutterValue local = other->preparation()["root"];

  carry(mineCall, theirCall, doc.scope, remote);
  FlutterValue remoteValue = annotationReferenceValue(remote);
  EXPECT_EQ(theirCall("containsAnnotationObject", {{"reference", remoteValue}}), FlutterValue(true));
  // Having the object in the store is not enough: a candidate has to be pinned before it can be
  // validated.
  EXPECT_ERROR(theirCall("validateAnnotationCandidate", {{"reference", remoteValue}}),
               "Annotation candidate pin missing");
  EXPECT_TRUE(theirCall("pinAnnotationCandidate", {{"reference", remoteValue}}).isNull());
  EXPECT_TRUE(theirCall("validateAnnotationCandidate", {{"reference", remoteValue}}).isNull());

  // Every input is pinned before anything is merged.
  EXPECT_ERROR(theirCall("reconcileAnnotationCandidates", {{"remote", remoteValue}, {"local", local}}),
               "Reconciliation input pin missing");
  // Legacy input may be left out, but when given it must not be empty.
  EXPECT_ERROR(theirCall("reconcileAnnotationCandidates", {{"remote", remoteValue}, {"legacy", bytes(0)}}),
               "Invalid reconciliation legacy input");
  // The remote root was pinned above, so with the local one both inputs are now held and the merge
  // may start. The null ancestor says that no common earlier root is given.
  theirCall("pinAnnotationCandidate", {{"reference", local}});
  FlutterValue candidate = theirCall("reconcileAnnotationCandidates",
                                     {{"remote", remoteValue}, {"local", local}, {"ancestor", FlutterValue::null()}});
  // Nothing here pins the result, yet validation needs a pin, so reconciling must have pinned it
  // already.
  EXPECT_TRUE(theirCall("validateAnnotationCandidate", {{"reference", candidate}}).isNull());
  FlutterValue retained = theirCall("retainRecoveriesFrom", {{"reference", candidate}});
  EXPECT_NE(retained, local);  // a new local checkpoint
  // The returned reference is the session's current root, not merely another stored object.
  EXPECT_EQ(retained, other->preparation()["root"]);
}

TEST_F(StorageOperationsTest, ImportedObjectsMustBeExactlyTheirReference) {
  openEmpty(*session);
  drawing::AnnotationObjectRef head = root();
  FlutterValue encoded = io("readAnnotationObject", {{"reference", annotationReferenceValue(head)}});
  // The length in a reference is that of the encoded object, which the first import below violates
  // by a single byte.
  ASSERT_EQ(encoded.data().size(), head.length);

  auto other = doc.session(kBranch);
  auto theirs = [&](const std::string& op, FlutterValue::Map extra) {
    return other->io(op, DocumentFixture::call(*other, std::move(extra)));
  };
  FlutterValue value = annotationReferenceValue(head);
  Bytes shorter(encoded.data().begin(), encoded.data().end() - 1);
  EXPECT_ERROR(theirs("importAnnotationObject", {{"reference", value}, {"bytes", FlutterValue::bytes(shorter)}}),
               "Invalid imported annotation object length");
  Bytes altered = encoded.data();
  // One flipped bit keeps the length right, so only the comparison of the contents with the digest
  // can notice it.
  altered.back() ^= 1;
  EXPECT_ERROR(theirs("importAnnotationObject", {{"reference", value}, {"bytes", FlutterValue::bytes(altered)}}),
               "Annotation object address mismatch");
  // Neither refused import may leave an object under the reference it claimed.
  EXPECT_EQ(theirs("containsAnnotationObject", {{"reference", value}}), FlutterValue(false));

  // A leaf or node is no candidate root.
  drawing::AnnotationObjectRef child = drawing::decodeAnnotationObject(encoded.data(), head, doc.scope).children.at(0);
  // The child is stored intact in this very session, so it is refused for its kind and not for
  // being absent.
  for (const char* op : {"pinAnnotationCandidate", "validateAnnotationCandidate", "retainRecoveriesFrom"})
    EXPECT_ERROR(io(op, {{"reference", annotationReferenceValue(child)}}), "Invalid annotation head reference");
}

}  // namespace
}  // namespace tolvo_pdf::macos::storage_test
