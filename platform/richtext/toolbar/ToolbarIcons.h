#pragma once

#include <QColor>
#include <QIcon>

#include <functional>

namespace tolvo_pdf::macos {

/// The toolbar's own images, drawn as vectors in `color`, for the control values that show one (decrease and
/// increase size, bold, italic, underline, the three lists, indent, outdent, add favourite, cancel, finish,
/// link). A null icon for any other value.
QIcon toolbarIcon(int control, const QColor& color);

/// A host's images for the controls, by control value; a null icon keeps the built-in image.
using ToolbarIconProvider = std::function<QIcon(int control)>;

}  // namespace tolvo_pdf::macos
