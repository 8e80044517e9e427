// The notebook through the replica: 500 pages holding 10,000 pen strokes of 50 points, 20 a page, on a sealed file
// store with real AES-GCM.
//
// sync/save: saving one new stroke in the notebook ÷ the same in a one-page document of 20 strokes. A save of an
//   unchanged snapshot must write no object.
// sync/open: restoring the notebook ÷ reading, decrypting and hashing its reachable objects once.
// store/save-growth: the bytes that saving one new stroke in the notebook adds to its store ÷ the bytes of the
//   objects that the save's new head reaches and the old one does not, which every save of the stroke must write.
//   The line after the report gives the files a save adds, at most one; then what the last save wrote, role by role.
// store/save-at-scale: saving one new stroke in a document of 5 pages whose store holds 10,000 packs ÷ the same save
//   when it holds 100. The packs beyond the document's own are those that earlier saves would have left: one each,
//   of objects that no head reaches any more. A save must cost what it writes and newly relies on, not the store's
//   history.
// store/semester (only when asked for by name; it takes minutes): strokes of 30 to 60 points drawn on a 60-page
//   document and saved one at a time, to 20,000 (or TOLVO_SEMESTER_STROKES). At 1,000, 10,000 and 20,000 strokes it
//   prints the median of the last 100 saves, the reopening of the whole document in a process of its own (its
//   time, and that process's peak resident memory), and the bytes and files on disk.

#include <sys/resource.h>
#include <algorithm>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

#include "bench/core/store/StoreFloors.h"
#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "bench/support/Selection.h"
#include "bench/support/Timing.h"
#include "core/archive/session/SessionArchive.h"
#include "core/store/posix/AnnotationFileStore.h"
#include "core/sync/AnnotationReplica.h"
#include "tests/core/store/TestCipher.h"

namespace tolvo_pdf::drawing {

void mergeBenches(const bench::Selection& selection);  // MergeBench.cpp

namespace {

using namespace store_bench;

using bench::kLetter;
using bench::kNotebookPages;

constexpr std::size_t kStrokesPerPage = 20;
constexpr int kRounds = 7;

std::vector<PageSize> sourceSizes(std::size_t pages) { return std::vector<PageSize>(pages, kLetter); }

/// One open of a document: the store (holding its lock), the object layer, the document and the replica.
struct Opened {
  Opened(const std::string& directory, std::size_t pages)
      : file(directory, benchNamespace(), store_test::aesGcmCipher(), {}),
        objects(file, benchNamespace()),
        document(objects),
        replica(objects, document, sourceSizes(pages), SourceGeometryPrecision::singlePrecision) {}

  AnnotationSnapshot open() { return replica.open({}, std::nullopt, false, {}, {}, {}).snapshot; }

