// The "TLVOREF1" reference that the host keeps of every checkpoint.

#include <algorithm>
#include <charconv>
#include <future>
#include <limits>
#include <system_error>

#include "core/store/snapshot/AnnotationSnapshot.h"
#include "core/sync/AnnotationReplica.h"
#include "core/sync/migration/AnnotationMigrationBaseline.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::size_t kMaxReferenceBytes = 4096;
constexpr std::uint64_t kMaxReferencedGeneration = std::uint64_t{1} << 63;

void appendNumber(std::string& out, std::uint64_t value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

/// Whether the transport archive holds the same of both: the same page objects, no draft, the same receipts and
/// the same admission.
bool encodesAlike(const AnnotationSnapshot& a, const AnnotationSnapshot& b) {
  auto sameReceipt = [](const AppliedAnnotationReceipt& x, const AppliedAnnotationReceipt& y) {
    return x.applicationId == y.applicationId && x.sourceTag == y.sourceTag && x.page == y.page &&
           x.outputId == y.outputId;
  };
  return a.catalog.pages() == b.catalog.pages() && a.catalog.admission() == b.catalog.admission() && !a.draft &&
         !b.draft &&
         std::equal(a.receipts.begin(), a.receipts.end(), b.receipts.begin(), b.receipts.end(), sameReceipt);
}

}  // namespace

std::optional<std::string> AnnotationReplica::initialArchiveHash(const AnnotationCheckpoint& checkpoint,
                                                                 const AnnotationSnapshot& snapshot) {
  const std::optional<ArchiveComparison>& last = archiveComparison_;
  if (last && last->root == *checkpoint.root && encodesAlike(last->snapshot, snapshot)) return last->hash;
  std::optional<std::string> hash = compareWithOriginalArchive(checkpoint, snapshot);
  archiveComparison_ =
      ArchiveComparison{*checkpoint.root, {snapshot.catalog.withoutHistory(), snapshot.draft, snapshot.receipts}, hash};
  return hash;
}

std::optional<std::string> AnnotationReplica::compareWithOriginalArchive(const AnnotationCheckpoint& checkpoint,
                                                                         const AnnotationSnapshot& snapshot) {
  const std::string& source = objects_.annotationNamespace().source;
  Bytes archive = migration::originalArchiveBytes(objects_, document_, checkpoint);
  AnnotationSnapshot decoded = decode(archive);
  // The reference names the archive by its own digest; its bytes need not be held while the two sides are hashed.
  const std::string archiveHash = dataSHA256(archive);
  archive = {};
  std::vector<PageSize> pages = annotationSourcePages(decoded, source, sourcePageSizes_, precision_);
  // The two encodings are compared without their trailers, which equal bodies share, by the digests of the bodies:
  // each is hashed as it is encoded, never held whole. The original's is hashed on a thread of its own while this
  // one hashes the snapshot's, and waited for before this returns or throws; its failure comes after the snapshot's,
  // as when both are hashed here in turn.
  std::future<std::string> originalBody;
  try {
    originalBody = std::async(std::launch::async, [&] { return annotationArchiveBodyDigest(decoded, source, pages); });
  } catch (const std::system_error&) {
    // Without a thread it is hashed here, after the snapshot's.
  }
  bool same = false;
  try {
    std::string snapshotBody = annotationArchiveBodyDigest(snapshot, source, pages);
    same = snapshotBody ==
           (originalBody.valid() ? originalBody.get() : annotationArchiveBodyDigest(decoded, source, pages));
  } catch (const Error&) {
    // A snapshot that the transport archive cannot hold is not the archive it came from; a failure to encode the
    // archive itself passes through.
    try {
      encodeAnnotationSnapshot(snapshot, source, pages, false);
    } catch (const Error&) {
      return std::nullopt;
    }
    throw;
  }
  if (!same) return std::nullopt;
  return archiveHash;
}

Bytes AnnotationReplica::checkpointReference(const AnnotationSnapshot& snapshot) {
  AnnotationCheckpoint checkpoint = save(snapshot);
  require(checkpoint.root && checkpoint.generation < kMaxReferencedGeneration,
          "Unsupported annotation checkpoint generation");
  std::optional<std::string> hash;
  if (checkpoint.generation == 1) hash = initialArchiveHash(checkpoint, snapshot);

  const AnnotationNamespace& ns = objects_.annotationNamespace();
  std::string text = "TLVOREF1{\"scope\":{\"document\":\"";
  text += ns.document;
  text += "\",\"source\":\"";
  text += ns.source;
  text += "\",\"legacy\":\"";
  text += ns.legacy;
  text += "\"},\"root\":{\"kind\":";
  appendNumber(text, static_cast<std::uint64_t>(checkpoint.root->kind));
  text += ",\"bytes\":";
  appendNumber(text, checkpoint.root->length);
  text += ",\"sha256\":\"";
  text += checkpoint.root->digest;
  text += "\"},\"generation\":";
  appendNumber(text, checkpoint.generation);
  text += ",\"initial_archive_sha256\":";
  text += hash ? "\"" + *hash + "\"" : "null";
  text += "}";
  require(text.size() <= kMaxReferenceBytes, "Invalid native annotation reference size");
  return Bytes(text.begin(), text.end());
}

}  // namespace tolvo_pdf::drawing
