/*
 * Keeps a floating strip of buttons in step with the drawing selection and turns clicks into
 * commands. Each refresh runs through update(), which resolves the selected marks, hides the bar
 * if they or the current gesture rule it out, builds the widgets on first need, then has
 * refreshButtons() choose and pack the buttons and place() position the strip. Clicks arrive in
 * selectionAction() by tag, and the More menu's items in selectionMore(). A new configuration or
 * icon provider discards the widgets, and the next permitted refresh builds them again.
 */
#include "platform/canvas/actions/SelectionActionBar.h"

#include <QAction>
#include <QApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <set>

#include "core/base/Error.h"
#include "core/drawing/SelectionStyle.h"
#include "core/drawing/StickyNote.h"
#include "platform/canvas/actions/SelectionSymbols.h"

namespace tolvo_pdf::macos {
namespace {

using drawing::Mark;
using drawing::Tool;

// Indexed by the value of SelectionAction, so the entries must keep the enum's order; the same
// holds for the titles below.
constexpr std::array<const char*, kSelectionActionCount> kSymbols = {
    "crop",
    "plus.square.on.square",
    "scissors",
    "doc.on.doc",
    "lock",
    "square.3.layers.3d.top.filled",
    "square.3.layers.3d.bottom.filled",
    "trash",
    "ellipsis.circle",
    "point.topleft.down.curvedto.point.bottomright.up",
    "note.text",
};
constexpr double kBarMargin = 8;
constexpr double kBarAbove = 64;  ///< from the bar's top to the selection's: 24 points between them
constexpr double kBarBelow = 16;
// Limits the bar's top, not its bottom: 48 is the bar's height of 40 plus a margin of 8 under it.
constexpr double kBottomReserve = 48;
// Puts the More menu 2 points below a button 40 high.
constexpr double kMenuDrop = 42;
constexpr double kQuarterTurn = 1.5707963267948966;
// Each percentage is also its menu item's tag, so a step must stay clear of 0 to 5, which
// SelectionMoreItem uses.
constexpr std::array<int, 4> kOpacitySteps = {25, 50, 75, 100};

QColor labelColor() { return QApplication::palette().color(QPalette::WindowText); }
QColor accentColor() { return QApplication::palette().color(QPalette::Highlight); }
QColor destructiveColor() { return QColor(255, 59, 48); }

}  // namespace

const std::array<const char*, kSelectionActionCount> kSelectionActionTitles = {
    "Crop image",    "Duplicate",    "Cut",
    "Copy",          "Lock image",   "Move forward",
    "Move backward", "Delete",       "More selection actions",
    "Edit points",   "Sticky paper",
};

// An empty order passes and simply leaves the bar hidden. The size and radius tests are written as
// ranges that must hold, so a NaN is refused too.
void validateSelectionActionsConfiguration(const SelectionActionsConfiguration& configuration) {
  require(configuration.order.size() <= kMaxConfiguredSelectionActions, "Invalid selection action layout");
  require(configuration.buttonSize >= kMinSelectionButtonSize && configuration.buttonSize <= kMaxSelectionButtonSize,
          "Invalid selection action layout");
  require(configuration.cornerRadius >= 0 && configuration.cornerRadius <= kMaxSelectionBarRadius,
          "Invalid selection action layout");
  std::set<std::int32_t> seen;
  for (SelectionAction action : configuration.order) {
    const auto value = static_cast<std::int32_t>(action);
    // The range is tested before the insert because the value later indexes the symbol and title
    // arrays. A repeat fails on the insert: in cut, copy, cut the third entry is refused.
    require(value >= 0 && value < kSelectionActionCount && seen.insert(value).second, "Invalid selection action order");
  }
}

// Creates no widget. The geometry and the command objects are held by reference and must outlive
// the bar.
SelectionActionBar::SelectionActionBar(const ObjectContext& context, CanvasSelection& geometry, Commands commands)
    : context_(context), geometry_(geometry), commands_(commands) {}

SelectionActionBar::~SelectionActionBar() = default;

// Validation comes first, so a refused configuration leaves the widgets as they were. The order
// and corner radius are read only in build(), hence the drop before the refresh.
void SelectionActionBar::setConfiguration(const SelectionActionsConfiguration& configuration) {
  validateSelectionActionsConfiguration(configuration);
  configuration_ = configuration;
  drop();
  update();
}

// Most icons are set once, in build(), so existing buttons would keep their old pictures unless
// they were dropped.
void SelectionActionBar::setIconProvider(SelectionActionIconProvider provider) {
  iconProvider_ = std::move(provider);
  drop();
  update();
}

void SelectionActionBar::setShowsSelectionActions(bool shows) {
  shows_ = shows;
  update();
}

// The frame is hidden at once but deleted later, so a click handler of one of its buttons that is
// still running can finish. Clearing the pointer makes the next permitted update() build afresh.
void SelectionActionBar::drop() {
  buttons_.clear();
  if (bar_) {
    bar_->hide();
    bar_->deleteLater();
  }
  bar_ = nullptr;
}

void SelectionActionBar::hide() {
  if (bar_) bar_->hide();
}

// Null before the first build, after a drop, and for an action that the configured order leaves
// out.
QToolButton* SelectionActionBar::button(SelectionAction action) const {
  for (const auto& [value, button] : buttons_) {
    if (value == action) return button;
  }
  return nullptr;
}

// The tint colours only the built-in symbol; an icon from the provider is used as it comes.
QIcon SelectionActionBar::iconFor(SelectionAction action, const char* symbol, const QColor& tint) const {
  if (iconProvider_) {
    QIcon icon = iconProvider_(action);
    if (!icon.isNull()) return icon;
  }
  return selectionSymbol(symbol, tint);
}

// The canvas widget owns the frame and the frame owns the buttons; the members here only watch
// them. The frame is left hidden, since its position is not known until place().
void SelectionActionBar::build() {
  QWidget& canvas = context_.host.canvasWidget();
  bar_ = new QFrame(&canvas);
  // The style sheet selects the frame by this name, so the two must change together.
  bar_->setObjectName("selectionActions");
  bar_->setAccessibleName("Selection actions");
  bar_->setAttribute(Qt::WA_StyledBackground, true);
  bar_->setStyleSheet(QString("QFrame#selectionActions { background: palette(window); border: 0.5px solid "
                              "palette(mid); border-radius: %1px; }")
                          .arg(configuration_.cornerRadius));
  double x = 0;
  for (SelectionAction action : configuration_.order) {
    const auto value = static_cast<std::size_t>(action);
    auto* button = new QToolButton(bar_);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kSelectionSymbolSize, kSelectionSymbolSize));
    const QColor tint = action == SelectionAction::remove ? destructiveColor() : labelColor();
    button->setIcon(iconFor(action, kSymbols[value], tint));
    button->setToolTip(kSelectionActionTitles[value]);
    button->setAccessibleName(kSelectionActionTitles[value]);
    // A provisional slot: refreshButtons() packs the visible buttons again before the bar is
    // shown.
    button->setGeometry(QRectF(x, 0, configuration_.buttonSize, kSelectionBarHeight).toRect());
    button->setProperty("tag", static_cast<int>(action));
    QObject::connect(button, &QToolButton::clicked,
                     [this, action, button] { selectionAction(static_cast<std::int32_t>(action), button); });
    buttons_.emplace_back(action, button);
    x += configuration_.buttonSize;
  }
  bar_->hide();
}

