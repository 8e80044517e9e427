#pragma once

#include <QToolButton>

namespace tolvo_pdf::macos {

/// One favourite's "Aa" button: a right click opens its menu, with "Remove favorite". Assistive technology sees a
/// toggle that offers "Remove favorite" as an action of its own (`installFavoriteAccessibility`).
class TolvoPDFFavoriteButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};

/// Makes assistive technology see favourite buttons as above. Idempotent; needs the application.
void installFavoriteAccessibility();

/// The name of a favourite button's removal action, in its menu and for assistive technology.
QString removeFavoriteActionName();

}  // namespace tolvo_pdf::macos
