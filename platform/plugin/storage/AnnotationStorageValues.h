#pragma once

#include <cstdint>
#include <string>

#include "core/store/AnnotationObject.h"
#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {

// Converters between channel values and the identities, hashes, scopes and references of the annotation store.
// Each returns the checked value or throws `tolvo_pdf::Error` with the message given. Any thread.

/// A string of 1 to 512 UTF-16 units ("Invalid annotation identity") whose UTF-8 form is neither empty nor holds a
/// NUL byte ("Invalid annotation identity encoding").
std::string annotationIdentity(const FlutterValue& value);
/// 64 characters '0'-'9' and 'a'-'f' ("Invalid annotation hash").
std::string annotationHash(const FlutterValue& value);
/// An integer number (not a boolean; a whole double counts) within [minimum, maximum] ("Invalid annotation
/// reference number").
std::uint32_t annotationInteger(const FlutterValue& value, std::uint32_t minimum, std::uint32_t maximum);
/// A map of exactly three entries ("Invalid annotation scope"), each of "document", "source", "legacy" a hash.
drawing::AnnotationNamespace annotationScope(const FlutterValue& value);
/// A map of exactly three entries ("Invalid annotation reference"): "kind" 1..3, "bytes" 277..262144, "sha256".
drawing::AnnotationObjectRef annotationReference(const FlutterValue& value);

/// {"document", "source", "legacy"}.
FlutterValue annotationScopeValue(const drawing::AnnotationNamespace& scope);
/// {"kind", "bytes", "sha256"}; "Invalid annotation reference" unless the reference is valid.
FlutterValue annotationReferenceValue(const drawing::AnnotationObjectRef& reference);

}  // namespace tolvo_pdf::macos