void SelectionActionBar::update() {
  // Every publication comes here: without the bar, or without a selection, nothing is resolved.
  if (!shows_ || context_.drawing.tool() != Tool::select || context_.selection.selection.ids().empty()) {
    hide();
    return;
  }
  std::vector<Mark> marks;
  try {
    marks = context_.selection.selection.resolve(context_.drawing.store().marks());
  } catch (const std::exception&) {
    // A selection that cannot be resolved counts as empty, which hides the bar below.
    marks.clear();
  }
  const EditGestureState& gesture = context_.gesture;
  // The bar also stays away while a mark or group is being edited, a region is being selected, or
  // a rotation or image crop is under way.
  const bool allowed = shows_ && context_.drawing.tool() == Tool::select && !marks.empty() && !gesture.editOriginal &&
                       gesture.groupOriginal.empty() && !gesture.regionSelecting && !gesture.rotating &&
                       !commands_.images.imageCropping();
  if (!allowed) {
    hide();
    return;
  }
  if (!bar_) build();
  double width = 0;
  refreshButtons(marks, width);
  // No button applies, as when the order holds only cropImage and the selection is not a single
  // image.
  if (width <= 0) {
    hide();
    return;
  }
  place(marks, width);
}

// Returns through `width` the number of visible buttons times the button size. With the built-in
// order, one image that is neither a sticky note nor open to point editing shows 9 buttons, so 9 *
// 36 = 324.
void SelectionActionBar::refreshButtons(const std::vector<Mark>& marks, double& width) {
  const bool singleImage = marks.size() == 1 && marks.front().tool == Tool::image;
  bool sticky = false;
  try {
    sticky = drawing::selectedStickyNote(marks).has_value();
  } catch (const std::exception&) {
  }
  const bool locked = anyLocked(marks);
  const bool canEditPoints = geometry_.canEditSelectedPolygonVertices();
  const bool editing = geometry_.editingPolygonVertices();
  double x = 0;
  for (auto& [action, button] : buttons_) {
    // The watched button turns null if Qt has destroyed it along with its parent.
    if (!button) continue;
    bool shown = true;
    switch (action) {
      case SelectionAction::stickyPaper: shown = sticky; break;
      case SelectionAction::cropImage: shown = singleImage; break;
      case SelectionAction::lock: shown = singleImage || sticky; break;
      case SelectionAction::editPoints: shown = canEditPoints; break;
      default: break;
    }
    button->setVisible(shown);
    if (!shown) continue;
    // Only visible buttons advance x, so hidden ones leave no gap.
    button->setGeometry(QRectF(x, 0, configuration_.buttonSize, kSelectionBarHeight).toRect());
    x += configuration_.buttonSize;
    // Enabled state survives from the previous refresh, so it is reset before the lock-dependent
    // actions are decided. Duplicate, copy, lock, point editing and More stay usable on a locked
    // selection.
    button->setEnabled(true);
    switch (action) {
      case SelectionAction::cropImage:
      case SelectionAction::cut:
      case SelectionAction::moveForward:
      case SelectionAction::moveBackward:
      case SelectionAction::remove:
      case SelectionAction::stickyPaper: button->setEnabled(!locked); break;
      case SelectionAction::lock: {
        const char* title =
            sticky ? (locked ? "Unlock sticky note" : "Lock sticky note") : (locked ? "Unlock image" : "Lock image");
        button->setToolTip(title);
        button->setAccessibleName(title);
        if (!iconProvider_) button->setIcon(selectionSymbol("lock", locked ? accentColor() : labelColor()));
        // Recorded even when the provider's icon is kept, so the state can still be read from the
        // button.
        button->setProperty("tint", locked ? accentColor() : labelColor());
        break;
      }
      case SelectionAction::editPoints: {
        const char* title = editing ? "Done editing points" : "Edit points";
        button->setToolTip(title);
        button->setAccessibleName(title);
        const QColor tint = editing ? accentColor() : labelColor();
        button->setProperty("tint", tint);
        if (!iconProvider_) {
          button->setIcon(selectionSymbol(editing ? "checkmark" : kSymbols[static_cast<std::size_t>(action)], tint));
        }
        button->setProperty("symbol", editing ? "checkmark" : kSymbols[static_cast<std::size_t>(action)]);
        break;
      }
      default: break;
    }
  }
  width = x;
}

