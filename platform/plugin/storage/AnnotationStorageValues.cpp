/*
 * Checks what arrives over the Flutter channel before it becomes a typed identity, hash, scope or
 * reference, and turns scopes and references back into channel maps for replies. Scope and
 * reference parsing rest on the hash and integer converters, so a bad field fails with that
 * converter's message and no partly filled value is returned. No state is kept between calls.
 */
#include "platform/plugin/storage/AnnotationStorageValues.h"

#include <cmath>

#include "core/base/Hex.h"
#include "core/base/Utf8.h"

namespace tolvo_pdf::macos {
namespace {

constexpr std::size_t kMaximumIdentityUnits = 512;
constexpr std::size_t kHashLength = 64;
constexpr std::size_t kScopeEntries = 3;
constexpr std::size_t kReferenceEntries = 3;

}  // namespace

std::string annotationIdentity(const FlutterValue& value) {
  require(value.isString(), "Invalid annotation identity");
  const std::string& text = value.string();
  // A string that is not UTF-8 throughout has no lossless UTF-8 form.
  require(utf8::valid(text), "Invalid annotation identity encoding");
  // The limit counts UTF-16 units, not bytes: 256 characters outside the basic plane take 512
  // units and pass, 257 take 514 and fail.
  std::size_t units = value.utf16Length();
  require(units >= 1 && units <= kMaximumIdentityUnits, "Invalid annotation identity");
  // U+0000 is valid UTF-8, so the encoding check above lets it through and it has to be refused
  // here.
  require(!text.empty() && text.find('\0') == std::string::npos, "Invalid annotation identity encoding");
  return text;
}

std::string annotationHash(const FlutterValue& value) {
  require(value.isString() && isLowerHex(value.string(), kHashLength), "Invalid annotation hash");
  return value.string();
}

std::uint32_t annotationInteger(const FlutterValue& value, std::uint32_t minimum, std::uint32_t maximum) {
  constexpr const char* kInvalid = "Invalid annotation reference number";
  require(value.isNumber() && !value.isBool(), kInvalid);
  if (value.isInteger()) {
    // The comparison runs in 64 bits, so -1 stays negative and fails instead of wrapping to a
    // large unsigned value.
    std::int64_t number = value.integerValue();
    require(number >= minimum && number <= maximum, kInvalid);
    return static_cast<std::uint32_t>(number);
  }
  // A whole double such as 277.0 gives 277, while 277.5 fails because truncation changes it. The
  // range test comes before the cast, which is undefined for a value that does not fit.
  double number = value.doubleValue();
  // Written so that NaN fails.
  require(std::isfinite(number) && std::trunc(number) == number && number >= minimum && number <= maximum, kInvalid);
  return static_cast<std::uint32_t>(number);
}

drawing::AnnotationNamespace annotationScope(const FlutterValue& value) {
  // Three entries and three required keys leave no room for an unknown key beside them.
  require(value.isMap() && value.map().size() == kScopeEntries, "Invalid annotation scope");
  return {annotationHash(value["document"]), annotationHash(value["source"]), annotationHash(value["legacy"])};
}

drawing::AnnotationObjectRef annotationReference(const FlutterValue& value) {
  require(value.isMap() && value.map().size() == kReferenceEntries, "Invalid annotation reference");
  drawing::AnnotationObjectRef reference;
  // The range is checked before the cast, so no number outside 1 to 3 becomes a kind.
  reference.kind = static_cast<drawing::AnnotationObjectKind>(annotationInteger(value["kind"], 1, 3));
  reference.length =
      annotationInteger(value["bytes"], drawing::kMinAnnotationObjectBytes, drawing::kMaxAnnotationObjectBytes);
  reference.digest = annotationHash(value["sha256"]);
  return reference;
}

FlutterValue annotationScopeValue(const drawing::AnnotationNamespace& scope) {
  return mapOf({{"document", scope.document}, {"source", scope.source}, {"legacy", scope.legacy}});
}

FlutterValue annotationReferenceValue(const drawing::AnnotationObjectRef& reference) {
  // Replies are checked as well as requests, so a malformed reference throws here rather than
  // reaching the host.
  require(drawing::validAnnotationObjectRef(reference), "Invalid annotation reference");
  return mapOf({{"kind", static_cast<std::int64_t>(reference.kind)},
                {"bytes", static_cast<std::int64_t>(reference.length)},
                {"sha256", reference.digest.str()}});
}

}  // namespace tolvo_pdf::macos
