#pragma once

#include <QColor>
#include <QIcon>
#include <string_view>

namespace tolvo_pdf::macos {

/// Point size of the bar's pictures.
constexpr int kSelectionSymbolSize = 19;

/// The built-in picture named `symbol` ("crop", "scissors", "trash", "checkmark", ...), drawn in `tint` at the
/// bar's symbol size. An unknown name draws a dot.
QIcon selectionSymbol(std::string_view symbol, const QColor& tint);

}  // namespace tolvo_pdf::macos
