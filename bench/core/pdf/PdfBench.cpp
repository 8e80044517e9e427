// pdf/tiles: every 512-pixel tile of a page of 50,000 paths at scale 2, against one raw whole-page PDFium render
// of the same page, loaded once outside the timing as ours is.
// pdf/compose: one paper page inserted among 5,000 pages, against opening the PDF and reading every page size.
// pdf/merge: a multi-source composition keeping every other page of a 5,000-page primary, against a plain qpdf
// load of that PDF and a write of just those pages (its page list cut down to them).

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/Report.h"
#include "bench/support/Selection.h"
#include "bench/support/Timing.h"
#include "core/pdf/Document.h"
#include "core/pdf/Runtime.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf {
namespace {

constexpr int kRounds = 7;

/// A US Letter page of 50,000 short stroked paths spread over it.
Bytes densePage() {
  std::string content;
  content.reserve(50'000 * 40);
  char path[96];
  for (int i = 0; i < 50'000; ++i) {
    double x = 10 + (i * 37 % 590), y = 10 + (i * 53 % 770);
    std::snprintf(path, sizeof path, "%.1f %.1f m %.1f %.1f l %.1f %.1f l S\n", x, y, x + 6, y + 3, x + 9, y - 2);
    content += path;
  }
  return testing::simpleDocument({{612, 792, "0.2 w 0 0 1 RG\n" + content}});
}

void tilesBench() {
  Bytes pdf = densePage();
  Document document(pdf, "");
  constexpr double kScale = 2;
  constexpr int kTile = 512;
  Image whole = document.render(0, kScale, std::nullopt, 0);
  double ours = bench::medianSeconds(kRounds, [&] {
    for (int y = 0; y < whole.height; y += kTile)
      for (int x = 0; x < whole.width; x += kTile)
        document.render(0, kScale, Tile{x, y, std::min(kTile, whole.width - x), std::min(kTile, whole.height - y)}, 0);
  });
  pdfium::Runtime& runtime = pdfium::runtime();
  const pdfium::Api& api = runtime.api;
  pdfium::FPDF_DOCUMENT raw;
  pdfium::FPDF_PAGE page;
  {
    std::lock_guard lock(runtime.mutex);
    raw = api.FPDF_LoadMemDocument64(pdf.data(), pdf.size(), nullptr);
    page = api.FPDF_LoadPage(raw, 0);
  }
  Bytes pixels(std::size_t(whole.width) * std::size_t(whole.height) * 4);
  double floor = bench::medianSeconds(kRounds, [&] {
    std::lock_guard lock(runtime.mutex);
    pdfium::FPDF_BITMAP bitmap =
        api.FPDFBitmap_CreateEx(whole.width, whole.height, pdfium::kBitmapBGRA, pixels.data(), whole.width * 4);
    api.FPDFBitmap_FillRect(bitmap, 0, 0, whole.width, whole.height, 0xFFFFFFFF);
    api.FPDF_RenderPageBitmap(bitmap, page, 0, 0, whole.width, whole.height, 0, pdfium::kRenderAnnotations);
    api.FPDFBitmap_Destroy(bitmap);
  });
  {
    std::lock_guard lock(runtime.mutex);
    api.FPDF_ClosePage(page);
    api.FPDF_CloseDocument(raw);
  }
  bench::report("pdf/tiles", ours, floor, 2);
}

/// 5,000 labelled pages.
Bytes bigDocument() {
  std::vector<testing::PageSpec> pages;
  for (int p = 0; p < 5000; ++p) pages.push_back({200, 100, testing::textContent("Page " + std::to_string(p), 10, 50)});
  return testing::simpleDocument(pages);
}

void mergeBench() {
  auto bytes = std::make_shared<const Bytes>(bigDocument());
  std::vector<PDFCompositionSource> sources{{bytes, ""}};
  std::vector<PDFSourcePlacement> placements;
  for (int p = 0; p < 5000; p += 2) placements.push_back({0, p, {200, 100}, {}});
  double ours = bench::medianSeconds(kRounds, [&] { Document::composeSources(sources, placements, 0); });
  double floor = bench::medianSeconds(kRounds, [&] {
    QPDF qpdf;
    qpdf.processMemoryFile("floor", reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // The writer leaves out what the page tree no longer reaches.
    const std::vector<QPDFObjectHandle>& all = qpdf.getAllPages();
    QPDFObjectHandle pages = qpdf.getRoot().getKey("/Pages");
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (const PDFSourcePlacement& placement : placements) {
      QPDFObjectHandle page = all[static_cast<std::size_t>(placement.page)];
      page.replaceKey("/Parent", pages);
      kids.appendItem(page);
    }
    pages.replaceKey("/Kids", kids);
    pages.replaceKey("/Count", QPDFObjectHandle::newInteger(kids.getArrayNItems()));
    qpdf.updateAllPagesCache();
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    writer.write();
  });
  bench::report("pdf/merge", ours, floor, 4);
}

void composeBench() {
  Bytes pdf = bigDocument();
  std::vector<PDFPagePlacement> placements;
  for (int p = 0; p < 5000; ++p) {
    if (p == 2500) placements.push_back({std::nullopt, {200, 100}, {1, 20, 10, 1, {1, 1, 1}, {0, 0, 0}}});
    placements.push_back({p, {200, 100}, {}});
  }
  double ours = bench::medianSeconds(kRounds, [&] { Document::compose(pdf, placements, ""); });
  double floor = bench::medianSeconds(kRounds, [&] {
    Document document(pdf, "");
    for (int p = 0; p < document.pageCount(); ++p) document.pageSize(p);
  });
  bench::report("pdf/compose", ours, floor, 5);
}

}  // namespace
}  // namespace tolvo_pdf

int main(int argc, char** argv) {
  const tolvo_pdf::bench::Selection selection(argc, argv);
  if (selection.wants("pdf/tiles")) tolvo_pdf::tilesBench();
  if (selection.wants("pdf/compose")) tolvo_pdf::composeBench();
  if (selection.wants("pdf/merge")) tolvo_pdf::mergeBench();
}
