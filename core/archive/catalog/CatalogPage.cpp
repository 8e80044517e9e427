/*
 * Compares the values of a page catalog and admits pages and stories into it. `normalize` checks a
 * page's geometry and backing, then the page index of its marks, has the drawing store rebuild the
 * marks and freezes the page behind a pointer to const. `PageTextStory::make` likewise checks what
 * a story can know alone and leaves the rules that span pages to the walk over the whole list. The
 * comparisons rest on `==` for doubles, so a NaN outside shared point lists makes a mark unequal
 * even to itself.
 */
#include "core/archive/catalog/CatalogPage.h"

#include <cmath>
#include <set>

#include "core/archive/catalog/CatalogRules.h"
#include "core/base/Error.h"
#include "core/base/Hex.h"
#include "core/drawing/geometry/PaperTemplate.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {
namespace {

bool validSide(double side) { return std::isfinite(side) && side > 0 && side <= kMaxCatalogPageSide; }

// Measures the far edges against the largest side any page may have, since the page itself is not
// known here; the state walk later compares them with the owner's real size. With x 65000, a width
// of 536 ends at 65536 and passes, while 537 is refused.
bool validRegion(const text::FlowRegion& r) {
  bool finite = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
  return finite && r.x >= 0 && r.y >= 0 && r.width > 0 && r.x + r.width <= kMaxCatalogPageSide && r.height > 0 &&
         r.y + r.height <= kMaxCatalogPageSide;
}

bool sameColor(const PaperColor& a, const PaperColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

bool sameStyle(const StrokeStyle& a, const StrokeStyle& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.width == b.width && a.opacity == b.opacity &&
         a.dashPhase == b.dashPhase && a.pattern == b.pattern && a.cap == b.cap && a.join == b.join;
}

bool samePoint(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

bool samePoints(const PointList& a, const PointList& b) {
  // Marks copied from one another share their points while neither changed them. Shared points come from a
  // catalog's mark, rebuilt through the drawing store's checks, so they hold no NaN and equal themselves.
  if (a.sharesWith(b)) return true;
  if (a.size() != b.size()) return false;
  // Without an early exit the loop runs branch-free; a NaN compares unequal as it must.
  bool same = true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    same &= a[i].x == b[i].x;
    same &= a[i].y == b[i].y;
  }
  return same;
}

// Stops at the first difference, unlike `samePoints`. The negated `==` makes a NaN count as a
// difference, while 0.0 and -0.0 count as equal.
bool sameNumbers(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

// Two empty optionals are equal and an empty one differs from a filled one; `same` runs only when
// both hold a value.
template <typename Optional, typename Same>
bool sameOptional(const Optional& a, const Optional& b, Same same) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same(*a, *b);
}

bool samePen(const PenStrokeData& a, const PenStrokeData& b) {
  return a.version == b.version && a.style.kind == b.style.kind && a.style.sensitivity == b.style.sensitivity &&
         a.style.tipSharpness == b.style.tipSharpness && a.style.simulatePressure == b.style.simulatePressure &&
         a.style.taper == b.style.taper && sameNumbers(a.pressures, b.pressures);
}

bool samePencil(const PencilStrokeData& a, const PencilStrokeData& b) {
  const auto& ta = a.appearance.texture;
  const auto& tb = b.appearance.texture;
  return ta.version == tb.version && ta.seed == tb.seed && ta.scale == tb.scale && ta.baseOpacity == tb.baseOpacity &&
         ta.grainOpacity == tb.grainOpacity && a.appearance.edgeSoftness == b.appearance.edgeSoftness &&
         samePoint(a.frame.origin, b.frame.origin) && samePoint(a.frame.xAxis, b.frame.xAxis) &&
         samePoint(a.frame.yAxis, b.frame.yAxis);
}

bool sameFill(const ShapeFill& a, const ShapeFill& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

bool sameSticky(const StickyNoteData& a, const StickyNoteData& b) {
  return samePaper(a.paper, b.paper) && a.width == b.width && a.height == b.height;
}

bool sameAnchor(const PdfTextAnchor& a, const PdfTextAnchor& b) {
  return a.first == b.first && a.count == b.count && a.pageTextDigest == b.pageTextDigest;
}

bool sameRichText(const std::shared_ptr<const text::RichText>& a, const std::shared_ptr<const text::RichText>& b) {
  // Null equals only null, and settling that first leaves two real objects for the comparison by
  // value.
  if (!a || !b) return !a && !b;
  return *a == *b;
}

}  // namespace

// The chain ends at the first difference, so marks with different ids do not reach their point
// lists. Images compare by pointer: two image objects with equal bytes make the marks differ. A
// new field of `Mark` has to be added here, or a change to it goes unnoticed.
bool sameMark(const Mark& a, const Mark& b) {
  return a.tool == b.tool && a.page == b.page && a.id == b.id && a.groupId == b.groupId && a.smoothing == b.smoothing &&
         a.textMode == b.textMode && a.locked == b.locked && a.tapeRevealed == b.tapeRevealed &&
         a.tapePattern == b.tapePattern && a.stickyParent == b.stickyParent && a.text == b.text &&
         sameStyle(a.style, b.style) && samePoints(a.points, b.points) && sameNumbers(a.widthFactors, b.widthFactors) &&
         a.imageCrop.left == b.imageCrop.left && a.imageCrop.top == b.imageCrop.top &&
         a.imageCrop.right == b.imageCrop.right && a.imageCrop.bottom == b.imageCrop.bottom && a.image == b.image &&
         sameRichText(a.richText, b.richText) && sameOptional(a.pen, b.pen, samePen) &&
         sameOptional(a.pencil, b.pencil, samePencil) && sameOptional(a.fill, b.fill, sameFill) &&
         sameOptional(a.sticky, b.sticky, sameSticky) && sameOptional(a.sourceAnchor, b.sourceAnchor, sameAnchor) &&
         a.legacyMetadata == b.legacyMetadata;
}

bool samePaper(const PaperTemplate& a, const PaperTemplate& b) {
  return a.kind == b.kind && a.spacing == b.spacing && a.margin == b.margin && a.lineWidth == b.lineWidth &&
         sameColor(a.background, b.background) && sameColor(a.line, b.line);
}

bool sameBacking(const PageBacking& a, const PageBacking& b) {
  // With equal indices, `b` holds the same alternative as `a`; otherwise the `std::get` calls
  // below would throw.
  if (a.index() != b.index()) return false;
  if (const auto* source = std::get_if<PDFPageSource>(&a)) {
    const auto& other = std::get<PDFPageSource>(b);
    return source->assetKey == other.assetKey && source->page == other.page;
  }
  return samePaper(std::get<PaperTemplate>(a), std::get<PaperTemplate>(b));
}

std::shared_ptr<const PageTextStory> PageTextStory::make(MarkId id, text::RichText text,
                                                         std::vector<PageTextRegion> regions) {
  require(!id.isZero() && !regions.empty() && regions.size() <= kMaxStoryRegions,
          "Invalid page text story identity or region count");
  // Collects the pages seen so far: regions on pages A, B and A fail at the third, because the
  // insert reports A as already present.
  std::set<PageId> pages;
  for (const PageTextRegion& region : regions)
    require(!region.page.isZero() && pages.insert(region.page).second && validRegion(region.bounds),
            "Invalid page text region");
  // `std::make_shared` calls the constructor from outside the class, which is why it is public and
  // takes the private `Key` as its mark.
  return std::make_shared<const PageTextStory>(Key{}, id, std::move(text), std::move(regions));
}

namespace detail {

void validatePage(const CatalogPage& page) {
  require(!page.id.isZero() && validSide(page.size.width) && validSide(page.size.height) && page.rotation < 4,
          "Invalid catalog page geometry or identity");
  if (const auto* paper = std::get_if<PaperTemplate>(&page.backing)) {
    validatePaperTemplate(*paper, page.size.width, page.size.height);
    for (const Mark& mark : page.marks) require(!mark.sourceAnchor, "PDF text anchor requires a source PDF page");
    return;
  }
  const auto& source = std::get<PDFPageSource>(page.backing);
  // Keys are compared as plain strings, so a digest may have one spelling only and uppercase
  // digits are refused. The last page index accepted is 9999.
  require(isLowerHex(source.assetKey, 64) && source.page < kMaxSourcePages, "Invalid PDF page reference");
}

CatalogPagePtr normalize(CatalogPage page, DrawingAdmission admission) {
  validatePage(page);
  for (const Mark& mark : page.marks) require(mark.page == 0, "Catalog marks must use page-local index zero");
  // The 1 is the page count, which is why each mark had to carry index 0 above. The page came in
  // by value, so the caller's marks stay as they were, and a failure here leaves no half-built
  // page behind.
  page.marks = Store::rebuilt(page.marks, 1, admission);
  return std::make_shared<const CatalogPage>(std::move(page));
}

// Order counts: the same marks in another order are a different list.
bool sameMarks(const std::vector<Mark>& a, const std::vector<Mark>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!sameMark(a[i], b[i])) return false;
  return true;
}

}  // namespace detail
}  // namespace tolvo_pdf::drawing
