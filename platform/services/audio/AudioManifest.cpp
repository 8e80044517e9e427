/*
 * Decides whether one manifest's bytes follow the store's format for a given scope, and compares
 * decoded JSON by value. Validation works inwards: size and JSON syntax first, then the top-level
 * keys, then each clip, then the clip's anchors. The first broken rule ends it with an error, so a
 * caller gets a whole snapshot or none. No state is kept between calls.
 */
#include "platform/services/audio/AudioManifest.h"

#include <cmath>
#include <initializer_list>

#include "platform/services/ScopeText.h"
#include "platform/services/audio/TPAudioIdentity.h"

namespace tolvo_pdf::macos {
namespace {

using Storage = TPAudioStorage;

ServiceError invalid() { return Storage::failure(Storage::Code::invalid); }

// Equal counts plus the presence of each listed key rule out extra keys, provided the list names
// no key twice. Anything but an object fails, so callers may index the listed keys straight
// afterwards.
bool hasExactly(const Json& object, std::initializer_list<const char*> keys) {
  if (!object.is_object() || object.size() != keys.size()) return false;
  for (const char* key : keys)
    if (!object.contains(key)) return false;
  return true;
}

// An integer of the manifest: a number that is no boolean, finite and whole, within the bounds as a double.
std::optional<std::int64_t> integer(const Json& value, double minimum, double maximum) {
  if (!value.is_number()) return std::nullopt;
  double number = value.get<double>();
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too. 3.0
  // passes as 3, while 3.5 differs from its truncation.
  if (!(number >= minimum && number <= maximum) || std::trunc(number) != number) return std::nullopt;
  // Read again as an integer, because a double rounds beyond 2^53: 9007199254740993 would come
  // back as 9007199254740992.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return static_cast<std::int64_t>(number);
}

// Anchor times may repeat but not go back, since each accepted time becomes the next one's
// minimum. With a duration of 5000, the times 0, 1200, 1200, 5000 pass, and 1200 followed by 800
// fails.
Result<void> checkAnchors(const Json& anchors, const std::vector<std::string>& scopeStrings, std::int64_t durationUs) {
  std::int64_t lowerBound = 0;
  for (const Json& anchor : anchors) {
    if (!hasExactly(anchor, {"atUs", "note"})) return invalid();
    const Json& note = anchor["note"];
    if (!hasExactly(note, {"scope", "pageId", "objectId"})) return invalid();
    const Json& noteScope = note["scope"];
    if (!noteScope.is_array() || noteScope.size() != scopeStrings.size()) return invalid();
    for (std::size_t i = 0; i < scopeStrings.size(); ++i)
      if (!noteScope[i].is_string() || noteScope[i].get_ref<const std::string&>() != scopeStrings[i]) return invalid();
    const Json& pageId = note["pageId"];
    if (!pageId.is_string() || !isAssetId(pageId.get_ref<const std::string&>())) return invalid();
    const Json& objectId = note["objectId"];
    if (!objectId.is_null() && !(objectId.is_string() && isAssetId(objectId.get_ref<const std::string&>())))
      return invalid();
    auto at = integer(anchor["atUs"], static_cast<double>(lowerBound), static_cast<double>(durationUs));
    if (!at) return invalid();
    lowerBound = *at;
  }
  return {};
}

}  // namespace

Result<TPAudioManifestSnapshot> validateManifest(ByteSpan plaintext, std::string_view scope) {
  if (plaintext.empty() || plaintext.size() > Storage::kMaximumManifestBytes) return invalid();
  auto parsed = parseJson(std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
  // A bare value such as 42 is valid JSON but gets the same error as text that doesn't parse, not
  // the store's own.
  if (!parsed || !(parsed->is_array() || parsed->is_object())) return cocoaError(CocoaCode::propertyListReadCorrupt);
  const Json& manifest = *parsed;
  if (!hasExactly(manifest, {"version", "scope", "revision", "clips"})) return invalid();
  const Json& scopeText = manifest["scope"];
  if (!scopeText.is_string() || scopeText.get_ref<const std::string&>() != scope) return invalid();
  auto version = integer(manifest["version"], Storage::kManifestVersion, Storage::kManifestVersion);
  if (!version) return invalid();
  const Json& clips = manifest["clips"];
  if (!clips.is_array() || clips.size() > Storage::kMaximumClips) return invalid();
  for (const Json& clip : clips)
    if (!clip.is_object()) return invalid();
  auto strings = parseScopeStrings(scope);
  if (!strings) return strings.error();
  if (!strings.value()) return invalid();
  auto revision = integer(manifest["revision"], 1, Storage::kMaximumRevision);
  if (!revision) return invalid();

  TPAudioManifestSnapshot snapshot;
  snapshot.revision = *revision;
  std::int64_t totalBytes = 0;
  std::size_t totalAnchors = 0;
  for (const Json& clip : clips) {
    if (!hasExactly(clip, {"assetId", "durationUs", "byteLength", "interrupted", "anchors"})) return invalid();
    const Json& assetId = clip["assetId"];
    if (!assetId.is_string()) return invalid();
    const std::string& id = assetId.get_ref<const std::string&>();
    for (const auto& seen : snapshot.assets)
      if (seen.id == id) return invalid();
    const Json& anchors = clip["anchors"];
    if (!anchors.is_array() || anchors.size() > Storage::kMaximumAnchors) return invalid();
    for (const Json& anchor : anchors)
      if (!anchor.is_object()) return invalid();
    // Only the check matters here; the identity itself is dropped.
    if (auto identity = TPAudioIdentity::make(scope, id); !identity) return identity.error();
    auto duration = integer(clip["durationUs"], 1, static_cast<double>(Storage::kMaximumDurationUs));
    auto bytes = integer(clip["byteLength"], Storage::kMinimumClipBytes, Storage::kMaximumClipBytes);
    if (!duration || !bytes || !clip["interrupted"].is_boolean()) return invalid();
    // Added after the per-clip limits and tested at once, so the sum never exceeds the total limit
    // by more than one clip.
    totalBytes += *bytes;
    totalAnchors += anchors.size();
    if (totalBytes > Storage::kMaximumTotalBytes || totalAnchors > Storage::kMaximumAnchors) return invalid();
    if (auto checked = checkAnchors(anchors, *strings.value(), *duration); !checked) return checked.error();
    // Both lists grow together, after the clip's last check, so one index means the same clip in
    // each.
    snapshot.clips.push_back(clip);
    snapshot.assets.push_back({id, *duration, *bytes});
  }
  return snapshot;
}

bool sameJson(const Json& a, const Json& b) {
  // Numbers come before the type test because 1 and 1.0 have different JSON types but are equal
  // here.
  if (a.is_number() && b.is_number()) {
    if (a.is_number_integer() && b.is_number_integer()) {
      if (a.is_number_unsigned() != b.is_number_unsigned()) {
        const Json& u = a.is_number_unsigned() ? a : b;
        const Json& s = a.is_number_unsigned() ? b : a;
        // The sign is tested before the cast: -1 cast to unsigned would be 18446744073709551615
        // and match that number.
        return s.get<std::int64_t>() >= 0 &&
               u.get<std::uint64_t>() == static_cast<std::uint64_t>(s.get<std::int64_t>());
      }
      return a == b;
    }
    return a.get<double>() == b.get<double>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // With equal sizes, finding each key of one in the other is enough; no second pass is needed.
    if (a.size() != b.size()) return false;
    for (auto entry = a.begin(); entry != a.end(); ++entry) {
      auto other = b.find(entry.key());
      if (other == b.end() || !sameJson(entry.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!sameJson(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

}  // namespace tolvo_pdf::macos
