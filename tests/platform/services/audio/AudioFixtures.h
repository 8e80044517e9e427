#pragma once

#include <sys/stat.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/Hex.h"
#include "core/base/Random.h"
#include "platform/services/audio/TPAudioSpool.h"
#include "platform/system/Json.h"

namespace tolvo_pdf::macos::testing {

inline std::string freshAssetId() {
  std::array<std::uint8_t, 16> bytes;
  randomBytes(bytes);
  return toHex(bytes);
}

inline std::string scopeFor(const std::string& owner, const std::string& page = "page") {
  return writeJson(Json::array({owner, "document", page}));
}

inline TPAudioIdentity identityOf(const std::string& scope, const std::string& asset = freshAssetId()) {
  return TPAudioIdentity::make(scope, asset).value();
}

/// PCM of a sine whose samples are all distinct enough to show any misplaced byte.
inline Bytes pcmOf(std::size_t frames, std::uint32_t seed = 1) {
  Bytes pcm(frames * 2);
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < frames; ++i) {
    auto sample = static_cast<std::uint16_t>(random());
    pcm[2 * i] = static_cast<std::uint8_t>(sample);
    pcm[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
  }
  return pcm;
}

/// Writes a finished spool of `pcm` in `root`, appending in pieces of the given sizes (cycled).
inline TPAudioMediaReceipt writeSpool(const std::string& root, const TPAudioIdentity& identity, const SymmetricKey& key,
                                      ByteSpan pcm, std::int64_t sampleRate = 48000,
                                      std::vector<std::size_t> pieces = {65536}) {
  auto spool = TPAudioSpool::create(root, identity, key, sampleRate, TPAudioSpool::kMaximumBytes,
                                    TPAudioSpool::kMaximumMicroseconds);
  if (!spool) throw std::runtime_error("spool: " + spool.error().domain + std::to_string(spool.error().code));
  std::size_t at = 0;
  for (std::size_t i = 0; at < pcm.size(); ++i) {
    std::size_t size = std::min(pieces[i % pieces.size()], pcm.size() - at);
    auto admitted = spool.value()->append(pcm.subspan(at, size));
    if (!admitted || admitted.value() != static_cast<std::int64_t>(size / 2)) throw std::runtime_error("append");
    at += size;
  }
  auto receipt = spool.value()->finish();
  if (!receipt) throw std::runtime_error("finish");
  return receipt.value();
}

/// A private directory below `parent` (0700), as the media walk requires.
inline std::string privateDirectory(const std::string& parent, const std::string& name) {
  std::string path = parent + "/" + name;
  ::mkdir(path.c_str(), 0700);
  ::chmod(path.c_str(), 0700);
  return path;
}

/// A manifest of one scope that lists `clips` (id, duration, byte length), at revision `clips.size()`.
inline Bytes manifestOf(const std::string& scope,
                        const std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>& clips) {
  Json list = Json::array();
  for (const auto& [id, duration, length] : clips)
    list.push_back({{"assetId", id},
                    {"durationUs", duration},
                    {"byteLength", length},
                    {"interrupted", false},
                    {"anchors", Json::array()}});
  Json document = {
      {"version", 1}, {"scope", scope}, {"revision", static_cast<std::int64_t>(clips.size())}, {"clips", list}};
  std::string text = writeJson(document);
  return Bytes(text.begin(), text.end());
}

}  // namespace tolvo_pdf::macos::testing
