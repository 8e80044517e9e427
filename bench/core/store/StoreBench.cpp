// The notebook's geometry without marks: 10,000 blobs of 50 points (800 bytes) under index keys spread over 500
// pages, written in one transaction to a sealed file store with real AES-GCM.
//
// store/blob-first-write: the whole save ÷ hashing, sealing and writing its reachable objects once, in files of
//   the same grouping as packs, each flushed, and the directory flushed.
// store/blob-footprint: bytes on disk after the save ÷ reachable object bytes.
// store/blob-read: reopening and reading every blob ÷ reading, decrypting and hashing the reachable objects once.

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/core/store/StoreFloors.h"
#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "bench/support/Selection.h"
#include "bench/support/Timing.h"
#include "core/base/Bytes.h"
#include "core/store/AnnotationBlob.h"
#include "core/store/AnnotationDocument.h"
#include "core/store/posix/AnnotationFileStore.h"
#include "tests/core/store/TestCipher.h"

namespace tolvo_pdf::drawing {
namespace {

using namespace store_bench;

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

// Puts the page before the stroke, both high byte first, so keys compared byte by byte group by
// page and then run by stroke. Stroke 1234 falls on page 234: key[1] is 0x00, key[2] is 0xEA, and
// the last two bytes are 0x04 and 0xD2. The full stroke number at the end keeps the 20 keys of a
// page distinct.
AnnotationKey keyOf(std::size_t stroke) {
  AnnotationKey key{};
  key[0] = 2;
  std::size_t page = stroke % kPages;
  key[1] = static_cast<std::uint8_t>(page >> 8);
  key[2] = static_cast<std::uint8_t>(page);
  for (int i = 0; i < 8; ++i) key[31 - i] = static_cast<std::uint8_t>(stroke >> (8 * i));
  return key;
}

// Writes every blob and index entry under one transaction, so a single commit publishes all 10,000
// together.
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
    // Finishing the blob yields the ref that the index entry stores, so the samples must all be
    // appended before this point.
    transaction.put({keyOf(i), blob.finish()});
  }
  if (transaction.commit().outcome != AnnotationPublishOutcome::published) std::abort();
}

// Walks the index in pages of entries and reads each blob through its ref, from a store opened
// afresh on the directory.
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
      // A blob may arrive in several chunks, so the sizes are summed and checked as one total at
      // the end.
      reader.visit([&](ByteSpan chunk) { total += chunk.size(); });
      ++blobs;
    }
    // A scan with fewer than 64 entries is taken as the last. The 10,000 entries fill 156 scans
    // and leave 16 for the 157th. An empty scan also stops here, before back() is called on it.
    if (page.size() < 64) break;
    // The next scan resumes from the last key seen, and the flag leaves that key out so no blob is
    // counted twice.
    from = page.back().key;
    after = true;
  }
  // Expects 10,000 blobs and 8,000,000 bytes; a scan that stopped early would abort here.
  if (blobs != kStrokes || total != kStrokes * kPoints * 16) std::abort();
}

// Every round saves, collects the reachable objects, reads back, then writes and reads the floor
// from those same objects. The order matters: each step uses what an earlier one left on disk or
// in memory.
void blobBenches(const bench::ScratchDirectory& scratch, const bench::Selection& selection) {
  if (!selection.wantsAny({"store/blob-first-write", "store/blob-footprint", "store/blob-read"})) return;
  std::vector<double> ours, floors, reads, floorReads;
  std::vector<EncodedAnnotationObject> objects;
  std::uint64_t disk = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::string directory = scratch.fresh("ours");
    // The samples are generated inside this timed save, so their small cost counts towards ours
    // and not the floor.
    ours.push_back(bench::seconds([&] { save(directory); }));
    objects = reachable(directory);
    disk = bytesOnDisk(directory);
    reads.push_back(bench::seconds([&] { readEverything(directory); }));
    std::string floorDirectory = scratch.fresh("floor");
    floors.push_back(bench::seconds([&] { floorWrite(floorDirectory, objects); }));
    floorReads.push_back(bench::seconds([&] { floorRead(floorDirectory, objects); }));
  }
  // Sums the plain encodings of the last round's objects, to set against the disk size of that
  // same round.
  std::uint64_t reachableBytes = 0;
  for (const auto& object : objects) reachableBytes += object.bytes.size();
  if (selection.wants("store/blob-first-write"))
    bench::report("store/blob-first-write", bench::median(ours), bench::median(floors), 5);
  if (selection.wants("store/blob-footprint")) {
    bench::report("store/blob-footprint", static_cast<double>(disk), static_cast<double>(reachableBytes), 1.5);
  }
  if (selection.wants("store/blob-read"))
    bench::report("store/blob-read", bench::median(reads), bench::median(floorReads), 3);
}

}  // namespace
}  // namespace tolvo_pdf::drawing

int main(int argc, char** argv) {
  const tolvo_pdf::bench::Selection selection(argc, argv);
  // Leaves before the scratch directory is made when no store benchmark is selected. A new store
  // benchmark has to be named here too, or selecting it alone would do nothing.
  if (!selection.wantsAny({"store/blob-first-write", "store/blob-footprint", "store/blob-read", "store/first-write",
                           "store/footprint", "store/read"}))
    return 0;
  // One scratch directory serves both groups and outlives them; their subdirectories have
  // different names.
  const tolvo_pdf::bench::ScratchDirectory scratch("tolvo_pdf-store-bench");
  tolvo_pdf::drawing::blobBenches(scratch, selection);
  tolvo_pdf::drawing::store_bench::markBenches(scratch, selection);
  return 0;
}
