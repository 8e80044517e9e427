#pragma once

#include <optional>

#include "core/drawing/Geometry.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::editor {

/// The page region that the Zoom View writes into, in unit page coordinates of the unrotated page.
struct ZoomRegion {
  int page = 0;
  TextBox bounds;
};

/// How the region steps along lines of writing; steps and margins are fractions of the displayed page.
struct ZoomWritingSettings {
  double advance = 0.5;      ///< step along a line, of the region's displayed width, 0.1..1
  double lineAdvance = 1;    ///< step to the next line, of the region's displayed height, 0.1..1
  double reservedRatio = 1;  ///< carried and validated, read by no operation here
  double margin = 0.05;      ///< where a new line starts, 0..0.5
  bool reservedFlag = false;
  bool rightToLeft = false;
};

struct ZoomAdvance {
  ZoomRegion region;
  bool pageEnd = false;  ///< the region reached the bottom of its page and did not move
};

void validate(const ZoomRegion& region);
void validate(const ZoomWritingSettings& settings);

/// A first region `width` of the displayed page wide, with the pane's shape, near the displayed top-left corner.
ZoomRegion makeZoomRegion(int page, PageSize pageSize, int rotation, PageSize paneSize, double width);
/// Centres the region on `centre`, kept on the page.
ZoomRegion moveZoomRegion(const ZoomRegion& region, Point centre);
/// Scales about the centre, keeping the aspect, within 0.02..1 of the page on each side.
ZoomRegion scaleZoomRegion(const ZoomRegion& region, double factor);
/// Carries the region to the top-left of another page, keeping its size in points where it fits.
ZoomRegion transferZoomRegion(const ZoomRegion& region, PageSize fromSize, int fromRotation, int toPage,
                              PageSize toSize, int toRotation);
/// Steps the region along its line, or to the next line, like a typewriter carriage.
ZoomAdvance advanceZoomRegion(const ZoomRegion& region, int rotation, const ZoomWritingSettings& settings,
                              bool nextLine, bool backwards);
/// Where the region's content is shown in `pane`: fitted, aspect kept, centred.
viewer::Box zoomWritingContent(const ZoomRegion& region, PageSize pageSize, int rotation, const viewer::Box& pane);
/// The page point under a point of the content frame; nothing outside it.
std::optional<Point> zoomWritingPoint(const ZoomRegion& region, int rotation, const viewer::Box& content, Point point);

}  // namespace tolvo_pdf::editor
