// The notebook in the object store: 500 pages holding 10,000 pen strokes of 50 points, 20 a page, saved in one
// transaction through page edits to a sealed file store with real AES-GCM, and read back mark by mark.
//
// store/first-write: writing the notebook ÷ hashing, sealing and writing its reachable objects once.
// store/footprint: bytes on disk after that ÷ reachable object bytes.
// store/read: reopening and reading every mark whole ÷ reading, decrypting and hashing the reachable objects once.

#include <cstdlib>
#include <vector>

#include "bench/core/store/StoreFloors.h"
#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/Timing.h"
#include "core/store/AnnotationBlob.h"
#include "core/store/AnnotationMark.h"
#include "core/store/AnnotationPage.h"
#include "core/store/AnnotationPageEdit.h"
#include "core/store/posix/AnnotationFileStore.h"
#include "tests/core/store/TestCipher.h"

namespace tolvo_pdf::drawing::store_bench {
namespace {

using bench::kLetter;
using bench::kNotebookPages;
using bench::kNotebookStrokePoints;
using bench::kNotebookStrokes;

constexpr int kRounds = 5;

// Builds the id from the page number alone, so save and readEverything name the same pages without
// sharing any state. The number goes into the last two bytes, high byte first: page 300 is 0x012C,
// giving bytes[14] = 0x01 and bytes[15] = 0x2C. Two bytes hold up to 65,535, well above the 500
// pages used.
PageId notebookPage(std::size_t page) {
  PageId id;
  id.bytes[0] = 0x50;
  id.bytes[14] = static_cast<std::uint8_t>(page >> 8);
  id.bytes[15] = static_cast<std::uint8_t>(page);
  return id;
}

std::vector<Mark> notebookMarks() {
  std::vector<Mark> marks;
  marks.reserve(kNotebookStrokes);
  for (std::size_t i = 0; i < kNotebookStrokes; ++i) marks.push_back(bench::notebookStroke(i));
  return marks;
}

// Stores the whole notebook under one commit. A single transaction travels through all the page
// edits, and nothing is published until the last page is done.
void save(const std::string& directory, const std::vector<Mark>& marks) {
  AnnotationNamespace ns = benchNamespace();
  posix::AnnotationFileStore store(directory, ns, store_test::aesGcmCipher(), {});
  AnnotationObjects objects(store, ns);
  AnnotationObjects::OpeningBatch batch(objects);
  AnnotationDocument document(objects);
  // The metadata blob is written once and its ref is handed to every page, so the 500 pages point
  // at one shared object.
  AnnotationBlobWriter metadataWriter(objects);
  metadataWriter.append(asBytes("notebook page"));
  AnnotationObjectRef metadata = metadataWriter.finish();
  AnnotationTransaction transaction = document.begin(std::nullopt);
  for (std::size_t page = 0; page < kNotebookPages; ++page) {
    // The edit takes the transaction over by move, and takeTransaction hands it back after the
    // page's marks are appended. Without that return the next page would start from a moved-from
    // transaction.
    AnnotationPageEdit edit = AnnotationPageEdit::create(objects, std::move(transaction), notebookPage(page), kLetter,
                                                         metadata, AnnotationPageAdmission::relaxed);
    // Stepping by the page count picks out this page's strokes: page 3 takes marks 3, 503, 1003
    // and so on to 9503, which makes 20.
    for (std::size_t i = page; i < kNotebookStrokes; i += kNotebookPages) edit.append(marks[i]);
    transaction = edit.takeTransaction();
  }
  if (transaction.commit().outcome != AnnotationPublishOutcome::published) std::abort();
}

// Opens the directory anew with its own store and objects, so the timing includes the reopening
// and nothing held in memory by save carries over.
void readEverything(const std::string& directory) {
  AnnotationNamespace ns = benchNamespace();
  posix::AnnotationFileStore store(directory, ns, store_test::aesGcmCipher(), {});
  AnnotationObjects objects(store, ns);
  AnnotationObjects::OpeningBatch batch(objects);
  AnnotationDocument document(objects);
  AnnotationCheckpoint checkpoint = document.checkpoint();
  std::size_t marks = 0, points = 0;
  for (std::size_t p = 0; p < kNotebookPages; ++p) {
    AnnotationPage page(objects, document, checkpoint, notebookPage(p));
    // The first scan starts at order 0 with that order included. Later scans pass true to continue
    // past the last order seen; including it again would return the same mark each time and the
    // loop would not end.
    std::vector<AnnotationPageMark> listed = page.scanMarks(0, false);
    while (!listed.empty()) {
      for (AnnotationPageMark& mark : listed) {
        // Asking for the whole mark brings in its points as well, so the read covers geometry and
        // not just the page's listing.
        points += mark.reader.wholeMark().points.size();
        ++marks;
      }
      listed = page.scanMarks(listed.back().item.order, true);
    }
  }
  // The totals must be 10,000 marks and 500,000 points, so a short read aborts and cannot pass for
  // a fast one.
  if (marks != kNotebookStrokes || points != kNotebookStrokes * kNotebookStrokePoints) std::abort();
}

}  // namespace

// Runs one shared set of rounds for the three measurements and then reports those selected. The
// early return comes before the 10,000 marks are built, so an unselected run costs nothing here.
void markBenches(const bench::ScratchDirectory& scratch, const bench::Selection& selection) {
  if (!selection.wantsAny({"store/first-write", "store/footprint", "store/read"})) return;
  const std::vector<Mark> marks = notebookMarks();
  std::vector<double> ours, floors, reads, floorReads;
  std::vector<EncodedAnnotationObject> objects;
  std::uint64_t disk = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Each round saves into a new directory, so every sample is a first write and not an update of
    // the previous round's store.
    std::string directory = scratch.fresh("notebook");
    ours.push_back(bench::seconds([&] { save(directory, marks); }));
    // Collecting the reachable objects needs the published head, so it follows the save. It is
    // outside every timed section, and its result feeds both floors.
    objects = reachable(directory);
    disk = bytesOnDisk(directory);
    reads.push_back(bench::seconds([&] { readEverything(directory); }));
    std::string floorDirectory = scratch.fresh("notebook-floor");
    // The floor write has to precede the floor read, which opens these files and expects the same
    // objects in the same order.
    floors.push_back(bench::seconds([&] { floorWrite(floorDirectory, objects); }));
    floorReads.push_back(bench::seconds([&] { floorRead(floorDirectory, objects); }));
  }
  // Objects and disk size are overwritten each round, so the footprint compares the two values of
  // the last round, while the timings take medians over all five.
  std::uint64_t reachableBytes = 0;
  for (const auto& object : objects) reachableBytes += object.bytes.size();
  if (selection.wants("store/first-write"))
    bench::report("store/first-write", bench::median(ours), bench::median(floors), 5);
  if (selection.wants("store/footprint")) {
    bench::report("store/footprint", static_cast<double>(disk), static_cast<double>(reachableBytes), 1.5);
  }
  if (selection.wants("store/read")) bench::report("store/read", bench::median(reads), bench::median(floorReads), 3);
}

}  // namespace tolvo_pdf::drawing::store_bench
