/*
 * Builds a menu of one action, wired to the caller's callback, and hands ownership of it to the
 * caller.
 */
#include "platform/canvas/actions/CanvasMenu.h"

#include <QAction>

#include "platform/canvas/input/KeyCommands.h"

namespace tolvo_pdf::macos {

namespace {

constexpr const char* kHighlightSelectionTitle = "Highlight Selection";

}  // namespace

std::unique_ptr<QMenu> makeCanvasMenu(QWidget* parent, bool highlightEnabled, std::function<void()> highlight) {
  auto menu = std::make_unique<QMenu>(parent);
  QAction* item = menu->addAction(kHighlightSelectionTitle);
  item->setShortcut(QKeySequence(kHighlightSelectionShortcut));
  // Ties the key to focus in the menu itself, so it does not compete with the canvas's key table.
  item->setShortcutContext(Qt::WidgetShortcut);
  item->setEnabled(highlightEnabled);
  QObject::connect(item, &QAction::triggered, std::move(highlight));
  return menu;
}

}  // namespace tolvo_pdf::macos
