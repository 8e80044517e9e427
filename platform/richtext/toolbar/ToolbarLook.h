#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include "core/text/TextToolbarConfiguration.h"

namespace tolvo_pdf::macos {

/// The colours of the formatting toolbar: the configured ones where set, else the defaults of the light or dark
/// appearance.
struct ToolbarLook {
  QColor foreground;
  QColor accent;
  QColor background;
};

/// The look for `configuration`. The inherited theme is dark when the host's window colour is dark in `host`.
ToolbarLook toolbarLook(const text::TextToolbarConfiguration& configuration, const QPalette& host);

/// The configured accent colour, else the system accent; it also outlines a box's text frame.
QColor toolbarAccent(const text::TextToolbarConfiguration& configuration);

/// The style sheet that gives the bar's controls the look: flat buttons, the accent behind a toggle that is on.
QString toolbarStyleSheet(const ToolbarLook& look);

}  // namespace tolvo_pdf::macos
