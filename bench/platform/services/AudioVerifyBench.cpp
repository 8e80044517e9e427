// audio/verify: verifying a 128 MiB spool, against the raw work it cannot avoid, streamed chunk by chunk as the
// spool is: reading the file once, an AES-256-GCM open of each 64 KiB of PCM and one SHA-256 over all of it.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "bench/support/Timing.h"
#include "core/base/File.h"
#include "core/base/Random.h"
#include "core/base/Sha256.h"
#include "platform/services/audio/TPAudioSpool.h"
#include "platform/system/Json.h"

namespace tolvo_pdf::macos {
namespace {

constexpr int kRounds = 7;
constexpr std::size_t kPcmBytes = static_cast<std::size_t>(TPAudioSpool::kMaximumBytes - 44);

}  // namespace

void audioVerifyBench() {
  const bench::ScratchDirectory scratch("audio-bench");
  std::string root = scratch.path() + "/media";
  SymmetricKey key = SymmetricKey::random();
  auto identity =
      TPAudioIdentity::make(writeJson(Json::array({"bench", "document", "page"})), "0123456789abcdef0123456789abcdef")
          .value();
  Bytes pcm(kPcmBytes);
  randomBytes(pcm);
  {
    auto spool = TPAudioSpool::create(root, identity, key, 48000, TPAudioSpool::kMaximumBytes,
                                      TPAudioSpool::kMaximumMicroseconds)
                     .value();
    for (std::size_t at = 0; at < pcm.size(); at += TPAudioSpool::kChunkBytes)
      if (!spool->append(ByteSpan(pcm).subspan(at, std::min(TPAudioSpool::kChunkBytes, pcm.size() - at)))) std::abort();
    if (!spool->finish()) std::abort();
  }
  std::string path = root + "/" + TPAudioSpool::fileName(identity);

  double ours = bench::medianSeconds(kRounds, [&] {
    file::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    auto receipt = TPAudioSpool::verify(fd.get(), identity, key, false, -1);
    if (!receipt || receipt.value().frames != static_cast<std::int64_t>(pcm.size() / 2)) std::abort();
  });

  // The floor reads the same file a chunk at a time into one buffer, opens the chunk's PCM sealed as a box of its
  // own (made outside the timing) into another and feeds it to one hash.
  std::vector<Bytes> boxes;
  for (std::size_t at = 0; at < pcm.size(); at += TPAudioSpool::kChunkBytes) {
    const ByteSpan chunk = ByteSpan(pcm).subspan(at, std::min(TPAudioSpool::kChunkBytes, pcm.size() - at));
    boxes.push_back(sealBox(key, chunk, asBytes("floor")).value());
  }
  const auto fileBytes = static_cast<std::size_t>(std::filesystem::file_size(path));
  Bytes block(TPAudioSpool::kMaximumDataPayload);
  Bytes plain(TPAudioSpool::kChunkBytes);
  double floor = bench::medianSeconds(kRounds, [&] {
    file::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    Sha256 hash;
    std::size_t box = 0;
    for (std::size_t done = 0; done < fileBytes;) {
      ssize_t n = ::read(fd.get(), block.data(), std::min(block.size(), fileBytes - done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
      if (box < boxes.size()) {
        const ByteSpan sealed(boxes[box++]);
        const std::span<std::uint8_t> opened = std::span(plain).first(sealed.size() - kBoxOverhead);
        if (!openBoxInto(key, sealed, asBytes("floor"), opened)) std::abort();
        hash.update(opened);
      }
    }
    if (box != boxes.size()) std::abort();
    bench::keep(hash.finish());
  });
  bench::report("audio/verify", ours, floor, 1.5);
}

}  // namespace tolvo_pdf::macos
