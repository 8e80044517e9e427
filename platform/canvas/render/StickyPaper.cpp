/*
 * Draws a sticky note's background and its ruled, grid or dotted pattern as vector shapes in paper
 * units. `drawStickyNoteMark` maps those units onto the mark's corners and hands over to
 * `drawStickyPaper`, which fades nothing itself. Both run `checkPaper` before they touch the
 * painter, so the amount of pattern work is limited before any path is built.
 */
#include "platform/canvas/render/StickyPaper.h"

#include <QPainterPath>

#include "core/base/Error.h"
#include "core/drawing/geometry/PaperTemplate.h"
#include "platform/canvas/render/MarkParts.h"
#include "platform/canvas/render/Painting.h"
#include "platform/canvas/render/TransparencyLayer.h"

namespace tolvo_pdf::macos {

namespace {

void checkPaper(const drawing::StickyNoteData& sticky) {
  validatePaperTemplate(sticky.paper, sticky.width, sticky.height);
  require(paperPatternWork(sticky.paper, sticky.width, sticky.height) <= kMaxStickyPaperWork,
          "Sticky paper pattern is too dense");
}

QColor paperColour(const PaperColor& c) { return render::rgba(c.red, c.green, c.blue, 1); }

// Positions from the margin in steps of the spacing, up to the far margin.
template <typename Visit>
void eachLine(double margin, double spacing, double extent, Visit visit) {
  // The spacing has to be above zero, or the far margin would never be passed. Margin 10, spacing
  // 20 and extent 100 visit 10, 30, 50, 70 and 90.
  for (int i = 0;; ++i) {
    // Multiplied rather than summed, so rounding errors do not build up from line to line.
    const double at = margin + i * spacing;
    // Written as a negation so that NaN also ends the loop.
    if (!(at <= extent - margin)) return;
    visit(at);
  }
}

}  // namespace

void drawStickyPaper(QPainter& painter, const drawing::StickyNoteData& sticky) {
  checkPaper(sticky);
  const PaperTemplate& paper = sticky.paper;
  const double w = sticky.width;
  const double h = sticky.height;
  render::PainterState state(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
  painter.fillRect(QRectF(0, 0, w, h), paperColour(paper.background));
  const QColor line = paperColour(paper.line);
  // The kind is stored as a number; a value that matches no case leaves just the background.
  switch (static_cast<PaperKind>(paper.kind)) {
    case PaperKind::blank: return;
    case PaperKind::ruled:
    case PaperKind::grid: {
      QPainterPath rules;
      eachLine(paper.margin, paper.spacing, h, [&](double y) {
        rules.moveTo(paper.margin, y);
        rules.lineTo(w - paper.margin, y);
      });
      if (paper.kind == static_cast<std::uint8_t>(PaperKind::grid)) {
        eachLine(paper.margin, paper.spacing, w, [&](double x) {
          rules.moveTo(x, paper.margin);
          rules.lineTo(x, h - paper.margin);
        });
      }
      render::strokePath(painter, rules, paper.lineWidth, Qt::FlatCap, Qt::MiterJoin, line);
      return;
    }
    case PaperKind::dots: {
      QPainterPath dots;
      // Keeps dots solid where they overlap, which happens when the spacing is smaller than the
      // line width, here the dot's diameter.
      dots.setFillRule(Qt::WindingFill);
      eachLine(paper.margin, paper.spacing, h, [&](double y) {
        eachLine(paper.margin, paper.spacing, w,
                 [&](double x) { dots.addEllipse(QPointF(x, y), paper.lineWidth / 2, paper.lineWidth / 2); });
      });
      painter.fillPath(dots, line);
      return;
    }
  }
}

namespace render {

void drawStickyNoteMark(QPainter& painter, const drawing::Mark& mark, const MarkPlacement& at) {
  require(mark.sticky.has_value() && mark.points.size() == 4, "Invalid sticky paper drawing");
  const drawing::StickyNoteData& sticky = *mark.sticky;
  checkPaper(sticky);
  const Point v0 = viewer::pageUnitToView(at.box, at.rotation, mark.points[0]);
  const Point v1 = viewer::pageUnitToView(at.box, at.rotation, mark.points[1]);
  const Point v3 = viewer::pageUnitToView(at.box, at.rotation, mark.points[3]);
  PainterState state(painter);
  // Set before the transform, because the box and the dirty rectangle are in view units.
  painter.setClipRect(toRect(at.box) & at.dirty, Qt::IntersectClip);
  // Three corners fix the mapping; `points[2]` is not read. With a paper width of 200, `v0` at
  // (50, 50) and `v1` at (450, 50), one paper unit across becomes 400 / 200 = 2 view units.
  painter.setTransform(QTransform((v1.x - v0.x) / sticky.width, (v1.y - v0.y) / sticky.width,
                                  (v3.x - v0.x) / sticky.height, (v3.y - v0.y) / sticky.height, v0.x, v0.y),
                       true);
  const double opacity = mark.style.opacity;
  // Below full opacity, the lines and the background fade as one.
  TransparencyLayer layer(painter, QRectF(0, 0, sticky.width, sticky.height), opacity, opacity < 1);
  drawStickyPaper(layer.painter(), sticky);
  layer.end();
}

}  // namespace render

}  // namespace tolvo_pdf::macos
