/*
 * Lays out each story of a catalog once and records, by page index, which region of which story
 * the page shows. The constructor fills the page index first, then passes the stories one by one
 * to layOut(), which either keeps a story whole or marks its pages as failed. Queries and drawing
 * start from shownOn(), which turns a page index into story, region and text view. Region bounds
 * are in page points while the text views work from the region's own origin, so each link query or
 * drawing converts between the two.
 */
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"

#include <QTransform>

#include <exception>
#include <set>

#include "core/base/Error.h"
#include "platform/richtext/MainThread.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"
#include "platform/richtext/layout/NativeListMarkers.h"

namespace tolvo_pdf::macos {
namespace {

constexpr const char* kLayoutThread = "Native page text layout requires the main thread";
constexpr const char* kUnknownPage = "Unknown native text page";
// This message and the overflow one are thrown and caught inside layOut(), so they end as failed
// pages; the two above leave the constructor.
constexpr const char* kResidentBudget = "Native page text resident layout budget";
constexpr const char* kOverflow = "Page text needs more layout space";

/// Each story of the pages once, in the order of the first page that holds it: the catalog's projection order,
/// without copying every mark as a projection would.
std::vector<std::shared_ptr<const drawing::PageTextStory>> storiesInCatalogOrder(
    const drawing::CatalogPageList& pages) {
  std::vector<std::shared_ptr<const drawing::PageTextStory>> stories;
  std::set<drawing::MarkId> seen;
  for (const drawing::CatalogPagePtr& page : pages) {
    // Repeats are recognised by story id, not by object: pages holding A, B, A give A, B.
    if (page->story && seen.insert(page->story->id).second) stories.push_back(page->story);
  }
  return stories;
}

QRectF rectOf(const viewer::Box& box) { return {box.x, box.y, box.width, box.height}; }

}  // namespace

TolvoPDFPageTextPresentation::TolvoPDFPageTextPresentation(const drawing::PageCatalog& catalog,
                                                           const TolvoPDFPageTextPresentation* reusing) {
  detail::requireMainThread(kLayoutThread);
  pages_ = catalog.pages();
  // This must precede the story loop, because indexOfPage() searches indices_.
  for (std::size_t i = 0; i < pages_.size(); ++i) indices_.try_emplace(pages_[i]->id, i);
  std::size_t resident = 0;
  for (const auto& story : storiesInCatalogOrder(pages_)) {
    // A region on a page the catalog lacks is an error of the whole, not of the story.
    std::vector<std::size_t> pageIndices;
    pageIndices.reserve(story->regions.size());
    for (const drawing::PageTextRegion& region : story->regions) pageIndices.push_back(indexOfPage(region.page));
    layOut(story, pageIndices, reusing, resident);
  }
}

void TolvoPDFPageTextPresentation::layOut(const std::shared_ptr<const drawing::PageTextStory>& story,
                                          const std::vector<std::size_t>& pageIndices,
                                          const TolvoPDFPageTextPresentation* reusing, std::size_t& resident) {
  const std::size_t index = stories_.size();
  try {
    // resident never exceeds the limit, so the unsigned subtraction cannot wrap. With 250 regions
    // kept, a story of 7 fails, and a later one of 6 still fits and brings the total to 256.
    // Reused editors count as well.
    require(story->regions.size() <= kMaxResidentPageTextRegions - resident, kResidentBudget);
    std::shared_ptr<TolvoPDFRichTextEditor> editor = editorFor(story, reusing);
    require(!editor->hasPageOverflow(), kOverflow);
    stories_.push_back({story, std::move(editor)});
    // Region j of the story is also text view j of its editor; shownOn() relies on this match.
    for (std::size_t j = 0; j < pageIndices.size(); ++j) regions_.try_emplace(pageIndices[j], RegionRef{index, j});
    resident += story->regions.size();
  } catch (const std::exception&) {
    // The story alone fails: its pages show no text and are reported, and its budget stays free for later ones.
    for (std::size_t page : pageIndices) regions_.erase(page);
    // Cutting back to the old size removes at most this story's entry, so the indices stored for
    // earlier stories stay valid.
    stories_.resize(index);
    failedPages_.insert(pageIndices.begin(), pageIndices.end());
  }
}

std::shared_ptr<TolvoPDFRichTextEditor> TolvoPDFPageTextPresentation::editorFor(
    const std::shared_ptr<const drawing::PageTextStory>& story, const TolvoPDFPageTextPresentation* reusing) const {
  // Stories are immutable and shared, so the same object means the same text and regions.
  if (reusing) {
    // Only the same object counts. An equal story in a new object is laid out again.
    for (const StoryLayout& previous : reusing->stories_) {
      if (previous.story == story) return previous.editor;
    }
  }
  // The editor gets sizes only, in region order. Positions on the page are applied later, when
  // drawing or looking up links.
  std::vector<PageSize> sizes;
  sizes.reserve(story->regions.size());
  for (const drawing::PageTextRegion& region : story->regions)
    sizes.push_back({region.bounds.width, region.bounds.height});
  return std::make_shared<TolvoPDFRichTextEditor>(story->text, sizes);
}

std::size_t TolvoPDFPageTextPresentation::indexOfPage(drawing::PageId id) const {
  auto found = indices_.find(id);
  require(found != indices_.end(), kUnknownPage);
  return found->second;
}

std::shared_ptr<const drawing::PageTextStory> TolvoPDFPageTextPresentation::storyOnPage(std::size_t page) const {
  return pages_.at(page)->story;
}

std::shared_ptr<const TolvoPDFRichTextEditor> TolvoPDFPageTextPresentation::editorOfStory(
    const drawing::PageTextStory* story) const {
  for (const StoryLayout& layout : stories_) {
    // Compares addresses, so another object with the same story id gives null.
    if (layout.story.get() == story) return layout.editor;
  }
  return nullptr;
}

// The result refers into stories_, which does not change after construction, so it may be used as
// long as this presentation lives. Failed pages have no entry in regions_ and give nothing, like
// pages without text.
std::optional<TolvoPDFPageTextPresentation::Shown> TolvoPDFPageTextPresentation::shownOn(std::size_t page) const {
  auto found = regions_.find(page);
  if (found == regions_.end()) return std::nullopt;
  const StoryLayout& layout = stories_[found->second.story];
  const std::size_t region = found->second.region;
  return Shown{layout, layout.story->regions[region], *layout.editor->pageTextViews()[region]};
}

bool TolvoPDFPageTextPresentation::hasTextOnPage(std::size_t page) const {
  auto shown = shownOn(page);
  // A page can have a laid-out region and still no text, when the story ends in an earlier region.
  return shown && shown->view.layout().characterRange(shown->view.container()).length > 0;
}

std::optional<QString> TolvoPDFPageTextPresentation::linkOnPage(std::size_t page, Point point) const {
  auto shown = shownOn(page);
  if (!shown) return std::nullopt;
  const text::FlowRegion& r = shown->region.bounds;
  // With a region at (72, 100), the page point (80, 130) becomes (8, 30) in the container.
  return nativeTextLinkAtPoint(shown->view.layout(), shown->view.container(), QPointF(point.x - r.x, point.y - r.y),
                               QRectF(0, 0, r.width, r.height));
}

std::vector<TextPDFLink> TolvoPDFPageTextPresentation::linksOnPage(std::size_t page) const {
  auto shown = shownOn(page);
  if (!shown) return {};
  const text::FlowRegion& r = shown->region.bounds;
  std::vector<TextPDFLink> links;
  for (const NativeTextLink& link :
       nativeTextLinkRegions(shown->view.layout(), shown->view.container(), QRectF(0, 0, r.width, r.height))) {
    // The reverse of the shift in linkOnPage(): the region's origin is added back. QRectF::right()
    // and bottom() are exactly left plus width and top plus height, without the one-off of the
    // integer QRect.
    const QRectF moved = link.rect.translated(r.x, r.y);
    links.push_back({link.target.toStdString(),
                     {Point{moved.left(), moved.top()}, Point{moved.right(), moved.top()},
                      Point{moved.right(), moved.bottom()}, Point{moved.left(), moved.bottom()}}});
  }
  return links;
}

void TolvoPDFPageTextPresentation::drawPage(QPainter& painter, std::size_t page, const viewer::Box& frame, int rotation,
                                            const QRectF& dirty) const {
  auto shown = shownOn(page);
  const QRectF frameRect = rectOf(frame);
  // Pages out of view return here, before their layout is brought up to date.
  if (!shown || !frameRect.intersects(dirty)) return;
  const PageSize size = pages_[page]->size;
  const text::FlowRegion& r = shown->region.bounds;
  // Three corners of the region carry zoom, rotation and any flip of the view.
  const Point p0 = viewer::pageUnitToView(frame, rotation, {r.x / size.width, r.y / size.height});
  const Point p1 = viewer::pageUnitToView(frame, rotation, {(r.x + r.width) / size.width, r.y / size.height});
  const Point p2 = viewer::pageUnitToView(frame, rotation, {r.x / size.width, (r.y + r.height) / size.height});
  const double w = r.width;
  const double h = r.height;
  const TolvoPDFEditingTextView& view = shown->view;
  view.layout().ensureLayout();

  // Errors of the marker drawing pass through, with the painter as it was found.
  painter.save();
  try {
    // Set before the transform, because setClipRect() reads its rectangle in the painter's current
    // coordinates and frame and dirty are view coordinates. The clip to bounds comes after the
    // transform for the same reason.
    painter.setClipRect(frameRect & dirty, Qt::IntersectClip);
    // Maps (0, 0) to p0, (w, 0) to p1 and (0, h) to p2. For a region 200 wide that appears 400
    // wide and unrotated, the first factor is 400 / 200 = 2. The final true combines this with the
    // painter's existing transform instead of replacing it.
    painter.setTransform(
        QTransform((p1.x - p0.x) / w, (p1.y - p0.y) / w, (p2.x - p0.x) / h, (p2.y - p0.y) / h, p0.x, p0.y), true);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(0, 0, w, h);
    painter.setClipRect(bounds, Qt::IntersectClip);
    view.layout().draw(painter, view.container(), bounds);
    shown->layout.editor->drawListMarkersForView(view, painter, bounds);
  } catch (...) {
    // Without this the save above would stay open and the caller would go on with this clip and
    // transform.
    painter.restore();
    throw;
  }
  painter.restore();
}

void TolvoPDFPageTextPresentation::drawInLayout(QPainter& painter, const viewer::Layout& layout,
                                                const std::vector<int>& rotations, const QRectF& dirty,
                                                std::optional<drawing::MarkId> excluding) const {
  // The map is ordered by page index, which gives the page order. An excluded story is skipped on
  // all its pages, before the bounds-checked lookups, so its pages cannot make them throw. If a
  // later page does throw, the earlier ones are already painted.
  for (const auto& [page, ref] : regions_) {
    if (excluding && stories_[ref.story].story->id == *excluding) continue;
    drawPage(painter, page, layout.pages.at(page), rotations.at(page), dirty);
  }
}

}  // namespace tolvo_pdf::macos
