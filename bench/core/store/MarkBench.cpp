// The notebook in the object store: 500 pages holding 10,000 pen strokes of 50 points, 20 a page, saved in one
// transaction through page edits to a sealed file store with real AES-GCM, and read back mark by mark.
//
// store/first-write: writing the notebook ÷ hashing, sealing and writing its reachable objects once.
// store/footprint: bytes on disk after that ÷ reachable object bytes.
// store/read: reopening and reading every mark whole ÷ reading, decrypting and hashing the reachable objects once.

#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "core/store/AnnotationBlob.h"
#include "core/store/AnnotationMark.h"
#include "core/store/AnnotationPage.h"
#include "core/store/AnnotationPageEdit.h"
#include "core/store/posix/AnnotationFileStore.h"
#include "tests/core/store/TestCipher.h"

namespace tolvo_pdf::drawing::store_bench {
namespace {

constexpr std::size_t kPages = 500;
constexpr std::size_t kStrokes = 10000;
constexpr std::size_t kPoints = 50;
constexpr int kRounds = 5;
constexpr PageSize kLetter{612, 792};

PageId notebookPage(std::size_t page) {
  PageId id;
  id.bytes[0] = 0x50;
  id.bytes[14] = static_cast<std::uint8_t>(page >> 8);
  id.bytes[15] = static_cast<std::uint8_t>(page);
  return id;
}

std::vector<Mark> notebookMarks() {
  std::vector<Mark> marks;
  marks.reserve(kStrokes);
  for (std::size_t i = 0; i < kStrokes; ++i) {
    Mark m;
    m.tool = Tool::pen;
    m.id = newMarkId();
    for (std::size_t k = 0; k < kPoints; ++k) {
      double t = static_cast<double>(k) / kPoints;
      m.points.push_back({0.1 + 0.8 * t, 0.1 + 0.4 * t * t + 0.001 * static_cast<double>(i % 97)});
    }
    marks.push_back(std::move(m));
  }
  return marks;
}

void save(const std::string& directory, const std::vector<Mark>& marks) {
  AnnotationNamespace ns = benchNamespace();
  posix::AnnotationFileStore store(directory, ns, store_test::aesGcmCipher(), {});
  AnnotationObjects objects(store, ns);
  AnnotationObjects::OpeningBatch batch(objects);
  AnnotationDocument document(objects);
  AnnotationBlobWriter metadataWriter(objects);
  metadataWriter.append(asBytes("notebook page"));
  AnnotationObjectRef metadata = metadataWriter.finish();
  AnnotationTransaction transaction = document.begin(std::nullopt);
  for (std::size_t page = 0; page < kPages; ++page) {
    AnnotationPageEdit edit = AnnotationPageEdit::create(objects, std::move(transaction), notebookPage(page), kLetter,
                                                         metadata, AnnotationPageAdmission::relaxed);
    for (std::size_t i = page; i < kStrokes; i += kPages) edit.append(marks[i]);
    transaction = edit.takeTransaction();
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
  std::size_t marks = 0, points = 0;
  for (std::size_t p = 0; p < kPages; ++p) {
    AnnotationPage page(objects, document, checkpoint, notebookPage(p));
    std::vector<AnnotationPageItem> items = page.scan(0, false);
    while (!items.empty()) {
      for (const AnnotationPageItem& item : items) {
        AnnotationMarkReader reader(objects, item.mark, page.state().size);
        points += reader.wholeMark().points.size();
        ++marks;
      }
      items = page.scan(items.back().order, true);
    }
  }
  if (marks != kStrokes || points != kStrokes * kPoints) std::abort();
}

}  // namespace

void markBenches(const std::string& parent, const std::function<bool(const std::string&)>& wanted) {
  if (!wanted("store/first-write") && !wanted("store/footprint") && !wanted("store/read")) return;
  const std::vector<Mark> marks = notebookMarks();
  std::vector<double> ours, floors, reads, floorReads;
  std::vector<EncodedAnnotationObject> objects;
  std::uint64_t disk = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::string directory = freshDirectory(parent, "notebook");
    ours.push_back(seconds([&] { save(directory, marks); }));
    objects = reachable(directory);
    disk = bytesOnDisk(directory);
    reads.push_back(seconds([&] { readEverything(directory); }));
    std::string floorDirectory = freshDirectory(parent, "notebook-floor");
    floors.push_back(seconds([&] { floorWrite(floorDirectory, objects); }));
    floorReads.push_back(seconds([&] { floorRead(floorDirectory, objects); }));
  }
  std::uint64_t reachableBytes = 0;
  for (const auto& object : objects) reachableBytes += object.bytes.size();
  if (wanted("store/first-write")) report("store/first-write", median(ours), median(floors), 5);
  if (wanted("store/footprint")) {
    report("store/footprint", static_cast<double>(disk), static_cast<double>(reachableBytes), 1.5);
  }
  if (wanted("store/read")) report("store/read", median(reads), median(floorReads), 5);
}

}  // namespace tolvo_pdf::drawing::store_bench
