/*
 * Builds and checks the identity of a recording and turns it into the associated data that binds
 * sealed records to it. make is the gate for scope and asset; the context methods then join both
 * with a record word, so a record sealed for one recording, or for one place in it, does not match
 * another. scopeOwner reads a scope text on its own and applies fewer checks than make.
 */
#include "platform/services/audio/TPAudioIdentity.h"

#include <charconv>

#include "core/base/Hex.h"
#include "platform/services/ScopeText.h"
#include "platform/services/audio/AudioMediaError.h"
#include "platform/services/keys/SealingContexts.h"
#include "platform/system/Json.h"

namespace tolvo_pdf::macos {
namespace {

// The record words: one for the header, one for the footer, one (with ":" and the index) for each data chunk.
constexpr std::string_view kHeaderRecord = "header";
constexpr std::string_view kFooterRecord = "footer";
constexpr std::string_view kChunkRecord = "chunk";

}  // namespace

ServiceError audioMediaFailure(AudioMediaCode code) {
  return {std::string(kAudioMediaErrorDomain), static_cast<std::int64_t>(code),
          std::string(kAudioMediaErrorDescription)};
}

bool isAssetId(std::string_view text) { return isLowerHex(text, TPAudioIdentity::kAssetBytes); }

Result<TPAudioIdentity> TPAudioIdentity::make(std::string_view scope, std::string_view asset) {
  auto invalid = [] { return audioMediaFailure(AudioMediaCode::invalid); };
  // Size comes first, so an oversized text is refused before the JSON reader sees it.
  if (scope.size() > kMaximumScopeBytes) return invalid();
  auto strings = parseScopeStrings(scope);
  if (!strings) return strings.error();
  if (!strings.value() || strings.value()->size() != kScopeStrings) return invalid();
  for (const std::string& element : *strings.value())
    if (!isScopeString(element)) return invalid();
  if (!isAssetId(asset)) return invalid();
  return TPAudioIdentity{std::string(scope), std::string(asset)};
}

Bytes TPAudioIdentity::context(std::string_view record) const {
  // One routine for writer and verifier, so the escaping of the JSON writer only has to agree with itself.
  Json array = Json::array({sealing_context::kAudioSpool, scope, asset, record});
  std::string text = writeJson(array);
  return Bytes(text.begin(), text.end());
}

Bytes TPAudioIdentity::headerContext() const { return context(kHeaderRecord); }
Bytes TPAudioIdentity::footerContext() const { return context(kFooterRecord); }

Bytes TPAudioIdentity::chunkContext(std::uint64_t index) const {
  // The largest 64-bit index has 20 digits, so to_chars cannot run out of room and its error needs
  // no check. Index 7 gives the record chunk:7.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  std::string record(kChunkRecord);
  record += ':';
  record.append(digits, end);
  return context(record);
}

// Neither the number of strings nor the size of the text is checked here: one string is enough,
// while make demands three.
Result<std::string> scopeOwner(std::string_view scope) {
  auto strings = parseScopeStrings(scope);
  if (!strings) return strings.error();
  if (!strings.value() || strings.value()->empty()) return audioMediaFailure(AudioMediaCode::invalid);
  return strings.value()->front();
}

}  // namespace tolvo_pdf::macos
