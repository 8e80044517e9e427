// audio/verify: verifying a 128 MiB spool, against the raw work it cannot avoid: reading the file once, one
// AES-256-GCM open of the whole PCM and one SHA-256 of it.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/File.h"
#include "core/base/Random.h"
#include "core/base/Sha256.h"
#include "platform/services/audio/TPAudioSpool.h"
#include "platform/system/Json.h"

namespace tolvo_pdf::macos {
namespace {

constexpr int kRounds = 7;
constexpr std::size_t kPcmBytes = static_cast<std::size_t>(TPAudioSpool::kMaximumBytes - 44);

double medianSeconds(const std::function<void()>& run) {
  std::vector<double> times;
  for (int r = 0; r < kRounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + kRounds / 2, times.end());
  return times[kRounds / 2];
}

std::string workDirectory() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string base = cache != nullptr ? cache : std::string(std::getenv("HOME")) + "/.cache";
  std::filesystem::create_directories(base);
  std::string pattern = base + "/audio-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

}  // namespace

void audioVerifyBench() {
  std::string dir = workDirectory();
  std::string root = dir + "/media";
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

  double ours = medianSeconds([&] {
    file::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    auto receipt = TPAudioSpool::verify(fd.get(), identity, key, false, -1);
    if (!receipt || receipt.value().frames != static_cast<std::int64_t>(pcm.size() / 2)) std::abort();
  });

  // The floor reads the same file in one pass into a buffer allocated outside the timing, and opens and hashes
  // the PCM as one box.
  auto box = sealBox(key, pcm, asBytes("floor")).value();
  Bytes file(static_cast<std::size_t>(std::filesystem::file_size(path)));
  Bytes plain(pcm.size());
  double floor = medianSeconds([&] {
    file::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    for (std::size_t done = 0; done < file.size();) {
      ssize_t n = ::read(fd.get(), file.data() + done, file.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    if (!openBoxInto(key, box, asBytes("floor"), plain)) std::abort();
    if (sha256(plain)[0] == 0x100) std::abort();
  });
  std::printf("audio/verify %.6f %.6f %.2f %.1f\n", ours, floor, ours / floor, 1.5);
  std::filesystem::remove_all(dir);
}

}  // namespace tolvo_pdf::macos
