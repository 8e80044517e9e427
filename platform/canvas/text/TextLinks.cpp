/*
 * Finds the link under a point and acts on it later only if nothing has changed since. A lookup
 * goes through the marks first and then the committed page text, and its result is stamped with
 * the document, drawing and layout revisions. The menu handlers carry that stamped action and
 * check it again before they open or copy the address.
 */
#include "platform/canvas/text/TextLinks.h"

#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/hit/HitTest.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/canvas/render/BoxText.h"
#include "platform/system/clipboard/Pasteboard.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

using drawing::Mark;
using drawing::Tool;

std::optional<std::string> TextLinks::textLinkAtPoint(Point p) const {
  require(isMainThread(), "Native text link queries require the main thread");
  if (!canvas_.hasDocument() || canvas_.hasActiveDrawing() || !std::isfinite(p.x) || !std::isfinite(p.y)) {
    return std::nullopt;
  }
  const CanvasViewport& viewport = canvas_.viewport();
  if (viewport.layout().pages.empty()) return std::nullopt;
  // The page is chosen by height alone, so the point may still lie beside it. The box test below
  // rules that out.
  const int page = viewer::pageAt(viewport.layout(), p.y);
  if (page < 0 || page >= viewport.pageCount()) return std::nullopt;
  const viewer::Box& box = viewport.layout().pages[static_cast<std::size_t>(page)];
  if (p.x < box.x || p.x > box.x + box.width || p.y < box.y || p.y > box.y + box.height) return std::nullopt;
  // From here `u` is the position as a fraction of the page, while `p` stays in strip coordinates.
  const Point u = viewer::viewToPageUnit(box, viewport.rotationForPage(page), p);
  const PageSize size = viewport.sizes()[static_cast<std::size_t>(page)];
  const std::vector<Mark>& marks = canvas_.drawing().store().marks();

  // Tape gets its own pass over all marks, so an unrevealed one hides links whatever its place in
  // the stacking order.
  for (const Mark& mark : marks) {
    if (mark.page == page && mark.tool == Tool::tape && !mark.tapeRevealed &&
        drawing::hitTest(mark, u, size, 0, false)) {
      return std::nullopt;
    }
  }
  // Walked backwards, because later marks lie on top of earlier ones.
  for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
    const Mark& mark = *it;
    if (mark.page != page || mark.tool == Tool::tape) continue;
    bool hit = false;
    if (mark.tool == Tool::note) {
      // A note is tested against its selection rectangle in strip coordinates, hence `p` here and
      // not `u`.
      const viewer::Box r = canvas_.drawingSelection().selectionRect(mark);
      hit = p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
    } else {
      hit = drawing::hitTest(mark, u, size, 0, true);
    }
    if (!hit) continue;
    // The topmost mark decides, even one without a link there.
    const std::optional<QString> link = richTextLinkAtPoint(mark, size, u);
    return link ? std::optional<std::string>(link->toStdString()) : std::nullopt;
  }
  // Page text is looked up in page size units: `u` of (0.5, 0.25) on a 600 by 800 page becomes
  // (300, 200).
  if (const auto& presentation = canvas_.pageTextPresentation()) {
    const std::optional<QString> link =
        presentation->linkOnPage(static_cast<std::size_t>(page), {u.x * size.width, u.y * size.height});
    if (link) return link->toStdString();
  }
  return std::nullopt;
}

std::optional<TextLinkAction> TextLinks::textLinkActionAt(Point point) const {
  if (!canvas_.switches().textLinkInteractionEnabled) return std::nullopt;
  std::optional<std::string> url = textLinkAtPoint(point);
  if (!url) return std::nullopt;
  return TextLinkAction{std::move(*url), point, canvas_.documentGeneration(), canvas_.drawingRevision(),
                        canvas_.viewport().layoutRevision()};
}

bool TextLinks::validTextLinkAction(const std::optional<TextLinkAction>& action) const {
  if (!canvas_.switches().textLinkInteractionEnabled || !action) return false;
  if (action->document != canvas_.documentGeneration() || action->revision != canvas_.drawingRevision() ||
      action->layout != canvas_.viewport().layoutRevision()) {
    return false;
  }
  // Looking the link up again also refuses the action while a drawing is active, since the lookup
  // then finds nothing.
  const std::optional<std::string> url = textLinkAtPoint(action->point);
  return url && *url == action->url;
}

std::unique_ptr<QMenu> TextLinks::menuAt(Point point, QWidget* parent) const {
  const std::optional<TextLinkAction> action = textLinkActionAt(point);
  if (!action) return nullptr;
  auto menu = std::make_unique<QMenu>(QStringLiteral("Text link"), parent);
  QAction* open = menu->addAction(QStringLiteral("Open Link"));
  QAction* copy = menu->addAction(QStringLiteral("Copy Link"));
  // Each handler owns a copy of the action but only a plain `this`, so this object must outlive
  // the menu.
  QObject::connect(open, &QAction::triggered, [this, a = *action] { openIdleTextLink(a); });
  QObject::connect(copy, &QAction::triggered, [this, a = *action] { copyIdleTextLink(a); });
  return menu;
}

void TextLinks::openIdleTextLink(const TextLinkAction& action) const {
  if (!validTextLinkAction(action)) return;
  // Without a callback, opening does nothing. Copying does not depend on it.
  if (const auto& open = canvas_.callbacks().openTextLink) open(action.url);
}

void TextLinks::copyIdleTextLink(const TextLinkAction& action) const {
  if (!validTextLinkAction(action)) return;
  Pasteboard::general().writeString(action.url);
}

}  // namespace tolvo_pdf::macos
