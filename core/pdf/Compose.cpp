#include <cmath>
#include <limits>
#include <set>

#include "core/drawing/geometry/PaperTemplate.h"
#include "core/pdf/DocumentImpl.h"
#include "core/pdf/Runtime.h"
#include "core/pdf/structure/Operations.h"

namespace tolvo_pdf {
namespace {

constexpr std::size_t kMaxPlacements = 10'000;
constexpr unsigned kMaxSourcePages = 10'000;
constexpr std::uint64_t kMaxPaperWork = 1'000'000;
constexpr std::size_t kMaxSourceBytes = 512u << 20;
/// The handle length of a quarter circle drawn as one cubic Bézier segment, 4(√2 − 1)/3.
constexpr double kCircleHandle = 0.5522847498307936;

/// Adds the pattern work of a paper page to a running total bounded by `kMaxPaperWork`.
void chargePaper(std::uint64_t& total, const PaperTemplate& paper, PageSize size) {
  std::uint64_t work = paperPatternWork(paper, size.width, size.height);
  require(work <= kMaxPaperWork && total <= kMaxPaperWork - work, "Composition template vector budget exceeded");
  total += work;
}

unsigned channel(double component) { return static_cast<unsigned>(std::lround(component * 255)); }

float f(double value) { return static_cast<float>(value); }

/// ⌊value⌋ as an unsigned count: negative values give 0, values beyond the range the maximum.
std::uint64_t floorCount(double value) {
  double floored = std::floor(value);
  if (!(floored > 0)) return 0;
  if (floored >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(floored);
}

/// Draws paper pages into the open document under the engine lock.
class PaperPainter {
 public:
  PaperPainter(const pdfium::Api& api, pdfium::FPDF_DOCUMENT document) : api_(api), document_(document) {}

  /// A new paper page at `index` drawn from `paper`.
  void draw(int index, PageSize size, const PaperTemplate& paper) {
    pdfium::FPDF_PAGE created = api_.FPDFPage_New(document_, index, size.width, size.height);
    require(created != nullptr, "Cannot create paper page");
    api_.FPDF_ClosePage(created);
    pdfium::Page page(api_, document_, index);
    // A new page inherits the tree's crop box and would show a part of itself only.
    api_.FPDFPage_SetCropBox(page.get(), 0, 0, f(size.width), f(size.height));
    drawBackground(page.get(), size, paper.background);
    switch (static_cast<PaperKind>(paper.kind)) {
      case PaperKind::blank: break;
      case PaperKind::dots: drawDots(page.get(), size, paper); break;
      case PaperKind::ruled:
      case PaperKind::grid: drawLines(page.get(), size, paper); break;
    }
    require(api_.FPDFPage_GenerateContent(page.get()) != 0, "Cannot generate paper page content");
  }

 private:
  /// Hands the object to the page, or throws `failure` (and the object is destroyed unowned).
  void insert(pdfium::FPDF_PAGE page, pdfium::PageObject& object, const char* failure) {
    int before = api_.FPDFPage_CountObjects(page);
    api_.FPDFPage_InsertObject(page, object.get());
    require(api_.FPDFPage_CountObjects(page) == before + 1, failure);
    object.release();
  }

  void drawBackground(pdfium::FPDF_PAGE page, PageSize size, const PaperColor& color) {
    pdfium::PageObject rect(api_, api_.FPDFPageObj_CreateNewRect(0, 0, f(size.width), f(size.height)));
    require(static_cast<bool>(rect), "Cannot create paper background");
    bool styled =
        api_.FPDFPageObj_SetFillColor(rect.get(), channel(color.red), channel(color.green), channel(color.blue), 255) &&
        api_.FPDFPath_SetDrawMode(rect.get(), pdfium::kFillWinding, 0);
    require(styled, "Cannot style paper background");
    insert(page, rect, "Cannot insert paper background");
  }

  void drawDots(pdfium::FPDF_PAGE page, PageSize size, const PaperTemplate& paper) {
    double w = size.width, h = size.height, m = paper.margin, s = paper.spacing;
    pdfium::PageObject path(api_, api_.FPDFPageObj_CreateNewPath(f(m), f(h - m)));
    require(static_cast<bool>(path), "Cannot create paper dots");
    std::uint64_t columns = floorCount((w - 2 * m) / s), rows = floorCount((h - 2 * m) / s);
    constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();
    double rho = paper.lineWidth / 2, kappa = rho * kCircleHandle;
    pdfium::FPDF_PAGEOBJECT p = path.get();
    if (columns != kUnbounded && rows != kUnbounded)
      for (std::uint64_t y = 0; y <= rows; ++y)
        for (std::uint64_t x = 0; x <= columns; ++x) {
          double cx = m + double(x) * s, cy = (h - m) - double(y) * s;
          bool drawn =
              api_.FPDFPath_MoveTo(p, f(cx + rho), f(cy)) &&
              api_.FPDFPath_BezierTo(p, f(cx + rho), f(cy + kappa), f(cx + kappa), f(cy + rho), f(cx), f(cy + rho)) &&
              api_.FPDFPath_BezierTo(p, f(cx - kappa), f(cy + rho), f(cx - rho), f(cy + kappa), f(cx - rho), f(cy)) &&
              api_.FPDFPath_BezierTo(p, f(cx - rho), f(cy - kappa), f(cx - kappa), f(cy - rho), f(cx), f(cy - rho)) &&
              api_.FPDFPath_BezierTo(p, f(cx + kappa), f(cy - rho), f(cx + rho), f(cy - kappa), f(cx + rho), f(cy)) &&
              api_.FPDFPath_Close(p);
          require(drawn, "Cannot append paper dot");
        }
    const PaperColor& c = paper.line;
    bool styled = api_.FPDFPageObj_SetFillColor(p, channel(c.red), channel(c.green), channel(c.blue), 255) &&
                  api_.FPDFPath_SetDrawMode(p, pdfium::kFillWinding, 0);
    require(styled, "Cannot style paper dots");
    insert(page, path, "Cannot insert paper dots");
  }

  void drawLines(pdfium::FPDF_PAGE page, PageSize size, const PaperTemplate& paper) {
    double w = size.width, h = size.height, m = paper.margin, s = paper.spacing;
    pdfium::PageObject path(api_, api_.FPDFPageObj_CreateNewPath(f(m), f(h - m)));
    require(static_cast<bool>(path), "Cannot create paper lines");
    pdfium::FPDF_PAGEOBJECT p = path.get();
    auto line = [&](double x0, double y0, double x1, double y1) {
      require(api_.FPDFPath_MoveTo(p, f(x0), f(y0)) && api_.FPDFPath_LineTo(p, f(x1), f(y1)),
              "Cannot append paper line");
    };
    // The running value advances by repeated addition, so that the last line lands where the template says.
    for (double t = m; t <= h - m; t += s) line(m, h - t, w - m, h - t);
    if (static_cast<PaperKind>(paper.kind) == PaperKind::grid)
      for (double x = m; x <= w - m; x += s) line(x, m, x, h - m);
    const PaperColor& c = paper.line;
    bool styled = api_.FPDFPageObj_SetStrokeColor(p, channel(c.red), channel(c.green), channel(c.blue), 255) &&
                  api_.FPDFPageObj_SetStrokeWidth(p, f(paper.lineWidth)) &&
                  api_.FPDFPath_SetDrawMode(p, pdfium::kFillNone, 1);
    require(styled, "Cannot style paper lines");
    insert(page, path, "Cannot insert paper lines");
  }

  const pdfium::Api& api_;
  pdfium::FPDF_DOCUMENT document_;
};

/// Deletes the page at `index`, checking that exactly one page went.
void deletePage(const pdfium::Api& api, pdfium::FPDF_DOCUMENT document, int index) {
  int before = api.FPDF_GetPageCount(document);
  api.FPDFPage_Delete(document, index);
  require(api.FPDF_GetPageCount(document) == before - 1, "Cannot remove excluded PDF page");
}

/// The placed source pages keep their places: the others are deleted and paper pages created at their final
/// index, so that no page is moved.
void arrangeInPlace(const pdfium::Api& api, pdfium::FPDF_DOCUMENT document,
                    const std::vector<PDFPagePlacement>& placements) {
  std::set<std::int32_t> placed;
  for (const PDFPagePlacement& p : placements)
    if (p.page) placed.insert(*p.page);
  for (int index = api.FPDF_GetPageCount(document) - 1; index >= 0; --index)
    if (placed.count(index) == 0) deletePage(api, document, index);
  PaperPainter painter(api, document);
  for (std::size_t i = 0; i < placements.size(); ++i)
    if (!placements[i].page) painter.draw(int(i), placements[i].size, placements[i].paper);
}

/// Paper pages go to the end, then every placed page is moved to the front in placement order and the rest
/// dropped. The pages carry their inherited attributes themselves by now: moving drops what a page inherits.
void arrangeByMoving(const pdfium::Api& api, pdfium::FPDF_DOCUMENT document,
                     const std::vector<PDFPagePlacement>& placements) {
  std::vector<int> order;
  PaperPainter painter(api, document);
  for (const PDFPagePlacement& p : placements) {
    if (p.page) {
      order.push_back(*p.page);
    } else {
      int end = api.FPDF_GetPageCount(document);
      painter.draw(end, p.size, p.paper);
      order.push_back(end);
    }
  }
  require(api.FPDF_MovePages(document, order.data(), static_cast<unsigned long>(order.size()), 0) != 0,
          "Cannot arrange PDF pages");
  while (api.FPDF_GetPageCount(document) > int(placements.size()))
    deletePage(api, document, api.FPDF_GetPageCount(document) - 1);
}

bool ascendingSourcePages(const std::vector<PDFPagePlacement>& placements) {
  std::int64_t last = -1;
  for (const PDFPagePlacement& p : placements) {
    if (!p.page) continue;
    if (*p.page <= last) return false;
    last = *p.page;
  }
  return true;
}

}  // namespace

std::shared_ptr<Document> Document::compose(Bytes bytes, const std::vector<PDFPagePlacement>& placements,
                                            const std::string& password) {
  require(!placements.empty() && placements.size() <= kMaxPlacements, "Invalid composition page count");
  auto document = bytes.empty() ? std::make_shared<Document>(EmptyDocument{})
                                : std::make_shared<Document>(std::move(bytes), password);
  int n = document->pageCount();
  require(static_cast<unsigned>(n) <= kMaxSourcePages, "Invalid composition source count");

  std::set<std::int32_t> seen;
  bool repeats = false;
  std::uint64_t paperWork = 0;
  for (const PDFPagePlacement& placement : placements) {
    if (!placement.page) {
      chargePaper(paperWork, placement.paper, placement.size);
      continue;
    }
    require(*placement.page >= 0 && *placement.page < n, "Composition source page out of range");
    PageSize size = document->pageSize(*placement.page);
    require(size.width == placement.size.width && size.height == placement.size.height,
            "Composition source geometry mismatch");
    repeats = !seen.insert(*placement.page).second || repeats;
  }

  // Repeated pages get pages of their own in qpdf. Out of order, pages would be moved, which loses what they
  // inherit from inner page-tree nodes: qpdf then writes the inherited attributes into every page first.
  std::vector<PDFPagePlacement> arranged = placements;
  if (repeats || !ascendingSourcePages(arranged)) {
    Bytes expanded = detail::expandDuplicatePages(*document->impl_->source, arranged, n, password);
    document = std::make_shared<Document>(std::move(expanded), password);
  }

  pdfium::Locked pdf;
  Impl& impl = *document->impl_;
  impl.renderedPages.clear(pdf.api());
  impl.searchIndex.clear();
  if (ascendingSourcePages(arranged))
    arrangeInPlace(pdf.api(), impl.document, arranged);
  else
    arrangeByMoving(pdf.api(), impl.document, arranged);
  // Its pages no longer match the bytes it was opened from.
  impl.owned = false;
  return document;
}

}  // namespace tolvo_pdf

namespace tolvo_pdf {

PDFCompositionResult Document::composeSources(const std::vector<PDFCompositionSource>& sources,
                                              const std::vector<PDFSourcePlacement>& placements,
                                              std::optional<std::size_t> primary) {
  require(!placements.empty() && placements.size() <= kMaxPlacements && sources.size() <= kMaxPlacements,
          "Invalid multi-source composition count");
  require(!primary || *primary < sources.size(), "Invalid primary PDF source");
  std::vector<std::vector<std::size_t>> bySource(sources.size());
  std::uint64_t paperWork = 0;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const PDFSourcePlacement& placement = placements[i];
    if (!placement.source) {
      chargePaper(paperWork, placement.paper, placement.size);
      continue;
    }
    require(*placement.source < sources.size(), "Invalid composition source");
    bySource[*placement.source].push_back(i);
  }
  std::size_t byteTotal = 0;
  for (std::size_t s = 0; s < sources.size(); ++s) {
    require(!bySource[s].empty() || (primary && *primary == s), "Unused composition source");
    const auto& bytes = sources[s].bytes;
    bool fits = bytes && !bytes->empty() && bytes->size() <= kMaxSourceBytes - byteTotal;
    require(fits, "Invalid composition source byte budget");
    byteTotal += bytes->size();
  }
  for (std::size_t s = 0; s < sources.size(); ++s) {
    Document check(*sources[s].bytes, sources[s].password);
    require(static_cast<unsigned>(check.pageCount()) <= kMaxSourcePages, "Composition source page count exceeded");
    for (std::size_t index : bySource[s]) {
      PageSize size = check.pageSize(placements[index].page);
      require(size.width == placements[index].size.width && size.height == placements[index].size.height,
              "Composition source geometry mismatch");
    }
  }
  detail::MergedSources merged = detail::mergeSources(sources, placements, primary);
  // The merged PDF is written unencrypted.
  return {compose(std::move(merged.bytes), merged.placements, ""), merged.omissions};
}

}  // namespace tolvo_pdf
