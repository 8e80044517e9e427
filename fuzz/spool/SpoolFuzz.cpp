// The verifier of audio spool files. The input describes the records of a spool, which are sealed here under the
// recording's key and the context each record's position gives it, so that the fuzzer reaches the header, chunk
// and footer checks behind the seals:
//
//   input   := 0xFF file-bytes          (the file exactly as given: magic and framing are fuzzed too)
//            | record*                  (after the magic "TPA1")
//   record  := marker flags length:u16le data[length]
//
// flags bit 0 writes `data` as the payload unsealed; otherwise it is sealed as the header ("H"), the next data
// chunk ("D") or the footer ("F"); other markers are sealed as a header. A spool that verifies must hold exactly
// the frames that its chunks carry.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/base/Hex.h"
#include "core/base/Sha256.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/services/audio/TPAudioSpool.h"
#include "platform/services/keys/SealedBox.h"
#include "platform/system/Json.h"

namespace tolvo_pdf::fuzz {
namespace {

using namespace tolvo_pdf::macos;
constexpr std::uint8_t kRawFile = 0xFF;
constexpr std::uint8_t kUnsealed = 1;

struct Fixture {
  TPAudioIdentity identity;
  SymmetricKey key;
  int fd = -1;
};

const Fixture& fixture() {
  static const Fixture made = [] {
    std::string scope = writeJson(Json::array({"owner", "document", "page"}));
    Fixture f{TPAudioIdentity::make(scope, std::string(32, 'a')).value(),
              *SymmetricKey::fromBytes(Bytes(kKeyBytes, 0x5a)), -1};
    std::string path =
        (std::filesystem::temp_directory_path() / ("tolvo-spool-fuzz-" + std::to_string(getpid()))).string();
    f.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (f.fd < 0) finding("cannot create the spool file");
    ::fchmod(f.fd, 0600);
    return f;
  }();
  return made;
}

/// The spool bytes that `input` describes.
Bytes spoolOf(ByteSpan input) {
  const Fixture& f = fixture();
  if (!input.empty() && input[0] == kRawFile) return Bytes(input.begin() + 1, input.end());
  Bytes file(TPAudioSpool::kMagic.begin(), TPAudioSpool::kMagic.end());
  std::uint64_t chunk = 0;
  std::size_t at = 0;
  while (input.size() - at >= 4) {
    std::uint8_t marker = input[at];
    std::uint8_t flags = input[at + 1];
    std::size_t length = std::min<std::size_t>(input[at + 2] | (input[at + 3] << 8), input.size() - at - 4);
    ByteSpan data = input.subspan(at + 4, length);
    at += 4 + length;
    Bytes payload(data.begin(), data.end());
    if (!(flags & kUnsealed)) {
      Bytes context = marker == TPAudioSpool::kDataMarker     ? f.identity.chunkContext(chunk++)
                      : marker == TPAudioSpool::kFooterMarker ? f.identity.footerContext()
                                                              : f.identity.headerContext();
      payload = sealBox(f.key, data, context).value();
    }
    file.push_back(marker);
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(payload.size() >> shift));
    file.insert(file.end(), payload.begin(), payload.end());
  }
  return file;
}

void verify(ByteSpan input) {
  const Fixture& f = fixture();
  Bytes file = spoolOf(input);
  if (::ftruncate(f.fd, 0) != 0 || ::pwrite(f.fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size()))
    finding("cannot write the spool file");
  std::int64_t indexed = 0;
  auto receipt = TPAudioSpool::verify(f.fd, f.identity, f.key, false, -1, [&](std::int64_t, std::int64_t frames) {
    indexed += frames;
    return Result<void>{};
  });
  if (receipt && receipt.value().frames != indexed) finding("a verified spool counts other frames than it indexed");
}

void writeSeeds(auto seed) {
  auto record = [](Bytes& out, char marker, const std::string& text) {
    out.push_back(static_cast<std::uint8_t>(marker));
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    out.insert(out.end(), text.begin(), text.end());
  };
  std::string pcm(1000, '\x11');
  Bytes spool;
  record(spool, 'H', R"({"version":1,"sampleRate":48000,"maximumFrames":480000})");
  record(spool, 'D', pcm);
  record(spool, 'F', R"({"frames":500,"chunks":1,"digest":")" + toHex(sha256(asBytes(pcm))) + R"("})");
  seed("spool", spool);
}

}  // namespace
}  // namespace tolvo_pdf::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tolvo_pdf::fuzz::writeSeedsIfAsked([](auto seed) { tolvo_pdf::fuzz::writeSeeds(seed); });
  tolvo_pdf::fuzz::fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tolvo_pdf::fuzz::verify(tolvo_pdf::ByteSpan(data, size));
  return 0;
}
