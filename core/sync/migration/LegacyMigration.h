#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/archive/session/Session.h"
#include "core/store/AnnotationDocument.h"
#include "core/store/snapshot/AnnotationSnapshot.h"

namespace tolvo_pdf::drawing {

/// The legacy archive that a migration expects: the store namespace's source and legacy identities and the
/// `dataSHA256` of the archive bytes, each 64 lowercase hexadecimal characters.
struct AnnotationLegacyBinding {
  std::string source;
  std::string legacy;
  std::string archiveDigest;
};

/// Called once the import record is in the transaction, before it is prepared; may add entries.
using LegacyMigrationHook = std::function<void(AnnotationTransaction& transaction, const AnnotationSnapshot& legacy)>;

/// Stages a legacy annotation archive ("TLVOANNO" or "TOLVOPDF", at most 16 MiB) into the empty document of
/// `objects`: every page with its metadata and its marks in legacy order, the page order, and the archive itself in
/// the import record. Then prepares the first root (generation 1), reads everything back through the migration
/// baseline and the page views, and compares it with the legacy snapshot page by page and mark by mark. Never
/// publishes: the prepared transaction is returned for the caller to commit. On failure the head is unchanged and
/// nothing staged is reachable from a root. Runs on the caller's thread.
AnnotationTransaction prepareLegacyAnnotationMigration(AnnotationObjects& objects, AnnotationDocument& document,
                                                       ByteSpan archive, const AnnotationLegacyBinding& binding,
                                                       const std::vector<PageSize>& pageSizes,
                                                       SourceGeometryPrecision precision,
                                                       const LegacyMigrationHook& hook);

}  // namespace tolvo_pdf::drawing