// Works in the strip's coordinates, preferring a place above the selection. With the view at 0 and
// no inset, a selection at y 200 puts the bar at 136. One at y 40 and 100 high would give -24,
// above the limit of 8, so the bar goes below it, at 156.
void SelectionActionBar::place(const std::vector<Mark>& marks, double width) {
  const viewer::Box s = geometry_.groupSelectionRect(marks);
  const viewer::Box v = context_.viewport.visible();
  const double topLimit = v.y + context_.viewport.topInset() + kBarMargin;
  const double bottomLimit = v.y + v.height - kBottomReserve;
  // std::clamp needs ordered limits. Without an inset, a view less than 56 high has no room and
  // the bar is hidden.
  if (topLimit > bottomLimit) {
    hide();
    return;
  }
  double y = s.y - kBarAbove;
  if (y < topLimit) y = s.y + s.height + kBarBelow;
  y = std::clamp(y, topLimit, bottomLimit);
  const double leftLimit = v.x + kBarMargin;
  // Keeps the limits ordered when the bar is wider than the view: 324 in 300 would give -32, so
  // the bar starts at the left margin and runs past the right edge.
  const double rightLimit = std::max(v.x + v.width - width - kBarMargin, leftLimit);
  const double x = std::clamp(s.x + s.width / 2 - width / 2, leftLimit, rightLimit);
  // The bar is a child of the widget, whose origin is the strip's scroll origin.
  const Point origin = context_.viewport.origin();
  bar_->setGeometry(QRectF(x - origin.x, y - origin.y, width, kSelectionBarHeight).toRect());
  bar_->show();
  bar_->raise();
}