  posix::AnnotationFileStore file;
  AnnotationObjects objects;
  AnnotationDocument document;
  AnnotationReplica replica;
};

/// A document of `pages` source pages, each holding 20 strokes, migrated from an empty session and saved once.
void create(const std::string& directory, std::size_t pages) {
  Opened opened(directory, pages);
  AnnotationSnapshot snapshot = opened.open();
  std::vector<CatalogPage> filled;
  std::size_t next = 0;
  for (const CatalogPagePtr& page : snapshot.catalog.pages()) {
    filled.push_back(*page);
    for (std::size_t k = 0; k < kStrokesPerPage; ++k) filled.back().marks.push_back(bench::notebookStroke(next++));
  }
  snapshot.catalog = PageCatalog(std::move(filled), kCatalogHistoryLimits, DrawingAdmission::complete);
  opened.replica.save(snapshot);
}

std::set<std::string> fileNames(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

/// The median time of saving one new stroke, on a page that changes from round to round.
double saveOneStroke(const std::string& directory, std::size_t pages) {
  Opened opened(directory, pages);
  AnnotationSnapshot snapshot = opened.open();
  std::vector<double> times;
  for (int round = 0; round < kRounds; ++round) {
    const CatalogPage& page = snapshot.catalog.page((static_cast<std::size_t>(round) * 37) % pages);
    std::vector<Mark> marks = page.marks;
    marks.push_back(bench::notebookStroke(bench::kNotebookStrokes + static_cast<std::size_t>(round)));
    snapshot.catalog.replaceMarks(page.id, std::move(marks));
    times.push_back(bench::seconds([&] { opened.replica.save(snapshot); }));
  }
  // Saving what is saved already writes nothing.
  std::set<std::string> before = fileNames(directory);
  std::optional<AnnotationObjectRef> head = opened.file.currentRoot();
  opened.replica.save(snapshot);
  if (fileNames(directory) != before || opened.file.currentRoot() != head) {
    std::fprintf(stderr, "sync/save: an unchanged save wrote to the store\n");
    std::exit(1);
  }
  return bench::median(times);
}

void saveBench(const bench::ScratchDirectory& scratch) {
  std::string notebook = scratch.fresh("notebook");
  std::string single = scratch.fresh("one-page");
  create(notebook, kNotebookPages);
  create(single, 1);
  double ours = saveOneStroke(notebook, kNotebookPages);
  double floor = saveOneStroke(single, 1);
  bench::report("sync/save", ours, floor, 1.5);
}

/// The objects that `root` reaches and `known` does not hold, each added to `known`.
std::vector<EncodedAnnotationObject> unknownObjects(posix::AnnotationFileStore& store, std::set<std::string>& known,
                                                    const AnnotationObjectRef& root) {
  std::vector<EncodedAnnotationObject> out;
  std::vector<AnnotationObjectRef> pending = {root};
  while (!pending.empty()) {
    AnnotationObjectRef ref = pending.back();
    pending.pop_back();
    if (!known.insert(ref.digest).second) continue;
    Bytes bytes = store.read(ref);
    for (const AnnotationObjectRef& child : decodeAnnotationObject(bytes, ref, benchNamespace()).children)
      pending.push_back(child);
    out.push_back({ref, std::move(bytes)});
  }
  return out;
}

void saveGrowthBench(const bench::ScratchDirectory& scratch) {
  std::string notebook = scratch.fresh("notebook-growth");
  create(notebook, kNotebookPages);
  Opened opened(notebook, kNotebookPages);
  AnnotationSnapshot snapshot = opened.open();
  std::set<std::string> known;
  unknownObjects(opened.file, known, *opened.file.currentRoot());
  std::vector<double> grown, needed;
  std::uint64_t mostFiles = 0;
  StoreListing before = listStore(notebook), after;
  std::vector<EncodedAnnotationObject> written;
  for (int round = 0; round < kRounds; ++round) {
    const CatalogPage& page = snapshot.catalog.page((static_cast<std::size_t>(round) * 37) % kNotebookPages);
    std::vector<Mark> marks = page.marks;
    marks.push_back(bench::notebookStroke(bench::kNotebookStrokes + static_cast<std::size_t>(round)));
    snapshot.catalog.replaceMarks(page.id, std::move(marks));
    opened.replica.save(snapshot);
    after = listStore(notebook);
    written = unknownObjects(opened.file, known, *opened.file.currentRoot());
    std::uint64_t bytes = 0;
    for (const EncodedAnnotationObject& object : written) bytes += object.ref.length;
    grown.push_back(static_cast<double>(after.bytes - before.bytes));
    needed.push_back(static_cast<double>(bytes));
    mostFiles = std::max(mostFiles, after.files - before.files);
    if (round + 1 < kRounds) before = std::move(after);
  }
  bench::report("store/save-growth", bench::median(grown), bench::median(needed), 1.5);
  std::printf("store/save-growth at most %llu files a save\n", static_cast<unsigned long long>(mostFiles));
  // The last save's entries: those of the packs it added.
  std::set<std::string> earlier;
  for (const StoreListing::Entry& entry : before.packed)
    earlier.insert(entry.ref.digest + std::to_string(entry.sealed));
  StoreListing last = after;
  last.packed.clear();
  for (const StoreListing::Entry& entry : after.packed)
    if (!earlier.count(entry.ref.digest + std::to_string(entry.sealed))) last.packed.push_back(entry);
  last.bytes = after.bytes - before.bytes;
  last.files = after.files - before.files;
  last.packs = after.packs - before.packs;
  printCensus("store/save-growth", last, written, benchNamespace());
}

std::size_t packCount(const std::string& directory) {
  std::size_t packs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    packs += entry.path().filename().string().ends_with(".sealed-pack");
  return packs;
}

/// Adds packs to the store in `directory` until it holds `packs`: each of one object of 2 KiB that no head reaches,
/// written in one step as the packs of a save are.
void fillWithPacks(const std::string& directory, std::size_t packs) {
  std::size_t missing = packs - std::min(packs, packCount(directory));
  posix::AnnotationFileStore store(directory, benchNamespace(), store_test::aesGcmCipher(), {});
  std::size_t made = 0;
  AnnotationVerifiedWrite write;
  EncodedAnnotationObject object;
  store.putVerifiedBatches([&]() -> std::span<const AnnotationVerifiedWrite> {
    if (made == missing) return {};
    Bytes payload(2048, static_cast<std::uint8_t>(made));
    for (std::size_t i = 0; i < 8; ++i) payload[i] = static_cast<std::uint8_t>(made >> (8 * i));
    object = encodeAnnotationObject({AnnotationObjectKind::leaf, benchNamespace(), {}, std::move(payload)});
    write = {object.ref, object.bytes, true};
    ++made;
    return {&write, 1};
  });
}

void saveAtScaleBench(const bench::ScratchDirectory& scratch) {
  constexpr std::size_t kPages = 5;
  std::string large = scratch.fresh("at-scale-large");
  std::string small = scratch.fresh("at-scale-small");
  create(large, kPages);
  create(small, kPages);
  fillWithPacks(large, 10'000);
  fillWithPacks(small, 100);
  // The two documents' saves take turns, so that what else the disk is doing meanwhile falls on both alike.
  Opened largeOpened(large, kPages), smallOpened(small, kPages);
  AnnotationSnapshot largeSnapshot = largeOpened.open(), smallSnapshot = smallOpened.open();
  std::vector<double> ours, floors;
  auto saveOne = [](Opened& opened, AnnotationSnapshot& snapshot, int round) {
    const CatalogPage& page = snapshot.catalog.page(static_cast<std::size_t>(round) % kPages);
    std::vector<Mark> marks = page.marks;
    marks.push_back(bench::notebookStroke(bench::kNotebookStrokes + static_cast<std::size_t>(round)));
    snapshot.catalog.replaceMarks(page.id, std::move(marks));
    return bench::seconds([&] { opened.replica.save(snapshot); });
  };
  for (int round = 0; round < 3 * kRounds; ++round) {
    ours.push_back(saveOne(largeOpened, largeSnapshot, round));
    floors.push_back(saveOne(smallOpened, smallSnapshot, round));
  }
  bench::report("store/save-at-scale", bench::median(ours), bench::median(floors), 1.2);
}

constexpr std::size_t kSemesterPages = 60;

/// The reopening of a semester's store, in this process: its time and the process's peak resident memory.
int reopenSemester(const std::string& directory) {
  std::size_t marks = 0;
  const double seconds = bench::seconds([&] {
    Opened opened(directory, kSemesterPages);
    AnnotationSnapshot snapshot = opened.open();
    for (const CatalogPagePtr& page : snapshot.catalog.pages()) marks += page->marks.size();
  });
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("%s %zu %ld\n", bench::fixed(seconds, 3).c_str(), marks, usage.ru_maxrss);
  return 0;
}

void semesterReport(const bench::ScratchDirectory& scratch) {
  const char* asked = std::getenv("TOLVO_SEMESTER_STROKES");
  const std::size_t strokes = asked ? std::strtoull(asked, nullptr, 10) : 20'000;
  std::string directory = scratch.fresh("semester");
  {
    Opened opened(directory, kSemesterPages);
    opened.replica.save(opened.open());
  }
  Opened opened(directory, kSemesterPages);
  AnnotationSnapshot snapshot = opened.open();
  std::vector<double> recent;
  for (std::size_t drawn = 1; drawn <= strokes; ++drawn) {
    const CatalogPage& page = snapshot.catalog.page((drawn * 7) % kSemesterPages);
    std::vector<Mark> marks = page.marks;
    Mark stroke = bench::notebookStroke(0);
    // Fewer or more points than the notebook's strokes, each of its own curve; kept on the page, whose points run
    // from 0 to 1.
    std::vector<Point> points = bench::notebookStrokePoints(bench::kNotebookStrokes + drawn, 30 + drawn % 31);
    for (Point& point : points) {
      point.x = std::clamp(point.x, 0.0, 1.0);
      point.y = std::clamp(point.y, 0.0, 1.0);
    }
    stroke.points = std::move(points);
    marks.push_back(std::move(stroke));
    snapshot.catalog.replaceMarks(page.id, std::move(marks));
    recent.push_back(bench::seconds([&] { opened.replica.save(snapshot); }));
    if (recent.size() > 100) recent.erase(recent.begin());
    if (drawn != 1000 && drawn != 10'000 && drawn != 20'000 && drawn != strokes) continue;
    const StoreListing listing = listStore(directory);
    std::string reopened = "?";
    // The store stays open here, holding its writer lock: the reopening opens a copy of it, as the next session
    // opens the folder.
    const std::string copy = scratch.fresh("semester-reopened");
    std::filesystem::copy(directory, copy,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(copy + "/.writer.lock");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    if (FILE* child = ::popen(("'" + self + "' --reopen '" + copy + "'").c_str(), "r")) {
      char line[128] = {};
      if (std::fgets(line, sizeof line, child)) reopened = line;
      ::pclose(child);
      if (!reopened.empty() && reopened.back() == '\n') reopened.pop_back();
    }
    std::printf(
        "store/semester %zu strokes: save %s ms (median of the last %zu), reopening [s strokes peak-KiB] %s, "
        "%llu bytes in %llu files (%llu packs)\n",
        drawn, bench::fixed(bench::median(recent) * 1000, 2).c_str(), recent.size(), reopened.c_str(),
        static_cast<unsigned long long>(listing.bytes), static_cast<unsigned long long>(listing.files),
        static_cast<unsigned long long>(listing.packs));
    std::fflush(stdout);
  }
}

void openBench(const bench::ScratchDirectory& scratch) {
  std::string notebook = scratch.fresh("notebook-open");
  create(notebook, kNotebookPages);
  std::vector<double> ours;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(bench::seconds([&] {
      Opened opened(notebook, kNotebookPages);
      AnnotationSnapshot snapshot = opened.open();
      std::size_t marks = 0;
      for (const CatalogPagePtr& page : snapshot.catalog.pages()) marks += page->marks.size();
      if (marks != kNotebookPages * kStrokesPerPage) std::abort();
    }));
  }
  std::vector<EncodedAnnotationObject> objects = reachable(notebook);
  std::string floorDirectory = scratch.fresh("notebook-open-floor");
  floorWrite(floorDirectory, objects);
  std::vector<double> floors;
  for (int round = 0; round < kRounds; ++round)
    floors.push_back(bench::seconds([&] { floorRead(floorDirectory, objects); }));
  bench::report("sync/open", bench::median(ours), bench::median(floors), 3);
}

}  // namespace
}  // namespace tolvo_pdf::drawing

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--reopen") return tolvo_pdf::drawing::reopenSemester(argv[2]);
  const tolvo_pdf::bench::Selection selection(argc, argv);
  tolvo_pdf::drawing::mergeBenches(selection);
  if (!selection.wantsAny({"sync/save", "sync/open", "store/save-growth", "store/save-at-scale", "store/semester"}))
    return 0;
  const tolvo_pdf::bench::ScratchDirectory scratch("tolvo_pdf-sync-bench");
  if (selection.wants("sync/save")) tolvo_pdf::drawing::saveBench(scratch);
  if (selection.wants("sync/open")) tolvo_pdf::drawing::openBench(scratch);
  if (selection.wants("store/save-growth")) tolvo_pdf::drawing::saveGrowthBench(scratch);
  if (selection.wants("store/save-at-scale")) tolvo_pdf::drawing::saveAtScaleBench(scratch);
  if (argc > 1 && std::string_view(argv[1]).starts_with("--prefix=store/semester"))
    tolvo_pdf::drawing::semesterReport(scratch);
  return 0;
}
