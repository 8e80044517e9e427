// The notebook's geometry without marks: 10,000 blobs of 50 points (800 bytes) under index keys spread over 500
// pages, written in one transaction to a sealed file store with real AES-GCM.
//
// store/blob-first-write: the whole save ÷ hashing, sealing and writing its reachable objects once, in files of
//   the same grouping as packs, each flushed, and the directory flushed.
// store/blob-footprint: bytes on disk after the save ÷ reachable object bytes.
// store/blob-read: reopening and reading every blob ÷ reading, decrypting and hashing the reachable objects once.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/base/File.h"
#include "core/drawing/Identity.h"
#include "core/store/AnnotationBlob.h"
#include "core/store/AnnotationDocument.h"
#include "tests/core/store/TestCipher.h"

namespace tolvo_pdf::drawing {
namespace {

using namespace store_bench;

namespace fs = std::filesystem;

constexpr std::size_t kStrokes = 10000;
constexpr std::size_t kPoints = 50;
constexpr std::size_t kPages = 500;
constexpr int kRounds = 5;

Bytes samples(std::size_t stroke) {
  ByteWriter out(kPoints * 16);
  for (std::size_t k = 0; k < kPoints; ++k) {
    double t = static_cast<double>(k) / kPoints;
    out.f64(0.1 + 0.8 * t);
    out.f64(0.1 + 0.4 * t * t + 1e-6 * static_cast<double>(stroke));
  }
  return out.take();
}

AnnotationKey keyOf(std::size_t stroke) {
  AnnotationKey key{};
  key[0] = 2;
  std::size_t page = stroke % kPages;
  key[1] = static_cast<std::uint8_t>(page >> 8);
  key[2] = static_cast<std::uint8_t>(page);
  for (int i = 0; i < 8; ++i) key[31 - i] = static_cast<std::uint8_t>(stroke >> (8 * i));
  return key;
}

void save(const std::string& directory) {
  AnnotationNamespace ns = benchNamespace();
  posix::AnnotationFileStore store(directory, ns, store_test::aesGcmCipher(), {});
  AnnotationObjects objects(store, ns);
  AnnotationObjects::OpeningBatch batch(objects);
  AnnotationDocument document(objects);
  AnnotationTransaction transaction = document.begin(std::nullopt);
  for (std::size_t i = 0; i < kStrokes; ++i) {
    AnnotationBlobWriter blob(objects);
    blob.append(samples(i));
    transaction.put({keyOf(i), blob.finish()});
  }
  if (transaction.commit().outcome != AnnotationPublishOutcome::published) std::abort();
}

void readEverything(const std::string& directory) {
  AnnotationNamespace ns = benchNamespace();
  posix::AnnotationFileStore store(directory, ns, store_test::aesGcmCipher(), {});
  AnnotationObjects objects(store, ns);
  AnnotationObjects::OpeningBatch batch(objects);
  AnnotationDocument document(objects);
  AnnotationCheckpoint checkpoint = document.checkpoint();
  std::size_t blobs = 0, total = 0;
  AnnotationKey from{};
  bool after = false;
  for (;;) {
    auto page = document.scan(checkpoint, from, after);
    for (const AnnotationTreeEntry& entry : page) {
      AnnotationBlobReader reader(objects, entry.ref);
      reader.visit([&](ByteSpan chunk) { total += chunk.size(); });
      ++blobs;
    }
    if (page.size() < 64) break;
    from = page.back().key;
    after = true;
  }
  if (blobs != kStrokes || total != kStrokes * kPoints * 16) std::abort();
}

void blobBenches(const std::string& parent, const std::function<bool(const std::string&)>& wanted) {
  std::vector<double> ours, floors, reads, floorReads;
  std::vector<EncodedAnnotationObject> objects;
  std::uint64_t disk = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::string directory = freshDirectory(parent, "ours");
    ours.push_back(seconds([&] { save(directory); }));
    objects = reachable(directory);
    disk = bytesOnDisk(directory);
    reads.push_back(seconds([&] { readEverything(directory); }));
    std::string floorDirectory = freshDirectory(parent, "floor");
    floors.push_back(seconds([&] { floorWrite(floorDirectory, objects); }));
    floorReads.push_back(seconds([&] { floorRead(floorDirectory, objects); }));
  }
  std::uint64_t reachableBytes = 0;
  for (const auto& object : objects) reachableBytes += object.bytes.size();
  if (wanted("store/blob-first-write")) report("store/blob-first-write", median(ours), median(floors), 5);
  if (wanted("store/blob-footprint")) {
    report("store/blob-footprint", static_cast<double>(disk), static_cast<double>(reachableBytes), 1.5);
  }
  if (wanted("store/blob-read")) report("store/blob-read", median(reads), median(floorReads), 5);
}

}  // namespace
}  // namespace tolvo_pdf::drawing

int main(int argc, char** argv) {
  std::string prefix;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--prefix=", 9) == 0) prefix = argv[i] + 9;
  }
  auto wanted = [&](const std::string& name) { return name.rfind(prefix, 0) == 0; };
  if (!wanted("store/") && prefix.rfind("store/", 0) != 0) return 0;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string parent =
      (cache && *cache ? std::string(cache) : std::string(std::getenv("HOME")) + "/.cache") + "/tolvo_pdf-store-bench";
  std::filesystem::create_directories(parent);
  ::chmod(parent.c_str(), 0700);
  tolvo_pdf::drawing::blobBenches(parent, wanted);
  tolvo_pdf::drawing::store_bench::markBenches(parent, wanted);
  std::filesystem::remove_all(parent);
  return 0;
}
