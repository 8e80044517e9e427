#pragma once

// The manifest format of the audio store: validation of one manifest's JSON. Internal to the audio sources.

#include <string_view>
#include <vector>

#include "core/base/Bytes.h"
#include "platform/services/audio/TPAudioStorage.h"
#include "platform/system/Json.h"

namespace tolvo_pdf::macos {

/// What a valid manifest holds: its revision, its clips as decoded (for comparing commits), and the asset of
/// each clip, all in manifest order.
struct TPAudioManifestSnapshot {
  std::int64_t revision = 0;
  std::vector<Json> clips;
  std::vector<TPAudioStorage::Asset> assets;
};

/// Checks every rule of the manifest format against the scope of the call: code 1 of the store for a broken
/// rule; the JSON reader's and the identity check's errors pass unchanged.
Result<TPAudioManifestSnapshot> validateManifest(ByteSpan plaintext, std::string_view scope);

/// Deep equality of decoded JSON: objects by keys and values whatever their order, arrays element by element,
/// strings by text, numbers by value.
bool sameJson(const Json& a, const Json& b);

}  // namespace tolvo_pdf::macos
