// The notebook through the replica: 500 pages holding 10,000 pen strokes of 50 points, 20 a page, on a sealed file
// store with real AES-GCM.
//
// sync/save: saving one new stroke in the notebook ÷ the same in a one-page document of 20 strokes. A save of an
//   unchanged snapshot must write no object.
// sync/open: restoring the notebook ÷ reading, decrypting and hashing its reachable objects once.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "bench/core/store/BenchSupport.h"
#include "core/archive/session/SessionArchive.h"
#include "core/store/posix/AnnotationFileStore.h"
#include "core/sync/AnnotationReplica.h"
#include "tests/core/store/TestCipher.h"

namespace tolvo_pdf::drawing {
namespace {

using namespace store_bench;

constexpr std::size_t kNotebookPages = 500;
constexpr std::size_t kStrokesPerPage = 20;
constexpr std::size_t kPoints = 50;
constexpr int kRounds = 7;
constexpr PageSize kLetter{612, 792};

std::vector<PageSize> sourceSizes(std::size_t pages) { return std::vector<PageSize>(pages, kLetter); }

Mark stroke(std::size_t i) {
  Mark m;
  m.tool = Tool::pen;
  m.id = newMarkId();
  for (std::size_t k = 0; k < kPoints; ++k) {
    double t = static_cast<double>(k) / kPoints;
    m.points.push_back({0.1 + 0.8 * t, 0.1 + 0.4 * t * t + 0.001 * static_cast<double>(i % 97)});
  }
  return m;
}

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
    for (std::size_t k = 0; k < kStrokesPerPage; ++k) filled.back().marks.push_back(stroke(next++));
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
    marks.push_back(stroke(static_cast<std::size_t>(round)));
    snapshot.catalog.replaceMarks(page.id, std::move(marks));
    times.push_back(seconds([&] { opened.replica.save(snapshot); }));
  }
  // Saving what is saved already writes nothing.
  std::set<std::string> before = fileNames(directory);
  std::optional<AnnotationObjectRef> head = opened.file.currentRoot();
  opened.replica.save(snapshot);
  if (fileNames(directory) != before || opened.file.currentRoot() != head) {
    std::fprintf(stderr, "sync/save: an unchanged save wrote to the store\n");
    std::exit(1);
  }
  return median(times);
}

void saveBench(const std::string& parent) {
  std::string notebook = freshDirectory(parent, "notebook");
  std::string single = freshDirectory(parent, "one-page");
  create(notebook, kNotebookPages);
  create(single, 1);
  double ours = saveOneStroke(notebook, kNotebookPages);
  double floor = saveOneStroke(single, 1);
  report("sync/save", ours, floor, 3);
}

void openBench(const std::string& parent) {
  std::string notebook = freshDirectory(parent, "notebook-open");
  create(notebook, kNotebookPages);
  std::vector<double> ours;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(seconds([&] {
      Opened opened(notebook, kNotebookPages);
      AnnotationSnapshot snapshot = opened.open();
      std::size_t marks = 0;
      for (const CatalogPagePtr& page : snapshot.catalog.pages()) marks += page->marks.size();
      if (marks != kNotebookPages * kStrokesPerPage) std::abort();
    }));
  }
  std::vector<EncodedAnnotationObject> objects = reachable(notebook);
  std::string floorDirectory = freshDirectory(parent, "notebook-open-floor");
  floorWrite(floorDirectory, objects);
  std::vector<double> floors;
  for (int round = 0; round < kRounds; ++round) floors.push_back(seconds([&] { floorRead(floorDirectory, objects); }));
  report("sync/open", median(ours), median(floors), 6);
}

}  // namespace
}  // namespace tolvo_pdf::drawing

int main(int argc, char** argv) {
  std::string prefix;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--prefix=", 9) == 0) prefix = argv[i] + 9;
  auto wanted = [&](const std::string& name) { return name.rfind(prefix, 0) == 0; };
  if (!wanted("sync/save") && !wanted("sync/open")) return 0;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string parent =
      (cache && *cache ? std::string(cache) : std::string(std::getenv("HOME")) + "/.cache") + "/tolvo_pdf-sync-bench";
  std::filesystem::create_directories(parent);
  ::chmod(parent.c_str(), 0700);
  if (wanted("sync/save")) tolvo_pdf::drawing::saveBench(parent);
  if (wanted("sync/open")) tolvo_pdf::drawing::openBench(parent);
  std::filesystem::remove_all(parent);
  return 0;
}
