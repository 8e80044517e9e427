#pragma once

#include <QColor>
#include <QString>

#include <cstdio>

#include "core/text/RichText.h"

// Conversions the toolbar's collaborators share; not part of the library's interface.
namespace tolvo_pdf::macos {

inline QColor qtColor(const text::Color& color) {
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

/// A size in points as the toolbar shows it: "18", "12.5", with a full stop whatever the locale.
inline QString pointsText(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);  // the locale-independent %g of the C library's "C" numbers
  return QString::fromLatin1(buffer).replace(u',', u'.');
}

}  // namespace tolvo_pdf::macos
