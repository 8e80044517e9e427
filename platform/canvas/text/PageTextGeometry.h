#pragma once

// The geometry of page text on the canvas: the regions of a new story, continuation paper, the layout that shows
// continuation papers as extra pages, and the box a text-box gesture makes. Pure functions, any thread.

#include <QPainter>
#include <QRectF>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/archive/catalog/CatalogPage.h"
#include "core/archive/catalog/PageTextEdit.h"
#include "core/drawing/Geometry.h"
#include "core/drawing/Mark.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos {

/// Regions that all page-text stories of one canvas may take together: the editor and the presentation keep one
/// text container a region.
inline constexpr std::size_t kMaxCanvasPageTextRegions = 256;
/// The least text height a new story keeps below the clicked point, in points (unless the margin forbids it).
inline constexpr double kMinNewStoryHeight = 24;
inline constexpr const char* kPageRegionLimitMessage = "Text exceeds the current native limit of 256 page regions";

/// The margin of a page's text: min(H × 0.1, W × 0.1, 24) points.
double pageTextMargin(PageSize size);

/// The regions of a new story that starts at `point` (points) of page `clicked`, which holds no story: the rest of
/// that page below the point, then every following page in order while it holds no story, within the regions
/// that `otherRegions` (the regions of every other story) leave of the 256. Throws the region-limit message when
/// none are left.
std::vector<drawing::PageTextRegion> newStoryRegions(const drawing::CatalogPageList& pages, std::size_t clicked,
                                                     Point point, std::size_t otherRegions);

/// The regions held by stories other than `story` (each story counted once).
std::size_t regionsOfOtherStories(const drawing::CatalogPageList& pages, std::optional<drawing::MarkId> story);

/// The paper that continues text beyond `last` (the page of a story's last region): its size, its template when it
/// is paper (else plain white ruled paper) and a flow region inset by the margin on every side.
drawing::PageTextPaper continuationPaperAfter(const drawing::CatalogPage& last);

/// A layout extended by continuation papers inserted after page `after`.
struct ProjectedLayout {
  viewer::Layout expanded;              ///< every page and paper as a real box
  std::vector<viewer::Box> paperRects;  ///< the papers' boxes, in order
  viewer::Layout shown;                 ///< the canvas's pages only, later ones moved down past the papers
};
/// Lays out `sizes` with `papers` copies of `paper` inserted after position `after`, at `zoom` for a viewport
/// `viewportWidth` wide with `topInset`; papers are shown at the display rotation `paperRotation`.
ProjectedLayout projectContinuationPapers(const std::vector<PageSize>& sizes, const std::vector<int>& rotations,
                                          std::size_t after, std::size_t papers, PageSize paper, int paperRotation,
                                          double zoom, double viewportWidth, double topInset);

/// Carries `anchor`, taken in a layout that showed `before` continuation papers after page `after`, over to the
/// layout that shows `now` of them: a page beyond the papers stays the same page (its index moves by
/// `now` − `before`), a paper that goes away gives way to the bottom of the last paper left (or of page `after`
/// when none is left), and every other index stays.
void carryAnchorAcrossPapers(viewer::ZoomAnchor& anchor, std::size_t after, std::size_t before, std::size_t now);

/// Paints one continuation paper into `box` (view coordinates) at quarter turn `rotation`: background, then its
/// ruling with lines at least 2 view points apart at `zoom`.
void drawContinuationPaper(QPainter& painter, const drawing::PageTextPaper& paper, const viewer::Box& box, int rotation,
                           double zoom, const QRectF& dirty);

/// Constants of the text-box gesture.
inline constexpr double kTextDragThreshold = 4;  ///< view points
inline constexpr double kClickBoxWidth = 0.45;   ///< page fractions
inline constexpr double kClickBoxHeight = 0.18;
inline constexpr double kMinBoxWidthPoints = 40;
inline constexpr double kMinBoxHeightPoints = 30;

/// The corners and bounds of the text box made by a press at `start` and a release at `end` (page units of a page of
/// `size` shown at `zoom`): a click makes a box of the click size, a drag the dragged one, at least the minimum size
/// and kept on the page. Inside `sticky` (a sticky note's mark) the box is placed in the note's own frame.
drawing::Mark textBoxFromGesture(std::int32_t page, Point start, Point end, PageSize size, double zoom,
                                 const drawing::Mark* sticky);

}  // namespace tolvo_pdf::macos
