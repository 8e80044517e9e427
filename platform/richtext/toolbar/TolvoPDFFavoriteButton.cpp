/*
 * Offers a favourite button's actions in two ways, as a context menu and as a named action for
 * assistive technology. Both read the button's own `QAction` list, so the code that creates the
 * button has to add the removal action to it; with an empty list neither way removes anything.
 */
#include "platform/richtext/toolbar/TolvoPDFFavoriteButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QMenu>

namespace tolvo_pdf::macos {
namespace {

class FavoriteAccessible : public QAccessibleWidget {
 public:
  explicit FavoriteAccessible(QWidget* button) : QAccessibleWidget(button, QAccessible::CheckBox) {}
  QStringList actionNames() const override { return {pressAction(), removeFavoriteActionName()}; }
  void doAction(const QString& name) override {
    auto* button = static_cast<QToolButton*>(widget());
    if (name == pressAction()) {
      button->click();
    } else if (name == removeFavoriteActionName() && !button->actions().isEmpty()) {
      // Triggers the first action in the list, so the removal action must be added before any
      // other.
      button->actions().front()->trigger();
    }
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = static_cast<QToolButton*>(widget())->isChecked();
    return state;
  }
};

QAccessibleInterface* favoriteFactory(const QString& className, QObject* object) {
  // The button class has no `Q_OBJECT`, so Qt reports it under the name of its base class and
  // plain tool buttons arrive here too; the dynamic cast tells them apart. Returning null lets Qt
  // go on to its other factories.
  if (className != QLatin1String("QToolButton") || !object) return nullptr;
  if (auto* button = dynamic_cast<TolvoPDFFavoriteButton*>(object)) return new FavoriteAccessible(button);
  return nullptr;
}

}  // namespace

void TolvoPDFFavoriteButton::contextMenuEvent(QContextMenuEvent* event) {
  if (!actions().isEmpty()) {
    // On the heap, because `popup` returns while the menu is still open; the menu deletes itself
    // when it closes.
    QMenu* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(accessibleName());
    menu->addActions(actions());
    menu->popup(event->globalPos());
    event->accept();
    return;
  }
  QToolButton::contextMenuEvent(event);
}

void installFavoriteAccessibility() {
  // The initialiser of a function-local static runs once, so the factory is registered a single
  // time however many rows are built.
  static const bool installed = [] {
    QAccessible::installFactory(favoriteFactory);
    return true;
  }();
  (void)installed;
}

QString removeFavoriteActionName() { return QStringLiteral("Remove favorite"); }

}  // namespace tolvo_pdf::macos
