#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/store/AnnotationObject.h"
#include "platform/plugin/editor/document/EditorDocument.h"
#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {

/// One checked "open": what the opening's set-up and worker steps need, read from the arguments. A value; its
/// byte buffers are shared with the call's arguments, never copied.
struct OpenRequest {
  std::shared_ptr<const Bytes> pdf;
  std::string member;
  std::string documentId;
  std::string recoveryBranch;                    ///< empty for none
  std::shared_ptr<const Bytes> initialSnapshot;  ///< null when not given as typed data
  std::shared_ptr<const Bytes> legacyAdditions;  ///< null when not given as typed data
  /// The prepared storage session that the opening uses (object mode); null for a legacy opening.
  std::shared_ptr<AnnotationSession> session;
  std::optional<drawing::AnnotationObjectRef> initialObjectRoot;
  bool preview = false;
  bool progressive = false;       ///< asked for, without legacy additions and not a preview
  std::uint64_t openingPage = 0;  ///< zero-based
  bool captureAllowed = false;
  std::string watermarkLabel;  ///< "watermarkLabel", else the member
  bool requiresReauthorization = false;
  bool requireLocalRecovery = false;

  bool objectMode() const { return session != nullptr; }
};

// Limits of an opening.
inline constexpr std::size_t kMaxOpenPdfBytes = 536870912;
inline constexpr std::size_t kMaxOpenIdentityUnits = 512;
inline constexpr std::size_t kMaxOpenArchiveBytes = 16777216;
inline constexpr double kMaxInitialPage = 10000;
inline constexpr std::size_t kMaxWatermarkUnits = 256;
/// Ends the document identity of an object-mode preview, before the digest of the root it shows.
inline constexpr char kPreviewIdentityMarker[] = ":preview:";

/// Checks the arguments of "open" against the editor's document, in the fixed order, and reads them. Throws
/// `tolvo_pdf::Error` with the first failed check's message; a refusal changes nothing. The conditions of an
/// object-mode preview that need the storage session's current root are left to `checkPreviewPreparation`,
/// which runs on the worker queue: only there may the session be read while other storage jobs are queued.
OpenRequest checkOpenRequest(const FlutterValue& arguments, const EditorDocument& document);

/// The rest of an object-mode preview's conditions, against the session's preparation: no legacy recovery, and a
/// current root that is none or the root the preview shows. "Object preview requires an isolated revision cache".
void checkPreviewPreparation(const OpenRequest& request, const FlutterValue& preparation);

}  // namespace tolvo_pdf::macos
