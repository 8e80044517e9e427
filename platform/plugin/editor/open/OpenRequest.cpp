/*
 * Turns the loosely typed arguments of an open call into an OpenRequest, throwing at the first
 * value that fails. checkOpenRequest reads fields in order of dependence: the session comes first,
 * because a root is accepted only in object mode, and the preview test then needs both. It only
 * reads the editor's document; setUpOpening applies the result afterwards. Conditions on the
 * session's preparation wait for checkPreviewPreparation, which identifyOpening calls from the
 * worker.
 */
#include "platform/plugin/editor/open/OpenRequest.h"

#include "platform/plugin/storage/AnnotationSession.h"
#include "platform/plugin/storage/AnnotationStorageValues.h"
#include "platform/plugin/storage/DocumentIdentity.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {
namespace {

// The length of a UUID in text: 32 hex digits and 4 hyphens.
constexpr std::size_t kRecoveryBranchUnits = 36;
constexpr char kObjectPreview[] = "Object preview requires an isolated revision cache";

/// Typed data as a shared buffer; null for any other kind (which counts as absent).
std::shared_ptr<const Bytes> typedBytes(const FlutterValue& value) {
  return value.isTypedData() ? value.sharedData() : nullptr;
}

/// True for true or 1 only.
bool flag(const FlutterValue& value) { return TPBoolean(value) && TPBoolValue(value); }

// Lengths count UTF-16 units, so a character outside the Basic Multilingual Plane uses two of the
// 512; an empty identity is refused.
bool identityText(const FlutterValue& value) {
  return value.isString() && value.utf16Length() >= 1 && value.utf16Length() <= kMaxOpenIdentityUnits;
}

// Absent gives the empty string, which means no branch. An empty string that was really sent has
// length 0 and is refused, so the two cannot be confused.
std::string checkRecoveryBranch(const FlutterValue& branch) {
  if (branch.isAbsent()) return {};
  require(branch.isString() && branch.utf16Length() == kRecoveryBranchUnits, "Invalid recovery branch");
  recoveryBranchContext("", branch.string());  // throws "Invalid recovery branch" unless a lowercase UUID
  return branch.string();
}

/// The prepared session named by "annotationObjects", or null for a legacy opening.
std::shared_ptr<AnnotationSession> checkSession(const FlutterValue& named, const EditorDocument& document) {
  const std::shared_ptr<AnnotationSession>& session = document.objectsSession;
  // The call and the editor must agree: a legacy opening may not pass over a session that is
  // already prepared.
  if (named.isAbsent()) {
    require(session == nullptr, "Use or close prepared annotation storage before opening");
    return nullptr;
  }
  require(session != nullptr && named.isMap(), "Prepared annotation storage changed");
  const FlutterValue& token = named["token"];
  require(token.isString() && token.string() == session->token(), "Prepared annotation storage changed");
  // The token alone is not enough; the scope must match as well, so a call cannot pair a current
  // token with another document's scope.
  require(annotationScope(named["scope"]) == session->scope(), "Prepared annotation storage changed");
  return session;
}

std::optional<drawing::AnnotationObjectRef> checkRoot(const FlutterValue& root, bool objectMode) {
  if (root.isAbsent()) return std::nullopt;
  require(objectMode, "Object checkpoint requires prepared storage");
  drawing::AnnotationObjectRef reference = annotationReference(root);
  require(reference.kind == drawing::AnnotationObjectKind::documentRoot, "Invalid annotation root kind");
  return reference;
}

// An object-mode preview has a document identity, and so a storage directory, of its own: the root it shows.
void checkObjectPreview(const FlutterValue& arguments, const OpenRequest& request) {
  // The root is tested before its digest is read, so the order of these conditions matters. Even
  // an empty typed buffer counts as a snapshot or additions and is refused. With digest "ab12",
  // the identity "doc7:preview:ab12" passes and "doc7" does not.
  bool isolated = request.recoveryBranch.empty() && request.initialObjectRoot &&
                  !arguments["initialSnapshot"].isTypedData() && !arguments["legacyAdditions"].isTypedData() &&
                  request.documentId.ends_with(kPreviewIdentityMarker + request.initialObjectRoot->digest);
  require(isolated, kObjectPreview);
}

}  // namespace

OpenRequest checkOpenRequest(const FlutterValue& arguments, const EditorDocument& document) {
  require(document.owner == nullptr && !document.opening && !document.closing,
          "Close the current document before opening another");
  OpenRequest request;
  request.recoveryBranch = checkRecoveryBranch(arguments["recoveryBranch"]);
  request.pdf = typedBytes(arguments["bytes"]);
  const FlutterValue& member = arguments["memberId"];
  const FlutterValue& documentId = arguments["documentId"];
  // The null test must come first, since the size tests dereference the buffer.
  require(request.pdf != nullptr && !request.pdf->empty() && request.pdf->size() <= kMaxOpenPdfBytes &&
              identityText(member) && identityText(documentId),
          "Invalid source or document identity");
  request.member = member.string();
  request.documentId = documentId.string();
  request.legacyAdditions = typedBytes(arguments["legacyAdditions"]);
  require(request.legacyAdditions == nullptr || request.legacyAdditions->size() <= kMaxOpenArchiveBytes,
          "Legacy annotation budget exceeded");
  request.initialSnapshot = typedBytes(arguments["initialSnapshot"]);
  require(request.initialSnapshot == nullptr || request.initialSnapshot->size() <= kMaxOpenArchiveBytes,
          "Annotation budget exceeded");
  request.session = checkSession(arguments["annotationObjects"], document);
  request.initialObjectRoot = checkRoot(arguments["initialObjectRoot"], request.objectMode());
  request.preview = flag(arguments["readOnlyPreview"]);
  if (request.objectMode() && request.preview) checkObjectPreview(arguments, request);
  const FlutterValue& initialPage = arguments["initialPage"];
  require(initialPage.isAbsent() || TPInteger(initialPage, 1, kMaxInitialPage), "Invalid initial page");
  // Pages arrive one-based: 3 becomes 2, and an absent page becomes 0. The real page count is not
  // known yet; handOver skips the jump when the page lies beyond it.
  request.openingPage = initialPage.isAbsent() ? 0 : static_cast<std::uint64_t>(initialPage.doubleValue()) - 1;
  const FlutterValue& label = arguments["watermarkLabel"];
  require(
      label.isAbsent() || (label.isString() && label.utf16Length() >= 1 && label.utf16Length() <= kMaxWatermarkUnits),
      "Invalid watermark label");
  request.watermarkLabel = label.isAbsent() ? request.member : label.string();
  // An empty additions buffer counts as none here, so it does not turn off a progressive opening.
  bool additions = request.legacyAdditions != nullptr && !request.legacyAdditions->empty();
  request.progressive = flag(arguments["progressiveOpening"]) && !additions && !request.preview;
  request.captureAllowed = flag(arguments["screenCaptureAllowed"]);
  request.requiresReauthorization = flag(arguments["requiresReauthorization"]);
  request.requireLocalRecovery = flag(arguments["requireLocalRecovery"]);
  return request;
}

void checkPreviewPreparation(const OpenRequest& request, const FlutterValue& preparation) {
  const FlutterValue& root = preparation["root"];
  // The root is compared only when the request has one; without it, any current root fails the
  // check.
  bool isolated = !flag(preparation["hasLegacyRecovery"]) &&
                  (root.isNull() || root.isAbsent() ||
                   (request.initialObjectRoot && annotationReference(root) == *request.initialObjectRoot));
  require(isolated, kObjectPreview);
}

}  // namespace tolvo_pdf::macos
