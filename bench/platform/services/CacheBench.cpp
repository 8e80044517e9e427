// services/cache: prepare, commit and read of a 64 MiB source through the encrypted source cache, against the raw
// work it cannot avoid: two SHA-256 passes (the content check on the way in and out), one AES-256-GCM seal and
// one open of the whole plaintext, writing it, flushing it, and reading it back.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "bench/support/Selection.h"
#include "bench/support/Timing.h"
#include "core/base/File.h"
#include "core/base/Random.h"
#include "core/base/Sha256.h"
#include "platform/services/cache/TPSourceCacheStorage.h"
#include "platform/services/keys/SealedBox.h"

namespace tolvo_pdf::macos {

void audioVerifyBench();

namespace {

constexpr std::size_t kSourceBytes = 64 * 1048576;
constexpr int kRounds = 7;

void cacheBench() {
  const bench::ScratchDirectory scratch("cache-bench");
  const std::string& dir = scratch.path();
  Bytes source(kSourceBytes);
  randomBytes(source);
  std::memcpy(source.data(), "%PDF-1.7", 8);
  std::string canonical = R"(["bench","bench-owner","doc","v1","pdf",")" + TPSourceCacheScope::digest(source) + "\"]";
  auto scope = TPSourceCacheScope::make(canonical, TPSourceCacheScope::digest(asBytes(canonical))).value();
  auto storage = TPSourceCacheStorage::make(dir, "TolvoPDF/source-cache", 67108864, 1073741824).value();

  double ours = bench::medianSeconds(kRounds, [&] {
    auto request = std::make_shared<TPSourceCacheRequest>();
    auto prepared = storage.prepare(scope, source, 3600, Date::now(), request);
    if (!prepared || !storage.commit(prepared.value(), Date::now())) std::abort();
    auto loaded = storage.load(scope, 67108864, Date::now(), request);
    if (!loaded || !loaded.value() || loaded.value()->size() != source.size()) std::abort();
  });

  // The floor works in buffers allocated once, outside the timing, and reads the file in one pass.
  SymmetricKey key = SymmetricKey::random();
  std::string path = dir + "/floor.bin";
  Bytes box(source.size() + kBoxOverhead);
  Bytes back(box.size());
  Bytes plain(source.size());
  double floor = bench::medianSeconds(kRounds, [&] {
    bench::keep(sha256(source));
    if (!sealBoxInto(key, source, asBytes(canonical), box)) std::abort();
    file::Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out || file::writeAll(out.get(), box) != 0 || file::fsyncFd(out.get()) != 0) std::abort();
    out.reset();
    file::Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    for (std::size_t done = 0; done < back.size();) {
      ssize_t n = ::read(in.get(), back.data() + done, back.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    if (!openBoxInto(key, back, asBytes(canonical), plain)) std::abort();
    bench::keep(sha256(plain));
  });
  bench::report("services/cache", ours, floor, 2);
}

}  // namespace
}  // namespace tolvo_pdf::macos

int main(int argc, char** argv) {
  const tolvo_pdf::bench::Selection selection(argc, argv);
  if (selection.wants("services/cache")) tolvo_pdf::macos::cacheBench();
  if (selection.wants("audio/verify")) tolvo_pdf::macos::audioVerifyBench();
  return 0;
}
