/*
 * Builds the toolbar's widgets once and afterwards only rearranges, shows and hides them. User
 * signals run towards the owner: a handler reads its widget, builds a patch and calls a member of
 * `commands_`. The typing style comes back through `show`, which sets the widgets without sending
 * commands. All configurable widgets are found through `controls_`, keyed by control value, so
 * `arrange`, `show` and `showLook` depend on `build` having registered them.
 */
#include "platform/richtext/toolbar/FormattingControls.h"

#include <QColorDialog>
#include <QPainter>
#include <QScrollBar>

#include <cmath>
#include <iterator>

#include "platform/richtext/text/FontResolver.h"
#include "platform/richtext/toolbar/ToolbarFormat.h"

namespace tolvo_pdf::macos {
namespace {

using Control = text::TextToolbarControl;

constexpr int kButtonSide = 28;
constexpr int kIconPoints = 20;
constexpr int kRowMargin = 8;
// `show` and `spacingChanged` use an index into this array as the pop-up's item index, so the
// order must match the items given in `build`. The array's size, 3, is then the index of "Custom
// spacing".
constexpr double kLineHeightMultiples[] = {1.0, 1.5, 2.0};  // the spacing pop-up's items before "Custom spacing"

int key(Control control) { return static_cast<int>(control); }

}  // namespace

// The connections made in `build` capture `this`, so the object must keep its address and stay
// alive as long as its widgets can send signals.
FormattingControls::FormattingControls(QWidget* owner, QWidget* bar, FormattingCommands commands)
    : owner_(owner), bar_(bar), commands_(std::move(commands)) {
  build();
}

QToolButton* FormattingControls::iconButton(Control value, const QString& label, std::function<void()> action,
                                            bool toggle) {
  auto* button = new QToolButton(content_);
  button->setToolTip(label);
  button->setAccessibleName(label);
  button->setCheckable(toggle);
  button->setFixedSize(kButtonSide, kButtonSide);
  button->setIconSize(QSize(kIconPoints, kIconPoints));
  button->setAutoRaise(true);
  // Qt flips a checkable button before it emits `clicked`, so the action already sees the new
  // state.
  QObject::connect(button, &QToolButton::clicked, button, [this, action = std::move(action)] {
    if (!writing_) action();
  });
  controls_[key(value)] = button;
  return button;
}

QComboBox* FormattingControls::popUp(Control value, const QString& label, int width, const QStringList& items,
                                     void (FormattingControls::*chosen)()) {
  auto* box = new QComboBox(content_);
  box->addItems(items);
  box->setAccessibleName(label);
  box->setToolTip(label);
  box->setFixedWidth(width);
  // `activated` fires only for a user's choice, not for `setCurrentIndex`, so `show` can move the
  // selection without sending a command. It also fires when the current item is chosen again.
  QObject::connect(box, &QComboBox::activated, box, [this, chosen] { (this->*chosen)(); });
  controls_[key(value)] = box;
  return box;
}

void FormattingControls::build() {
  scroll_ = new QScrollArea(bar_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The row scrolls sideways (wheel or trackpad) without a scroll bar across the bar.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // The content keeps its own width instead of being squeezed into the viewport. That is what
  // leaves something to scroll.
  scroll_->setWidgetResizable(false);
  scroll_->viewport()->setAutoFillBackground(false);
  content_ = new QWidget();
  content_->setAutoFillBackground(false);
  row_ = new QHBoxLayout(content_);
  row_->setContentsMargins(kRowMargin, 0, kRowMargin, 0);
  row_->setAlignment(Qt::AlignVCenter);
  scroll_->setWidget(content_);

  // Starts without items; `setPresets` fills it.
  preset_ = popUp(Control::textStyle, QStringLiteral("Text style"), 92, {}, &FormattingControls::presetChanged);
  font_ =
      popUp(Control::font, QStringLiteral("Text font"), 120, fonts::familyNames(), &FormattingControls::fontChanged);

  iconButton(Control::decreaseSize, QStringLiteral("Decrease font size"), [this] { commands_.stepSize(-1); });
  size_ = new QLineEdit(QStringLiteral("18"), content_);
  size_->setAccessibleName(QStringLiteral("Text size in points"));
  size_->setToolTip(QStringLiteral("Text size in points"));
  size_->setFixedWidth(40);
  size_->setAlignment(Qt::AlignCenter);
  // A typed size is taken only on Return. Leaving the field sends nothing.
  QObject::connect(size_, &QLineEdit::returnPressed, size_, [this] { sizeChanged(); });
  controls_[key(Control::size)] = size_;
  iconButton(Control::increaseSize, QStringLiteral("Increase font size"), [this] { commands_.stepSize(+1); });

  color_ = new QToolButton(content_);
  color_->setAccessibleName(QStringLiteral("Text color"));
  color_->setToolTip(QStringLiteral("Text color"));
  color_->setFixedSize(30, 26);
  color_->setAutoRaise(true);
  QObject::connect(color_, &QToolButton::clicked, color_, [this] { chooseColor(); });
  controls_[key(Control::color)] = color_;

  iconButton(
      Control::bold, QStringLiteral("Bold"), [this] { toggleChanged(Control::bold); }, true);
  iconButton(
      Control::italic, QStringLiteral("Italic"), [this] { toggleChanged(Control::italic); }, true);
  iconButton(
      Control::underline, QStringLiteral("Underline"), [this] { toggleChanged(Control::underline); }, true);
  // Paired by index with the labels below, so both arrays must keep the same order.
  const std::pair<Control, text::ListKind> lists[] = {{Control::checklist, text::ListKind::checklist},
                                                      {Control::bulletedList, text::ListKind::bullet},
                                                      {Control::numberedList, text::ListKind::numbered}};
  const QString listLabels[] = {QStringLiteral("Checklist"), QStringLiteral("Bulleted list"),
                                QStringLiteral("Numbered list")};
  for (std::size_t i = 0; i < std::size(lists); ++i) {
    text::ListKind kind = lists[i].second;
    iconButton(
        lists[i].first, listLabels[i], [this, kind] { commands_.toggleList(kind); }, true);
  }
  iconButton(Control::increaseIndent, QStringLiteral("Increase paragraph indent"),
             [this] { commands_.changeIndent(+1); });
  iconButton(Control::decreaseIndent, QStringLiteral("Decrease paragraph indent"),
             [this] { commands_.changeIndent(-1); });

  spacing_ = popUp(Control::lineSpacing, QStringLiteral("Line spacing"), 64,
                   {QStringLiteral("1.0\u00d7"), QStringLiteral("1.5\u00d7"), QStringLiteral("2.0\u00d7"),
                    QStringLiteral("Custom spacing")},
                   &FormattingControls::spacingChanged);
  alignment_ = popUp(Control::alignment, QStringLiteral("Text alignment"), 80,
                     {QStringLiteral("Natural"), QStringLiteral("Left"), QStringLiteral("Center"),
                      QStringLiteral("Right"), QStringLiteral("Justified")},
                     &FormattingControls::alignmentChanged);

  addFavorite_ =
      iconButton(Control::addFavorite, QStringLiteral("Add favorite font"), [this] { commands_.addFavorite(); });
  favoritesRow_ = new QWidget(content_);
  auto* favorites = new QHBoxLayout(favoritesRow_);
  favorites->setContentsMargins(0, 0, 0, 0);
  favorites->setSpacing(4);
  controls_[key(Control::favorites)] = favoritesRow_;
  linkButton_ = iconButton(
      Control::link, QStringLiteral("Edit text link"), [this] { commands_.editLink(); }, true);

  actions_ = new QWidget(bar_);
  auto* actions = new QHBoxLayout(actions_);
  actions->setContentsMargins(0, 0, 0, 0);
  actions->setSpacing(6);
  QToolButton* cancel =
      iconButton(Control::cancel, QStringLiteral("Cancel text editing"), [this] { commands_.cancel(); });
  QToolButton* finish =
      iconButton(Control::finish, QStringLiteral("Finish text editing"), [this] { commands_.finish(); });
  // `iconButton` creates buttons inside the scrolling content. Moving these two to `actions_`
  // keeps them in place while the row scrolls, and they remain registered in `controls_`.
  cancel->setParent(actions_);
  finish->setParent(actions_);
  actions->addWidget(cancel);
  actions->addWidget(finish);
  // An explicit hide lasts when the parent is shown, so a control stays invisible until `arrange`
  // asks for it.
  for (auto& [value, widget] : controls_) widget->hide();
}

QWidget* FormattingControls::control(Control value) const {
  auto found = controls_.find(key(value));
  return found == controls_.end() ? nullptr : found->second;
}

// ---- Arrangement and placement

void FormattingControls::arrange(const text::TextToolbarConfiguration& configuration, bool hasFavorites) {
  // `takeAt` hands over the layout item but not its widget. The item is deleted and the widget
  // only hidden, ready to be added again by a later configuration.
  while (QLayoutItem* item = row_->takeAt(0)) {
    if (item->widget()) item->widget()->hide();
    delete item;
  }
  for (Control value : configuration.controls) {
    // `at` throws for a value without a widget, so every configured control has to be registered
    // in `build`.
    QWidget* widget = controls_.at(key(value));
    row_->addWidget(widget);
    // Without favourites, their row is still added to the layout but hidden. It takes no space,
    // keeps its configured place and still counts as arranged.
    widget->setVisible(value != Control::favorites || hasFavorites);
  }
  // Cancel and finish live outside the row, so their visibility comes from separate flags and is
  // set on each call.
  controls_.at(key(Control::cancel))->setVisible(configuration.showsCancel);
  controls_.at(key(Control::finish))->setVisible(configuration.showsFinish);
  row_->setSpacing(static_cast<int>(configuration.spacing));
}

bool FormattingControls::isArranged(Control value) const {
  QWidget* widget = control(value);
  // Tests membership in the layout, not visibility, so a control that is arranged but hidden still
  // counts.
  return widget && row_->indexOf(widget) >= 0;
}

double FormattingControls::rowWidth() const {
  content_->adjustSize();
  // The layout's hint already holds the row's margins on both sides.
  return std::ceil(row_->sizeHint().width());
}

double FormattingControls::actionsWidth() const { return std::ceil(actions_->sizeHint().width()); }

void FormattingControls::place(const ToolbarGeometry& geometry) {
  scroll_->setGeometry(geometry.formattingScroll);
  content_->setGeometry(geometry.formattingContent);
  content_->setAttribute(Qt::WA_TranslucentBackground);
  actions_->setGeometry(geometry.actions);
}

void FormattingControls::scrollToEnd() {
  // The scroll bar's maximum depends on the content's size, so the content is resized before the
  // maximum is read.
  content_->adjustSize();
  scroll_->horizontalScrollBar()->setValue(scroll_->horizontalScrollBar()->maximum());
}

// ---- What the controls show

void FormattingControls::setPresets(const std::vector<TextStylePreset>& presets) {
  presets_ = presets;
  // The old value is restored at the end rather than set to false, so a nested call does not end
  // the outer call's quiet period.
  bool wasWriting = writing_;
  writing_ = true;
  preset_->clear();
  // "Custom" carries no id, which is how `presetChanged` recognises it. It also shifts the presets
  // by one: `presets_[0]` is item 1.
  preset_->addItem(QStringLiteral("Custom"));
  for (const TextStylePreset& entry : presets_) {
    preset_->addItem(QString::fromStdString(entry.name), QString::fromStdString(entry.id));
  }
  writing_ = wasWriting;
  preset_->setVisible(!presets_.empty() && isArranged(Control::textStyle));
}

void FormattingControls::show(const text::Paragraph& typing) {
  bool wasWriting = writing_;
  writing_ = true;
  // The paragraph must have at least one run; `front` on an empty vector is undefined behaviour.
  const text::CharacterStyle& style = typing.runs.front().style;
  QString family = QString::fromStdString(style.fontFamily);
  int index = font_->findText(family, Qt::MatchExactly);
  // A family that is not in the list is appended so that the pop-up can name it. It stays there,
  // and the next call with the same family finds it instead of adding a duplicate.
  if (index < 0) {
    font_->addItem(family);
    index = font_->count() - 1;
  }
  font_->setCurrentIndex(index);
  if (!size_->hasFocus()) size_->setText(pointsText(style.fontSize));
  linkButton_->setChecked(!style.link.empty());
  currentColor_ = qtColor(style.color);
  const std::pair<Control, bool> toggles[] = {
      {Control::bold, style.bold}, {Control::italic, style.italic}, {Control::underline, style.underline}};
  for (const auto& [value, on] : toggles) static_cast<QToolButton*>(controls_.at(key(value)))->setChecked(on);
  const std::pair<Control, text::ListKind> lists[] = {{Control::checklist, text::ListKind::checklist},
                                                      {Control::bulletedList, text::ListKind::bullet},
                                                      {Control::numberedList, text::ListKind::numbered}};
  for (const auto& [value, kind] : lists) {
    static_cast<QToolButton*>(controls_.at(key(value)))->setChecked(typing.style.listKind == kind);
  }
  // The item order doubles as the numeric values of `text::TextAlignment`, and `alignmentChanged`
  // casts back the same way. Reordering the items or the enum alone would apply the wrong
  // alignment.
  alignment_->setCurrentIndex(static_cast<int>(typing.style.alignment));
  auto current = currentTextStylePreset(presets_, style);
  // Adds one to skip "Custom": a match at preset 0 selects item 1, and no match selects item 0.
  preset_->setCurrentIndex(current ? static_cast<int>(*current) + 1 : 0);
  double multiple = typing.style.lineHeightMultiple;
  int spacing = static_cast<int>(std::size(kLineHeightMultiples));  // "Custom spacing"
  // Only an exact match selects a fixed item: 1.5 gives index 1, while 1.2 matches nothing and
  // leaves index 3, "Custom spacing".
  for (int i = 0; i < static_cast<int>(std::size(kLineHeightMultiples)); ++i) {
    if (multiple == kLineHeightMultiples[i]) spacing = i;
  }
  spacing_->setCurrentIndex(spacing);
  writing_ = wasWriting;
}

bool FormattingControls::showLook(const ToolbarLook& look, const ToolbarIconProvider& provider,
                                  const std::function<bool()>& current) {
  for (auto& [value, widget] : controls_) {
    // The cast passes over the pop-ups, the size field and the favourites row, which show no image
    // of their own. The colour well is a tool button too, but gets its swatch at the end.
    auto* button = dynamic_cast<QToolButton*>(widget);
    if (!button || button == color_) continue;
    QIcon standard = toolbarIcon(value, look.foreground);
    // A control without a built-in image is skipped before the provider is asked.
    if (standard.isNull()) continue;
    QIcon icon;
    if (provider) {
      icon = provider(value);
      // The provider is outside code that can change the toolbar while it runs, so this is checked
      // after each call and before its icon is used. Icons set earlier in the loop stay, and the
      // swatch is not redrawn.
      if (!current()) return false;
    }
    if (icon.isNull()) {
      // Rendered at three times the point size, 60 by 60 pixels for a 20-point icon, to stay sharp
      // on dense screens. The Off and On pixmaps let Qt switch colour when a button is checked.
      icon.addPixmap(standard.pixmap(QSize(kIconPoints, kIconPoints) * 3), QIcon::Normal, QIcon::Off);
      icon.addPixmap(toolbarIcon(value, look.accent).pixmap(QSize(kIconPoints, kIconPoints) * 3), QIcon::Normal,
                     QIcon::On);
    }
    button->setIcon(icon);
  }
  showSwatch(look);
  return true;
}

void FormattingControls::showSwatch(const ToolbarLook& look) {
  QPixmap swatch(QSize(22, 16) * 3);
  swatch.fill(Qt::transparent);
  QPainter painter(&swatch);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pixmap is 66 by 48 pixels, and this scale lets the drawing below use the 22 by 16 units of
  // the icon. The outline is inset by 0.5 so that its pen, one unit wide, is not cut at the edge.
  painter.scale(3, 3);
  painter.setPen(QPen(QColor(look.foreground.red(), look.foreground.green(), look.foreground.blue(), 90), 1));
  painter.setBrush(currentColor_);
  painter.drawRoundedRect(QRectF(0.5, 0.5, 21, 15), 4, 4);
  painter.end();
  // Set only after painting: a painter opened on a pixmap that already had this ratio would scale
  // by it as well, on top of the explicit 3.
  swatch.setDevicePixelRatio(3);
  color_->setIcon(QIcon(swatch));
  color_->setIconSize(QSize(22, 16));
}

// ---- What the user chose

void FormattingControls::presetChanged() {
  QString id = preset_->currentData().toString();
  if (id.isEmpty()) return;  // "Custom"
  for (const TextStylePreset& entry : presets_) {
    if (QString::fromStdString(entry.id) == id) return commands_.apply(entry.patch);
  }
}

void FormattingControls::fontChanged() {
  text::CharacterStylePatch patch;
  patch.fontFamily = font_->currentText().toStdString();
  commands_.apply(patch);
}

void FormattingControls::sizeChanged() {
  QString entered = size_->text();
  bool parsed = false;
  double value = entered.trimmed() == entered ? entered.toDouble(&parsed) : 0;  // the whole text, one number
  if (!parsed || !std::isfinite(value) || !(value >= text::kMinFontSize && value <= text::kMaxFontSize)) {
    // Returns with the focus and the entered text untouched, so the user can correct the entry.
    commands_.fail(QStringLiteral("Text size must be between 1 and 512 points"));
    return;
  }
  text::CharacterStylePatch patch;
  patch.fontSize = value;
  // `show` does not write the size field while it has focus, so the focus is given up first. A
  // `show` caused by the command can then update the field.
  size_->clearFocus();
  commands_.apply(patch);
}

void FormattingControls::chooseColor() {
  auto* dialog = new QColorDialog(currentColor_, owner_);
  // The dialog deletes itself on closing, since no pointer to it is kept.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QColorDialog::ShowAlphaChannel);
  dialog->setOption(QColorDialog::DontUseNativeDialog);
  dialog->setObjectName(QStringLiteral("TextColorDialog"));
  // The well is the context: a choice made after the toolbar went is dropped with it.
  QObject::connect(dialog, &QColorDialog::colorSelected, color_, [this](const QColor& color) { colorChanged(color); });
  dialog->open();  // never exec(): the editor's event loop goes on
}

void FormattingControls::colorChanged(const QColor& chosen) {
  // Converts a colour chosen in another model, such as HSV, to RGB before its components are read.
  QColor color = chosen.toRgb();
  if (!color.isValid()) return;
  text::CharacterStylePatch patch;
  patch.color = text::Color{color.redF(), color.greenF(), color.blueF(), color.alphaF()};
  commands_.apply(patch);
}

void FormattingControls::toggleChanged(Control value) {
  // The click has already flipped the button, so this is the state the user wants. The cast relies
  // on the caller passing a control that `iconButton` made.
  bool on = static_cast<QToolButton*>(controls_.at(key(value)))->isChecked();
  text::CharacterStylePatch patch;
  // Only the clicked trait is set in the patch; the other fields keep their defaults.
  if (value == Control::bold) patch.bold = on;
  if (value == Control::italic) patch.italic = on;
  if (value == Control::underline) patch.underline = on;
  commands_.apply(patch);
}

void FormattingControls::alignmentChanged() {
  text::ParagraphStylePatch patch;
  patch.alignment = static_cast<text::TextAlignment>(alignment_->currentIndex());
  commands_.applyParagraph(patch);
}

void FormattingControls::spacingChanged() {
  int index = spacing_->currentIndex();
  // "Custom spacing" has no multiple to apply, so the pop-up is put back to the real style. With a
  // multiple of 1.5, choosing item 3 ends with item 1 shown again.
  if (index < 0 || index >= static_cast<int>(std::size(kLineHeightMultiples))) return commands_.refresh();
  text::ParagraphStylePatch patch;
  patch.lineHeightMultiple = kLineHeightMultiples[index];
  commands_.applyParagraph(patch);
}

}  // namespace tolvo_pdf::macos
