#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "core/base/Bytes.h"
#include "core/base/Error.h"

namespace tolvo_pdf::fuzz {

/// Stops the run as a finding: libFuzzer keeps the input that got here.
[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

/// Decodes `input`; when that succeeds, the encoding of the result must decode again and encode to the same bytes.
/// Refusals (`Error`) of the first decoding are expected; a refusal of the second, or other bytes, is a finding.
template <typename Decode, typename Encode>
void requireFixedPoint(ByteSpan input, Decode decode, Encode encode) {
  Bytes once;
  try {
    once = encode(decode(input));
  } catch (const Error&) {
    return;
  }
  Bytes twice;
  try {
    twice = encode(decode(once));
  } catch (const Error& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    finding("the encoding of a decoded input does not decode");
  }
  if (twice != once) finding("encoding a decoded input is not a fixed point");
}

/// When TOLVO_FUZZ_WRITE_SEEDS names a directory, `write` is called with a sink that stores each seed there, and
/// the program ends: this is how each target's seed corpus is made from the real encoders.
template <typename Write>
void writeSeedsIfAsked(Write write) {
  const char* directory = std::getenv("TOLVO_FUZZ_WRITE_SEEDS");
  if (directory == nullptr || *directory == '\0') return;
  std::filesystem::create_directories(directory);
  int count = 0;
  write([&](const std::string& name, std::span<const std::uint8_t> bytes) {
    std::ofstream out(std::filesystem::path(directory) / ("seed-" + name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ++count;
  });
  std::fprintf(stderr, "wrote %d seeds to %s\n", count, directory);
  std::exit(0);
}

}  // namespace tolvo_pdf::fuzz
