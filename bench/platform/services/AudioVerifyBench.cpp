// audio/verify: verifying a 128 MiB spool, against the raw work it cannot avoid: reading the file once, one
// AES-256-GCM open of the whole PCM and one SHA-256 of it.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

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

  // The floor reads the same file in one pass into a buffer allocated outside the timing, and opens and hashes
  // the PCM as one box.
  auto box = sealBox(key, pcm, asBytes("floor")).value();
  Bytes file(static_cast<std::size_t>(std::filesystem::file_size(path)));
  Bytes plain(pcm.size());
  double floor = bench::medianSeconds(kRounds, [&] {
    file::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    for (std::size_t done = 0; done < file.size();) {
      ssize_t n = ::read(fd.get(), file.data() + done, file.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    if (!openBoxInto(key, box, asBytes("floor"), plain)) std::abort();
    bench::keep(sha256(plain));
  });
  bench::report("audio/verify", ours, floor, 1.5);
}

}  // namespace tolvo_pdf::macos
