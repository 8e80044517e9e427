/*
 * Supplies what the store tests share: fixed keys and namespaces, repeatable bytes, a scratch
 * directory and an object store held in a map. The store keys its objects by digest and decodes
 * each verified write before keeping it, and a separate head reference moves only through
 * compare-and-swap. Its public counters and write logs let tests assert which calls were made.
 */
#include "StoreTestSupport.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/File.h"

namespace tolvo_pdf::store_test {
namespace {

// TOLVO_TEST_FILE_TIME_TICK_NS: the whole run sees file times as a file system whose clock moves in ticks of that
// many nanoseconds reports them, for the store's tests where no such file system can be mounted.
const std::unique_ptr<file::CoarseFileTimes> coarseFileTimes = []() -> std::unique_ptr<file::CoarseFileTimes> {
  const char* tick = std::getenv("TOLVO_TEST_FILE_TIME_TICK_NS");
  // Unset and empty both leave the pointer null, so no coarse clock is installed.
  if (!tick || !*tick) return nullptr;
  return std::make_unique<file::CoarseFileTimes>(std::chrono::nanoseconds(std::stoll(tick)));
}();

}  // namespace

// Distinct `n` give distinct keys, so up to 256 are available.
AnnotationKey testKey(std::uint8_t n) {
  AnnotationKey key{};
  key[0] = 1;
  key[16] = n;
  return key;
}

// `x` wraps modulo 2^32 and the top byte is taken, because the low bits of such a generator repeat
// quickly. Seed 0 gives 0x3C6EF35F first, hence byte 0x3C.
Bytes noise(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  std::uint32_t x = seed;
  for (auto& b : out) {
    x = x * 1664525 + 1013904223;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

// `seed` changes the first identity only; the other two are fixed.
AnnotationNamespace testNamespace(char seed) {
  return {std::string(64, seed), std::string(64, 'b'), std::string(64, 'c')};
}

TempDirectory::TempDirectory() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string parent = cache && *cache ? cache : std::string(std::getenv("HOME")) + "/.cache";
  parent += "/tolvo_pdf-store-tests";
  std::filesystem::create_directories(parent);
  std::string pattern = parent + "/run-XXXXXX";
  // mkdtemp replaces the X's inside `pattern` itself, so `path_` is set only afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  ::chmod(path_.c_str(), 0700);
}

TempDirectory::~TempDirectory() {
  // The error_code overload reports failure without throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDirectory::sub(const std::string& name) const {
  std::string path = path_ + "/" + name;
  ::mkdir(path.c_str(), 0700);
  ::chmod(path.c_str(), 0700);
  return path;
}

std::vector<std::string> TempDirectory::names(const std::string& directory) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    out.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order.
  std::sort(out.begin(), out.end());
  return out;
}

Bytes MemoryStore::read(const AnnotationObjectRef& ref) {
  auto found = objects_.find(ref.digest);
  // The whole reference must match, not just its digest.
  if (found == objects_.end() || !(found->second.first == ref)) throw Error("Annotation object is missing");
  return found->second.second;
}

ValidatedAnnotationObject MemoryStore::readValidated(const AnnotationObjectRef& ref, const AnnotationNamespace& ns) {
  // Counted before the lookup, so failed reads count too; plain `read` does not.
  ++reads;
  Bytes bytes = read(ref);
  return {ref, decodeAnnotationObject(bytes, ref, ns)};
}

void MemoryStore::putVerified(const AnnotationObjectRef& ref, ByteSpan bytes) {
  decodeAnnotationObject(bytes, ref, ns_);
  singles.push_back(ref);
  objects_[ref.digest] = {ref, Bytes(bytes.begin(), bytes.end())};
}

void MemoryStore::putVerifiedBatch(std::span<const AnnotationVerifiedWrite> writes) {
  std::vector<AnnotationObjectRef> refs;
  for (const AnnotationVerifiedWrite& write : writes) {
    decodeAnnotationObject(write.bytes, write.ref, ns_);
    for (const AnnotationObjectRef& child : decodeAnnotationObject(write.bytes, write.ref, ns_).children) {
      // The contract: every child is stored already or earlier in the batch.
      EXPECT_TRUE(objects_.contains(child.digest)) << "child written after its parent";
    }
    // Stored inside the loop so that later writes in the batch can name this object as a child.
    objects_[write.ref.digest] = {write.ref, write.bytes};
    refs.push_back(write.ref);
  }
  batches.push_back(std::move(refs));
}

bool MemoryStore::isVerified(const AnnotationObjectRef& ref) {
  auto found = objects_.find(ref.digest);
  return found != objects_.end() && found->second.first == ref;
}

bool MemoryStore::compareAndSwapRoot(const std::optional<AnnotationObjectRef>& expected,
                                     const AnnotationObjectRef& root) {
  ++casCalls;
  // Two empty sides match, which lets the first root be published. Comparing presence first makes
  // `*expected` valid whenever `head_` is set.
  if (head_.has_value() != expected.has_value() || (head_ && !(*head_ == *expected))) return false;
  head_ = root;
  return true;
}

}  // namespace tolvo_pdf::store_test
