// The reader of the encrypted source cache. Its entries are sealed under a key of the keyring, so this target runs
// under a private keyring (scripts/fuzz starts one) and makes one real entry when it starts. The input is either
//
//   0x00 file-bytes                      the entry file exactly as given, or
//   0x01 (offset:u32le value:u8)*        the real entry with these bytes changed (offsets past the end extend it)
//
// and the entry is then loaded. A load that succeeds must return exactly the cached bytes.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/base/Hex.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/services/cache/TPSourceCacheScope.h"
#include "platform/services/cache/TPSourceCacheStorage.h"

namespace tolvo_pdf::fuzz {
namespace {

using namespace tolvo_pdf::macos;
constexpr std::int64_t kEntryBytes = 1 << 20;
constexpr std::int64_t kTotalBytes = 8 << 20;

struct Fixture {
  std::filesystem::path root;
  std::filesystem::path entry;
  Bytes content;
  std::optional<TPSourceCacheScope> scope;
  std::optional<TPSourceCacheStorage> storage;
  Bytes valid;  // the entry file as the storage wrote it
};

Bytes readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Fixture& fixture() {
  static Fixture f = [] {
    Fixture made;
    const char* home = std::getenv("HOME");
    if (home == nullptr || std::getenv("TOLVO_SERVICES") == nullptr) finding("run under scripts/with-services");
    made.root = std::filesystem::path(home) / ("cache-fuzz-" + std::to_string(getpid()));
    std::string text = "%PDF-1.7 a cached source of some length, " + std::string(3000, 'x');
    made.content = Bytes(text.begin(), text.end());
    std::string canonical =
        R"(["tolvo","fuzz-owner","doc","v1","pdf",")" + TPSourceCacheScope::digest(made.content) + R"("])";
    made.scope = TPSourceCacheScope::make(canonical, TPSourceCacheScope::digest(asBytes(canonical))).value();
    made.storage = TPSourceCacheStorage::make(made.root.parent_path().string(), made.root.filename().string(),
                                              kEntryBytes, kTotalBytes)
                       .value();
    auto request = std::make_shared<TPSourceCacheRequest>();
    Date now = Date::now();
    auto prepared = made.storage->prepare(*made.scope, made.content, 86400, now, request);
    if (!prepared || !made.storage->commit(prepared.value(), now)) finding("cannot make the real entry");
    made.entry = made.root / prepared.value().destination;
    made.valid = readAll(made.entry);
    return made;
  }();
  return f;
}

Bytes entryOf(ByteSpan input) {
  const Fixture& f = fixture();
  if (input[0] == 0) return Bytes(input.begin() + 1, input.end());
  Bytes entry = f.valid;
  for (std::size_t at = 1; at + 5 <= input.size(); at += 5) {
    std::size_t offset = (input[at] | input[at + 1] << 8 | input[at + 2] << 16 | std::size_t{input[at + 3]} << 24) %
                         (f.valid.size() + 64);
    if (offset >= entry.size()) entry.resize(offset + 1);
    entry[offset] = input[at + 4];
  }
  return entry;
}

void load(ByteSpan input) {
  Fixture& f = fixture();
  Bytes entry = entryOf(input);
  int fd = ::open(f.entry.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) finding("cannot write");
  ::close(fd);
  auto loaded = f.storage->load(*f.scope, kEntryBytes, Date::now(), std::make_shared<TPSourceCacheRequest>());
  if (loaded && loaded.value() && *loaded.value() != f.content) finding("a loaded entry holds other bytes");
}

}  // namespace
}  // namespace tolvo_pdf::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tolvo_pdf::fuzz::writeSeedsIfAsked([](auto seed) {
    seed("unchanged", tolvo_pdf::Bytes{1});
    tolvo_pdf::Bytes file{0};
    const tolvo_pdf::Bytes& valid = tolvo_pdf::fuzz::fixture().valid;
    file.insert(file.end(), valid.begin(), valid.end());
    seed("file", file);
    // The length field of the first chunk record, just after the 24-byte header.
    seed("record-length", tolvo_pdf::Bytes{1, 24, 0, 0, 0, 0xff});
  });
  tolvo_pdf::fuzz::fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || data[0] > 1) return -1;
  tolvo_pdf::fuzz::load(tolvo_pdf::ByteSpan(data, size));
  return 0;
}