// The tag is checked before the cast to the enum. The sender serves only to anchor menus.
void SelectionActionBar::selectionAction(std::int32_t tag, QWidget* sender) {
  if (tag < 0 || tag >= kSelectionActionCount) return;
  switch (static_cast<SelectionAction>(tag)) {
    case SelectionAction::cropImage: commands_.images.beginSelectedImageCrop(); break;
    case SelectionAction::duplicate: commands_.clipboard.duplicateSelectedDrawings(); break;
    case SelectionAction::cut: commands_.clipboard.cut(Pasteboard::general()); break;
    case SelectionAction::copy: commands_.clipboard.copy(Pasteboard::general()); break;
    case SelectionAction::lock: {
      bool sticky = false;
      try {
        // Resolved again at the click, as the bar remembers no selection. One sticky note among
        // the marks is enough to choose the sticky lock; if resolving fails, the image lock is
        // toggled.
        const std::vector<Mark> marks = context_.selection.selection.resolve(context_.drawing.store().marks());
        sticky = std::any_of(marks.begin(), marks.end(), [](const Mark& m) { return m.tool == Tool::stickyNote; });
      } catch (const std::exception&) {
      }
      if (sticky) {
        commands_.sticky.toggleSelectedStickyLock();
      } else {
        commands_.images.toggleSelectedImageLock();
      }
      break;
    }
    case SelectionAction::moveForward:
      commands_.selection.reorderSelectedDrawings(drawing::StackingAction::moveForward);
      break;
    case SelectionAction::moveBackward:
      commands_.selection.reorderSelectedDrawings(drawing::StackingAction::moveBackward);
      break;
    case SelectionAction::remove: commands_.selection.deleteSelectedDrawing(); break;
    case SelectionAction::more: {
      std::unique_ptr<QMenu> menu = buildMoreMenu();
      QWidget* anchor = sender ? sender : &context_.host.canvasWidget();
      // exec() blocks until the menu closes, so the local pointer keeps the menu alive while the
      // chosen item runs.
      menu->exec(anchor->mapToGlobal(QPoint(0, static_cast<int>(kMenuDrop))));
      break;
    }
    case SelectionAction::editPoints: geometry_.setEditingPolygonVertices(!geometry_.editingPolygonVertices()); break;
    case SelectionAction::stickyPaper: commands_.sticky.showStickyPaperMenu(sender); break;
  }
  // The click may have taken focus from the canvas, so it is given back for its keys to work,
  // except while an image crop is under way.
  if (!commands_.images.imageCropping()) context_.host.canvasWidget().setFocus(Qt::OtherFocusReason);
}

