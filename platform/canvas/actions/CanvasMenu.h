#pragma once

#include <QMenu>
#include <QWidget>
#include <functional>
#include <memory>

namespace tolvo_pdf::macos {

/// The canvas's own menu, shown where no link menu is: "Highlight Selection" with its shortcut shown (the key
/// table runs it, not the menu), enabled as `highlightEnabled` says; choosing it calls `highlight`.
std::unique_ptr<QMenu> makeCanvasMenu(QWidget* parent, bool highlightEnabled, std::function<void()> highlight);

}  // namespace tolvo_pdf::macos
