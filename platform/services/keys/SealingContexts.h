#pragma once

#include <string_view>

namespace tolvo_pdf::macos {

// The fixed labels that open the associated data of each kind of sealed blob. A blob opens only under the label
// it was sealed with, so these texts are part of every stored file: they never change, and a new kind of blob or
// a new version of one gets a new label here. A test compares them with committed bytes.
namespace sealing_context {

/// Annotation objects sealed by `TPAnnotationCipher`; followed by the owner's byte length and bytes.
inline constexpr std::string_view kAnnotationObject = "tolvo-pdf.annotation-object.v1:";

/// Chunks of source-cache entries; followed by the scope, the header digest and the chunk's position.
inline constexpr std::string_view kSourceCacheChunk = "tolvo-pdf.source-cache.v1:";

/// Records of an audio spool; the JSON array that binds a record holds it, the scope, the asset and the record.
inline constexpr std::string_view kAudioSpool = "tolvo-pdf.audio-spool.v1";

/// Audio manifests; the JSON array that binds a manifest holds it and the scope.
inline constexpr std::string_view kAudioManifest = "tolvo-pdf.audio-manifest.v1";

/// Between a document's context and a scope key, in the context of its sealed workspace links.
inline constexpr std::string_view kWorkspaceLinks = ":tolvo-pdf.workspace-links.v1:";

/// Between a document's context and a scope key, in the context of its sealed review progress.
inline constexpr std::string_view kReviewProgress = ":tolvo-pdf.review-progress.v1:";

}  // namespace sealing_context
}  // namespace tolvo_pdf::macos