// The menu has no parent widget, so the returned pointer is its only owner. Its items call back
// into this bar, which must still exist when one is chosen.
std::unique_ptr<QMenu> SelectionActionBar::buildMoreMenu() {
  auto menu = std::make_unique<QMenu>("Selection");
  menu->setTitle("Selection");
  std::vector<Mark> marks;
  try {
    marks = context_.selection.selection.resolve(context_.drawing.store().marks());
  } catch (const std::exception&) {
  }
  const drawing::SelectionStyleSummary summary = drawing::selectionStyleSummary(marks);
  const bool locked = anyLocked(marks);
  auto item = [&](const QString& title, std::int32_t tag) {
    QAction* action = menu->addAction(title);
    action->setData(tag);
    QObject::connect(action, &QAction::triggered, [this, tag] { selectionMore(tag); });
  };
  if (summary.canRotate) item("Rotate 90°", static_cast<std::int32_t>(SelectionMoreItem::rotate));
  // Flips and crop reset need exactly one unlocked mark that carries an image.
  if (marks.size() == 1 && marks.front().image && !marks.front().locked) {
    item("Flip Vertically", static_cast<std::int32_t>(SelectionMoreItem::flipVertically));
    item("Flip Horizontally", static_cast<std::int32_t>(SelectionMoreItem::flipHorizontally));
    item("Reset crop", static_cast<std::int32_t>(SelectionMoreItem::resetCrop));
  }
  if (!locked) {
    item("Bring to Front", static_cast<std::int32_t>(SelectionMoreItem::bringToFront));
    item("Send to Back", static_cast<std::int32_t>(SelectionMoreItem::sendToBack));
  }
  if (summary.canOpacity) {
    menu->addSeparator();
    for (int percent : kOpacitySteps) item(QString::asprintf("Opacity %d%%", percent), percent);
  }
  return menu;
}

void SelectionActionBar::selectionMore(std::int32_t tag) {
  switch (tag) {
    case static_cast<std::int32_t>(SelectionMoreItem::rotate):
      commands_.selection.rotateSelectedDrawings(kQuarterTurn);
      return;
    // A default-constructed crop replaces the current one.
    case static_cast<std::int32_t>(SelectionMoreItem::resetCrop): commands_.images.applyImageCrop(ImageCrop{}); return;
    case static_cast<std::int32_t>(SelectionMoreItem::flipHorizontally):
      commands_.images.flipSelectedImage(drawing::ImageFlip::leftRight);
      return;
    case static_cast<std::int32_t>(SelectionMoreItem::flipVertically):
      commands_.images.flipSelectedImage(drawing::ImageFlip::topBottom);
      return;
    case static_cast<std::int32_t>(SelectionMoreItem::bringToFront):
      commands_.selection.reorderSelectedDrawings(drawing::StackingAction::bringToFront);
      return;
    case static_cast<std::int32_t>(SelectionMoreItem::sendToBack):
      commands_.selection.reorderSelectedDrawings(drawing::StackingAction::sendToBack);
      return;
    default: {
      drawing::SelectionStyleChange change;
      // Turns the percentage into a fraction, so tag 75 gives 0.75; no other field of the change
      // is set here.
      change.opacity = tag / 100.0;
      commands_.selection.applySelectedDrawingStyle(change);
    }
  }
}

}  // namespace tolvo_pdf::macos
