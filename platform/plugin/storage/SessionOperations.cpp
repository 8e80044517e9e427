/*
 * Runs one named storage operation for a session and answers with a channel value.
 * runStorageOperation matches the caller's token and scope to the session, then looks the name up
 * in two tables: operations that read their own arguments, and operations on one reference decoded
 * for them. The handlers work on the session's vault and replica, or hold the legacy sync journal
 * open for one call. Roots pass between calls by pinning: reconciling, validating and retaining
 * from a root need its pin first. A failed check throws, and nothing here catches it.
 */
#include "platform/plugin/storage/SessionOperations.h"

#include <functional>
#include <map>

#include "core/base/Sha256.h"
#include "platform/plugin/storage/AnnotationStorageValues.h"
#include "platform/plugin/storage/DocumentIdentity.h"
#include "platform/services/keys/TPArchiveCrypto.h"

namespace tolvo_pdf::macos {
namespace {

// The 40 MiB bound is on plaintext and leaves room for sealing under the file's own limit:
// 41943040 + 128 = RecoveryFile::kMaximumLimit.
constexpr std::size_t kMaximumJournalBytes = 41943040;
constexpr std::size_t kMaximumLegacyBytes = 16777216;
// One message serves both a wrong token and a wrong scope, so the caller cannot tell which of them
// differed.
constexpr const char* kSessionChanged = "Annotation native storage session changed";

using Session = AnnotationSession::Impl;

// Byte arguments arrive as typed data of bytes; any other kind is a caller's mistake of type.
ByteSpan bytesArgument(const FlutterValue& value) {
  if (value.kind() != FlutterValue::Kind::bytes) throw ChannelValueError();
  return value.data();
}

FlutterValue bytesValue(Bytes bytes) { return FlutterValue::bytes(std::move(bytes)); }

// A checkpoint may have no root; the operations that answer with one treat that as a failure
// instead of returning null.
FlutterValue rootValue(const drawing::AnnotationCheckpoint& checkpoint) {
  require(checkpoint.root.has_value(), "Invalid annotation reference");
  return annotationReferenceValue(*checkpoint.root);
}

// Only an absent value gives nothing. A present one goes through annotationReference, so a
// malformed reference is not mistaken for a missing one.
std::optional<drawing::AnnotationObjectRef> optionalReference(const FlutterValue& value) {
  if (!value.isPresent()) return std::nullopt;
  return annotationReference(value);
}

void requirePinned(Session& s, const drawing::AnnotationObjectRef& root, const char* missing) {
  require(s.vault->storage().candidatePinned(root), missing);
}

// ---- The legacy sync journal -----------------------------------------------------------------------------------

struct Journal {
  RecoveryFile file;
  std::string context;
  std::optional<Bytes> plaintext;
  std::optional<std::string> digest;
};

// Opens the journal, holding its lock until the caller is done, and reads what it holds.
std::unique_ptr<Journal> openJournal(Session& s) {
  // Built in place on the heap because a RecoveryFile can be neither copied nor moved. The
  // returned pointer carries the lock: dropping it releases the name, and a second openJournal on
  // the same journal before that fails at once.
  auto journal = std::unique_ptr<Journal>(
      new Journal{RecoveryFile(s.folder.get(), syncJournalName(s.archiveIdentity), RecoveryFile::kMaximumLimit),
                  syncJournalContext(s.archiveContext), std::nullopt, std::nullopt});
  std::optional<Bytes> sealed = journal->file.read();
  // A missing file is no failure. Plaintext and digest stay empty together, which the reader
  // reports as two nulls and the writer matches against an absent expectedDigest.
  if (!sealed) return journal;
  Result<Bytes> opened = TPArchiveCrypto::open(*sealed, s.owner, journal->context);
  // A failed open, an empty plaintext and one above 40 MiB all end here. The writer also comes
  // this way, so it does not replace a journal it could not open.
  require(opened.ok() && !opened.value().empty() && opened.value().size() <= kMaximumJournalBytes,
          "Cannot authenticate original sync journal; pending notes retained");
  // The digest covers the plaintext, not the sealed box, so it equals the hash
  // writeLegacySyncJournal returned for the same bytes.
  journal->digest = sha256Hex(opened.value());
  journal->plaintext = std::move(opened).value();
  return journal;
}

FlutterValue readLegacySyncJournal(Session& s, const FlutterValue&) {
  auto journal = openJournal(s);
  if (!journal->plaintext) return mapOf({{"bytes", FlutterValue::null()}, {"digest", FlutterValue::null()}});
  return mapOf({{"bytes", bytesValue(std::move(*journal->plaintext))}, {"digest", *journal->digest}});
}

// The comparison and the replacement happen under the journal's lock: two writers that hold the same digest
// cannot both succeed.
FlutterValue writeLegacySyncJournal(Session& s, const FlutterValue& arguments) {
  auto journal = openJournal(s);
  const FlutterValue& given = arguments["expectedDigest"];
  std::optional<std::string> expected;
  if (given.isPresent()) expected = annotationHash(given);
  // Both sides are optional. Absent against absent allows the first write; absent against an
  // existing journal fails, as does a digest for a journal that is gone or holds other bytes.
  require(expected == journal->digest, "Original sync journal changed");
  const FlutterValue& bytes = arguments["bytes"];
  require(
      bytes.kind() == FlutterValue::Kind::bytes && !bytes.data().empty() && bytes.data().size() <= kMaximumJournalBytes,
      "Invalid legacy sync receipt");
  // Sealing is finished before the file is touched, so a failure here leaves the previous journal
  // in place.
  Result<Bytes> sealed = TPArchiveCrypto::seal(bytes.data(), s.owner, journal->context);
  require(sealed.ok(), "Cannot save original sync receipt; pending notes retained");
  journal->file.replace(sealed.value());
  // The caller can pass this hash as expectedDigest of its next write without reading the journal
  // again.
  return sha256Hex(bytes.data());
}

// ---- Operations without a reference ------------------------------------------------------------------------------

FlutterValue readLegacyCheckpoint(Session& s, const FlutterValue&) {
  // Once the document's checkpoint has a root, its notes live in the object store, and the legacy
  // recovery is refused instead of being offered as current.
  require(!s.vault->document().checkpoint().root, "Document uses object checkpoints");
  s.loadLegacyRecovery();
  if (!s.legacyRecovery) return FlutterValue::null();
  // Copied, not moved: the session keeps its legacyRecovery after this answer.
  return bytesValue(*s.legacyRecovery);
}

FlutterValue readObjectSyncJournal(Session& s, const FlutterValue&) {
  std::optional<Bytes> journal = s.vault->storage().readJournal();
  if (!journal) return FlutterValue::null();
  return bytesValue(std::move(*journal));
}

FlutterValue writeObjectSyncJournal(Session& s, const FlutterValue& arguments) {
  s.vault->storage().writeJournal(bytesArgument(arguments["bytes"]));
  return FlutterValue::null();
}

FlutterValue retainLegacyRecovery(Session& s, const FlutterValue& arguments) {
  ByteSpan archive = bytesArgument(arguments["bytes"]);
  require(!archive.empty() && archive.size() <= kMaximumLegacyBytes, "Invalid legacy annotation recovery");
  return rootValue(s.replica->retainLegacyRecovery(archive));
}

FlutterValue importAnnotationObjectBatch(Session& s, const FlutterValue& arguments) {
  // The whole batch is decoded before anything is stored.
  std::vector<drawing::AnnotationVerifiedWrite> writes =
      drawing::decodeAnnotationWriteBatch(bytesArgument(arguments["bytes"]));
  s.vault->objects().importBatch(writes);
  return FlutterValue::null();
}

FlutterValue reconcileAnnotationCandidates(Session& s, const FlutterValue& arguments) {
  drawing::AnnotationObjectRef remote = annotationReference(arguments["remote"]);
  std::optional<drawing::AnnotationObjectRef> local = optionalReference(arguments["local"]);
  std::optional<drawing::AnnotationObjectRef> ancestor = optionalReference(arguments["ancestor"]);
  // Every input must have been pinned before anything is merged.
  for (const auto* root : {&remote, local ? &*local : nullptr, ancestor ? &*ancestor : nullptr})
    if (root != nullptr) requirePinned(s, *root, "Reconciliation input pin missing");
  // Stays empty when no legacy input is given. Otherwise it only views the bytes inside
  // `arguments`, which must outlive the reconcile call.
  ByteSpan legacy;
  const FlutterValue& given = arguments["legacy"];
  if (given.isPresent()) {
    require(given.isTypedData() && !given.data().empty() && given.data().size() <= kMaximumLegacyBytes,
            "Invalid reconciliation legacy input");
    legacy = given.data();
  }
  drawing::AnnotationObjectRef candidate = s.replica->reconcile(local, remote, ancestor, legacy);
  // Pinned before the reference is returned, so the caller can pass it straight to
  // validateAnnotationCandidate or a further reconciliation, which both demand the pin.
  s.vault->storage().pinCandidate(candidate);
  return annotationReferenceValue(candidate);
}

// ---- Operations on one reference ---------------------------------------------------------------------------------

using ReferenceOperation = FlutterValue (*)(Session&, const drawing::AnnotationObjectRef&, const FlutterValue&);

FlutterValue retainRecoveriesFrom(Session& s, const drawing::AnnotationObjectRef& root, const FlutterValue&) {
  requirePinned(s, root, "Annotation candidate pin missing");
  return rootValue(s.replica->retainRecoveriesFrom(root));
}

FlutterValue readAnnotationObject(Session& s, const drawing::AnnotationObjectRef& reference, const FlutterValue&) {
  drawing::EncodedAnnotationObject encoded = drawing::encodeAnnotationObject(s.vault->objects().read(reference));
  // The object is encoded anew from what the store read, and the address that results must be the
  // one asked for. Bytes are therefore not returned under a reference they do not match.
  require(encoded.ref == reference, "Stored annotation address changed");
  return bytesValue(std::move(encoded.bytes));
}

FlutterValue containsAnnotationObject(Session& s, const drawing::AnnotationObjectRef& reference, const FlutterValue&) {
  return s.vault->storage().isVerified(reference);
}

FlutterValue importAnnotationObject(Session& s, const drawing::AnnotationObjectRef& reference,
                                    const FlutterValue& arguments) {
  ByteSpan bytes = bytesArgument(arguments["bytes"]);
  // A cheap check before decoding: a reference with length 500 refuses 499 or 501 bytes at once.
  require(bytes.size() == reference.length, "Invalid imported annotation object length");
  drawing::AnnotationObject object = drawing::decodeAnnotationObject(bytes, reference, s.scope);
  // Staging computes the address again from kind, payload and children. If it differs from the
  // reference, the import is reported as failed, although the stage call has already returned.
  drawing::AnnotationObjectRef staged = s.vault->objects().stage(object.kind, object.payload, object.children);
  require(staged == reference, "Imported annotation address changed");
  return FlutterValue::null();
}

FlutterValue pinAnnotationCandidate(Session& s, const drawing::AnnotationObjectRef& root, const FlutterValue&) {
  // This is how a caller meets the pin checks of the other operations: pin first, then validate,
  // reconcile or retain from the root.
  s.vault->storage().pinCandidate(root);
  return FlutterValue::null();
}

FlutterValue validateAnnotationCandidate(Session& s, const drawing::AnnotationObjectRef& root, const FlutterValue&) {
  // The result of inspect is discarded below, so an exception is the only sign that a candidate
  // did not pass; null means it did.
  requirePinned(s, root, "Annotation candidate pin missing");
  (void)s.replica->inspect(root);
  return FlutterValue::null();
}

using Operation = FlutterValue (*)(Session&, const FlutterValue&);

const std::map<std::string, Operation, std::less<>>& plainOperations() {
  // Built on first use and deliberately not deleted, so no destructor runs at exit while a late
  // call might still look a name up. A name belongs in one table only: this one is searched first
  // and would hide the other.
  static const auto* table = new std::map<std::string, Operation, std::less<>>{
      {"readLegacyCheckpoint", readLegacyCheckpoint},
      {"readLegacySyncJournal", readLegacySyncJournal},
      {"writeLegacySyncJournal", writeLegacySyncJournal},
      {"readObjectSyncJournal", readObjectSyncJournal},
      {"writeObjectSyncJournal", writeObjectSyncJournal},
      {"retainLegacyRecovery", retainLegacyRecovery},
      {"importAnnotationObjectBatch", importAnnotationObjectBatch},
      {"reconcileAnnotationCandidates", reconcileAnnotationCandidates},
  };
  return *table;
}

const std::map<std::string, ReferenceOperation, std::less<>>& referenceOperations() {
  static const auto* table = new std::map<std::string, ReferenceOperation, std::less<>>{
      {"retainRecoveriesFrom", retainRecoveriesFrom},
      {"readAnnotationObject", readAnnotationObject},
      {"containsAnnotationObject", containsAnnotationObject},
      {"importAnnotationObject", importAnnotationObject},
      {"pinAnnotationCandidate", pinAnnotationCandidate},
      {"validateAnnotationCandidate", validateAnnotationCandidate},
  };
  return *table;
}

}  // namespace

FlutterValue runStorageOperation(Session& s, const std::string& operation, const FlutterValue& arguments) {
  // Both checks come before the lookup, so a call from an earlier session reaches no handler,
  // whatever operation it names.
  const FlutterValue& token = arguments["token"];
  require(token.isString() && token.string() == s.token, kSessionChanged);
  require(annotationScope(arguments["scope"]) == s.scope, kSessionChanged);

  // These operations run without the "reference" argument being looked at;
  // reconcileAnnotationCandidates, for one, decodes its "remote", "local" and "ancestor" itself.
  if (auto plain = plainOperations().find(operation); plain != plainOperations().end())
    return plain->second(s, arguments);
  // The reference is read before the name is judged: an unknown name with a bad reference fails on the reference.
  drawing::AnnotationObjectRef reference = annotationReference(arguments["reference"]);
  auto found = referenceOperations().find(operation);
  require(found != referenceOperations().end(), "Unknown native annotation storage operation");
  return found->second(s, reference, arguments);
}

}  // namespace tolvo_pdf::macos
