#include "platform/richtext/toolbar/TolvoPDFRichTextOverlay.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>

#include <array>
#include <cmath>
#include <cstdio>

#include "core/base/Error.h"
#include "core/base/Utf8.h"
#include "core/text/TextFavorites.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"
#include "platform/richtext/toolbar/ToolbarIcons.h"

namespace tolvo_pdf::macos {
namespace {

using Control = text::TextToolbarControl;

constexpr int kButtonSide = 28;
constexpr int kIconPoints = 20;
constexpr double kRowMargin = 8;
constexpr double kMinFontSize = 1;
constexpr double kMaxFontSize = 512;
constexpr double kFavoriteFontSize = 17;
constexpr double kRightAngleTolerance = 1e-7;
const QString kRemoveFavorite = QStringLiteral("Remove favorite");

int key(Control control) { return static_cast<int>(control); }

QColor qtColor(const text::Color& color) {
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

QString rgba(const QColor& color, double alpha) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(QString::number(alpha, 'f', 3));
}

QString number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);  // the locale-independent %g of the C library's "C" numbers
  return QString::fromLatin1(buffer).replace(u',', u'.');
}

/// The bar: a rounded, bordered background behind the controls.
class ToolbarBar : public QFrame {
 public:
  using QFrame::QFrame;
  QColor background = QColor::fromRgbF(0.97f, 0.97f, 0.97f);
  QColor border = QColor(0, 0, 0, 56);
  double radius = 12;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  }
};

/// A favourite button as assistive technology sees it: a toggle that also offers "Remove favorite".
class FavoriteAccessible : public QAccessibleWidget {
 public:
  explicit FavoriteAccessible(QWidget* button) : QAccessibleWidget(button, QAccessible::CheckBox) {}
  QStringList actionNames() const override { return {pressAction(), kRemoveFavorite}; }
  void doAction(const QString& name) override {
    auto* button = static_cast<QToolButton*>(widget());
    if (name == pressAction()) {
      button->click();
    } else if (name == kRemoveFavorite && !button->actions().isEmpty()) {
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
  if (className != QLatin1String("QToolButton") || !object) return nullptr;
  if (auto* button = dynamic_cast<TolvoPDFFavoriteButton*>(object)) return new FavoriteAccessible(button);
  return nullptr;
}

std::optional<std::string> utf8Of(const QString& text) {
  return utf8::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

}  // namespace

void TolvoPDFFavoriteButton::contextMenuEvent(QContextMenuEvent* event) {
  if (!actions().isEmpty()) {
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

TolvoPDFRichTextOverlay::TolvoPDFRichTextOverlay(const text::RichText& text, QWidget* parent)
    : TolvoPDFRichTextOverlay(std::make_shared<TolvoPDFRichTextEditor>(text), true, parent) {}

TolvoPDFRichTextOverlay::TolvoPDFRichTextOverlay(std::shared_ptr<TolvoPDFRichTextEditor> editor, bool includesTextFrame,
                                                 QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)), includesTextFrame_(includesTextFrame) {
  require(editor_ != nullptr, "Text toolbar requires an editor");
  require(!(includesTextFrame_ && editor_->isPageFlow()), "Page flow editors require host page placement");
  static const bool installed = [] {
    QAccessible::installFactory(favoriteFactory);
    return true;
  }();
  (void)installed;
  editor_->setHostPlacesView(true);
  editor_->view()->setParent(this);
  editor_->view()->setGeometry(rect());
  editor_->view()->show();
  build();
  connectEditor();
  setTextStylePresets(defaultTextStylePresets());
  setTextFavorites({});
  setToolbarConfiguration(text::TextToolbarConfiguration());
  refresh();
}

TolvoPDFRichTextOverlay::~TolvoPDFRichTextOverlay() {
  closeLinkPopover();
  editor_->onChange = nullptr;
  editor_->onSelectionChange = nullptr;
  editor_->onError = nullptr;
  editor_->onCommit = nullptr;
  editor_->onCancel = nullptr;
  // The editor may outlive the overlay (a host keeps it): take its view back out of this widget.
  if (QWidget* view = editor_->view()) view->setParent(nullptr);
}

// ---- Building

QToolButton* TolvoPDFRichTextOverlay::iconButton(int control, const QString& label, std::function<void()> action,
                                                 bool toggle) {
  auto* button = new QToolButton(formattingContent_);
  button->setToolTip(label);
  button->setAccessibleName(label);
  button->setCheckable(toggle);
  button->setFixedSize(kButtonSide, kButtonSide);
  button->setIconSize(QSize(kIconPoints, kIconPoints));
  button->setAutoRaise(true);
  QObject::connect(button, &QToolButton::clicked, this, [this, action = std::move(action)] {
    if (!refreshing_) action();
  });
  controls_[control] = button;
  return button;
}

void TolvoPDFRichTextOverlay::build() {
  setAttribute(Qt::WA_NoSystemBackground);
  auto* bar = new ToolbarBar(this);
  toolbar_ = bar;
  toolbarScroll_ = new QScrollArea(toolbar_);
  toolbarScroll_->setFrameShape(QFrame::NoFrame);
  toolbarScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The row scrolls sideways (wheel or trackpad) without a scroll bar across the bar.
  toolbarScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  toolbarScroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  toolbarScroll_->setWidgetResizable(false);
  toolbarScroll_->viewport()->setAutoFillBackground(false);
  formattingContent_ = new QWidget();
  formattingContent_->setAutoFillBackground(false);
  formattingRow_ = new QHBoxLayout(formattingContent_);
  formattingRow_->setContentsMargins(static_cast<int>(kRowMargin), 0, static_cast<int>(kRowMargin), 0);
  formattingRow_->setAlignment(Qt::AlignVCenter);
  toolbarScroll_->setWidget(formattingContent_);

  preset_ = new QComboBox(formattingContent_);
  preset_->setAccessibleName(QStringLiteral("Text style"));
  preset_->setToolTip(QStringLiteral("Text style"));
  preset_->setFixedWidth(92);
  QObject::connect(preset_, &QComboBox::activated, this, [this] { presetChanged(); });
  controls_[key(Control::textStyle)] = preset_;

  font_ = new QComboBox(formattingContent_);
  font_->addItems(fonts::familyNames());
  font_->setAccessibleName(QStringLiteral("Text font"));
  font_->setToolTip(QStringLiteral("Text font"));
  font_->setFixedWidth(120);
  QObject::connect(font_, &QComboBox::activated, this, [this] { fontChanged(); });
  controls_[key(Control::font)] = font_;

  iconButton(key(Control::decreaseSize), QStringLiteral("Decrease font size"), [this] { stepSize(-1); });
  size_ = new QLineEdit(QStringLiteral("18"), formattingContent_);
  size_->setAccessibleName(QStringLiteral("Text size in points"));
  size_->setToolTip(QStringLiteral("Text size in points"));
  size_->setFixedWidth(40);
  size_->setAlignment(Qt::AlignCenter);
  QObject::connect(size_, &QLineEdit::returnPressed, this, [this] { sizeChanged(); });
  controls_[key(Control::size)] = size_;
  iconButton(key(Control::increaseSize), QStringLiteral("Increase font size"), [this] { stepSize(+1); });

  color_ = new QToolButton(formattingContent_);
  color_->setAccessibleName(QStringLiteral("Text color"));
  color_->setToolTip(QStringLiteral("Text color"));
  color_->setFixedSize(30, 26);
  color_->setAutoRaise(true);
  QObject::connect(color_, &QToolButton::clicked, this, [this] { chooseColor(); });
  controls_[key(Control::color)] = color_;

  iconButton(
      key(Control::bold), QStringLiteral("Bold"),
      [this] { toggleChanged(Control::bold, controls_[6]->property("checked").toBool()); }, true);
  iconButton(
      key(Control::italic), QStringLiteral("Italic"),
      [this] { toggleChanged(Control::italic, controls_[7]->property("checked").toBool()); }, true);
  iconButton(
      key(Control::underline), QStringLiteral("Underline"),
      [this] { toggleChanged(Control::underline, controls_[8]->property("checked").toBool()); }, true);
  iconButton(
      key(Control::checklist), QStringLiteral("Checklist"), [this] { listChanged(text::ListKind::checklist); }, true);
  iconButton(
      key(Control::bulletedList), QStringLiteral("Bulleted list"), [this] { listChanged(text::ListKind::bullet); },
      true);
  iconButton(
      key(Control::numberedList), QStringLiteral("Numbered list"), [this] { listChanged(text::ListKind::numbered); },
      true);
  iconButton(key(Control::increaseIndent), QStringLiteral("Increase paragraph indent"), [this] { changeIndent(+1); });
  iconButton(key(Control::decreaseIndent), QStringLiteral("Decrease paragraph indent"), [this] { changeIndent(-1); });

  spacing_ = new QComboBox(formattingContent_);
  spacing_->addItems({QStringLiteral("1.0\u00d7"), QStringLiteral("1.5\u00d7"), QStringLiteral("2.0\u00d7"),
                      QStringLiteral("Custom spacing")});
  spacing_->setAccessibleName(QStringLiteral("Line spacing"));
  spacing_->setToolTip(QStringLiteral("Line spacing"));
  spacing_->setFixedWidth(64);
  QObject::connect(spacing_, &QComboBox::activated, this, [this] { spacingChanged(); });
  controls_[key(Control::lineSpacing)] = spacing_;

  alignment_ = new QComboBox(formattingContent_);
  alignment_->addItems({QStringLiteral("Natural"), QStringLiteral("Left"), QStringLiteral("Center"),
                        QStringLiteral("Right"), QStringLiteral("Justified")});
  alignment_->setAccessibleName(QStringLiteral("Text alignment"));
  alignment_->setToolTip(QStringLiteral("Text alignment"));
  alignment_->setFixedWidth(80);
  QObject::connect(alignment_, &QComboBox::activated, this, [this] { alignmentChanged(); });
  controls_[key(Control::alignment)] = alignment_;

  addFavorite_ = iconButton(key(Control::addFavorite), QStringLiteral("Add favorite font"), [this] { addFavorite(); });
  favoritesRow_ = new QWidget(formattingContent_);
  auto* favorites = new QHBoxLayout(favoritesRow_);
  favorites->setContentsMargins(0, 0, 0, 0);
  favorites->setSpacing(4);
  controls_[key(Control::favorites)] = favoritesRow_;
  linkButton_ = iconButton(
      key(Control::link), QStringLiteral("Edit text link"), [this] { editLink(); }, true);

  toolbarActions_ = new QWidget(toolbar_);
  auto* actions = new QHBoxLayout(toolbarActions_);
  actions->setContentsMargins(0, 0, 0, 0);
  actions->setSpacing(6);
  QToolButton* cancel = iconButton(key(Control::cancel), QStringLiteral("Cancel text editing"), [this] {
    if (cancelled) cancelled();
  });
  QToolButton* finish = iconButton(key(Control::finish), QStringLiteral("Finish text editing"), [this] {
    if (accepted) accepted();
  });
  cancel->setParent(toolbarActions_);
  finish->setParent(toolbarActions_);
  actions->addWidget(cancel);
  actions->addWidget(finish);
  for (auto& [value, widget] : controls_) widget->hide();
}

void TolvoPDFRichTextOverlay::connectEditor() {
  QPointer<TolvoPDFRichTextOverlay> self(this);
  auto refreshed = [self] {
    if (!self) return;
    self->refresh();
    self->update();
    if (self->changed) self->changed();
  };
  editor_->onSelectionChange = refreshed;
  editor_->onChange = refreshed;
  editor_->onError = [self](const QString& message) {
    if (self && self->failed) self->failed(message);
  };
  editor_->onCommit = [self] {
    if (self && self->accepted) self->accepted();
  };
  editor_->onCancel = [self] {
    if (self && self->cancelled) self->cancelled();
  };
}

QWidget* TolvoPDFRichTextOverlay::control(text::TextToolbarControl value) const {
  auto found = controls_.find(key(value));
  return found == controls_.end() ? nullptr : found->second;
}

// ---- Configuration

void TolvoPDFRichTextOverlay::setToolbarConfiguration(text::TextToolbarConfiguration configuration) {
  text::validateTextToolbarConfiguration(configuration);
  configuration_ = std::move(configuration);
  while (QLayoutItem* item = formattingRow_->takeAt(0)) {
    if (item->widget()) item->widget()->hide();
    delete item;
  }
  for (Control value : configuration_.controls) {
    QWidget* widget = controls_.at(key(value));
    formattingRow_->addWidget(widget);
    widget->setVisible(value != Control::favorites || !favorites_.empty());
  }
  controls_.at(key(Control::cancel))->setVisible(configuration_.showsCancel);
  controls_.at(key(Control::finish))->setVisible(configuration_.showsFinish);
  formattingRow_->setSpacing(static_cast<int>(configuration_.spacing));
  updateToolbarAppearance();
  if (toolbarVisibleRect_.width() > 0) placeToolbarInVisibleRect(toolbarVisibleRect_);
}

void TolvoPDFRichTextOverlay::setToolbarIconProvider(IconProvider provider) {
  iconProvider_ = std::move(provider);
  ++iconProviderGeneration_;
  updateToolbarAppearance();
}

void TolvoPDFRichTextOverlay::setShowsToolbar(bool shows) {
  showsToolbar_ = shows;
  toolbar_->setVisible(shows && toolbarVisibleRect_.width() > 0);
}

void TolvoPDFRichTextOverlay::updateToolbarAppearance() {
  if (!toolbar_) return;
  bool dark = configuration_.theme == text::TextToolbarTheme::dark ||
              (configuration_.theme == text::TextToolbarTheme::inherited &&
               palette().color(QPalette::Window).lightnessF() < 0.5);
  QColor foreground = configuration_.foreground ? qtColor(*configuration_.foreground)
                      : dark                    ? QColor::fromRgbF(0.92f, 0.92f, 0.93f)
                                                : QColor::fromRgbF(0.11f, 0.11f, 0.12f);
  QColor accent = configuration_.accent ? qtColor(*configuration_.accent) : QColor(0, 122, 255);
  float level = dark ? 0.065f : 0.97f;
  QColor background =
      configuration_.background ? qtColor(*configuration_.background) : QColor::fromRgbF(level, level, level);
  // Re-styling re-polishes every control: only a change of the colours or of the images does it.
  QString look = foreground.name(QColor::HexArgb) + accent.name(QColor::HexArgb) + background.name(QColor::HexArgb) +
                 QString::number(configuration_.cornerRadius) + QString::number(iconProviderGeneration_) +
                 currentColor_.name(QColor::HexArgb);
  if (look == appliedLook_) return;
  appliedLook_ = look;
  auto* bar = static_cast<ToolbarBar*>(toolbar_);
  bar->background = background;
  bar->border = QColor(foreground.red(), foreground.green(), foreground.blue(), 56);
  bar->radius = configuration_.cornerRadius;
  QPalette colors = toolbar_->palette();
  colors.setColor(QPalette::WindowText, foreground);
  colors.setColor(QPalette::ButtonText, foreground);
  colors.setColor(QPalette::Text, foreground);
  toolbar_->setPalette(colors);
  toolbar_->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"
                     "QToolButton { border: none; border-radius: 6px; background: transparent; color: %1; }"
                     "QToolButton:checked { background: %2; }"
                     "QLineEdit { color: %1; background: %3; border: none; border-radius: 5px; }"
                     "QComboBox { color: %1; }")
          .arg(foreground.name(), rgba(accent, 0.18), rgba(foreground, 0.08)));
  std::uint64_t generation = iconProviderGeneration_;
  for (auto& [value, widget] : controls_) {
    auto* button = dynamic_cast<QToolButton*>(widget);
    if (!button || button == color_) continue;
    QIcon standard = toolbarIcon(value, foreground);
    if (standard.isNull()) continue;
    QIcon icon;
    if (iconProvider_) {
      icon = iconProvider_(value);
      if (generation != iconProviderGeneration_) return;  // the provider installed a newer one meanwhile
    }
    if (icon.isNull()) {
      icon.addPixmap(standard.pixmap(QSize(kIconPoints, kIconPoints) * 3), QIcon::Normal, QIcon::Off);
      icon.addPixmap(toolbarIcon(value, accent).pixmap(QSize(kIconPoints, kIconPoints) * 3), QIcon::Normal, QIcon::On);
    }
    button->setIcon(icon);
  }
  // The colour well shows the current colour as a swatch.
  QPixmap swatch(QSize(22, 16) * 3);
  swatch.fill(Qt::transparent);
  QPainter painter(&swatch);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(3, 3);
  painter.setPen(QPen(QColor(foreground.red(), foreground.green(), foreground.blue(), 90), 1));
  painter.setBrush(currentColor_);
  painter.drawRoundedRect(QRectF(0.5, 0.5, 21, 15), 4, 4);
  painter.end();
  swatch.setDevicePixelRatio(3);
  color_->setIcon(QIcon(swatch));
  color_->setIconSize(QSize(22, 16));
  toolbar_->update();
}

void TolvoPDFRichTextOverlay::setTextStylePresets(const std::vector<TextStylePreset>& presets) {
  validateTextStylePresets(presets);
  presets_ = presets;
  bool wasRefreshing = refreshing_;
  refreshing_ = true;
  preset_->clear();
  preset_->addItem(QStringLiteral("Custom"));
  for (const TextStylePreset& entry : presets_) {
    preset_->addItem(QString::fromStdString(entry.name), QString::fromStdString(entry.id));
  }
  refreshing_ = wasRefreshing;
  preset_->setVisible(!presets_.empty() && formattingRow_->indexOf(preset_) >= 0);
  refresh();
}

// ---- Refresh

text::RichText TolvoPDFRichTextOverlay::typingModel() const { return editor_->typingModel(); }

void TolvoPDFRichTextOverlay::refresh() {
  if (refreshing_ || editor_->hasMarkedText()) return;
  refreshing_ = true;
  try {
    text::RichText model = typingModel();
    const text::Paragraph& paragraph = model.paragraphs().front();
    const text::CharacterStyle& style = paragraph.runs.front().style;
    QString family = QString::fromStdString(style.fontFamily);
    int index = font_->findText(family, Qt::MatchExactly);
    if (index < 0) {
      font_->addItem(family);
      index = font_->count() - 1;
    }
    font_->setCurrentIndex(index);
    if (!size_->hasFocus()) size_->setText(number(style.fontSize));
    linkButton_->setChecked(!style.link.empty());
    currentColor_ = qtColor(style.color);
    static_cast<QToolButton*>(controls_.at(key(Control::bold)))->setChecked(style.bold);
    static_cast<QToolButton*>(controls_.at(key(Control::italic)))->setChecked(style.italic);
    static_cast<QToolButton*>(controls_.at(key(Control::underline)))->setChecked(style.underline);
    const std::pair<Control, text::ListKind> lists[] = {{Control::checklist, text::ListKind::checklist},
                                                        {Control::bulletedList, text::ListKind::bullet},
                                                        {Control::numberedList, text::ListKind::numbered}};
    for (const auto& [value, kind] : lists) {
      static_cast<QToolButton*>(controls_.at(key(value)))->setChecked(paragraph.style.listKind == kind);
    }
    alignment_->setCurrentIndex(static_cast<int>(paragraph.style.alignment));
    auto current = currentTextStylePreset(presets_, style);
    preset_->setCurrentIndex(current ? static_cast<int>(*current) + 1 : 0);
    double multiple = paragraph.style.lineHeightMultiple;
    spacing_->setCurrentIndex(multiple == 1.0 ? 0 : multiple == 1.5 ? 1 : multiple == 2.0 ? 2 : 3);
    text::CharacterStyle favorite = text::fontFavorite(style);
    auto* row = favoritesRow_->layout();
    for (int i = 0; i < row->count(); ++i) {
      auto* button = static_cast<QToolButton*>(row->itemAt(i)->widget());
      int tag = button->property("favoriteIndex").toInt();
      button->setChecked(tag >= 0 && tag < static_cast<int>(favorites_.size()) &&
                         favorites_[static_cast<std::size_t>(tag)] == favorite);
    }
  } catch (const std::exception& failure) {
    report(failure);
  }
  refreshing_ = false;
  updateToolbarAppearance();
}

// ---- Actions

void TolvoPDFRichTextOverlay::report(const std::exception& failure) const {
  if (failed) failed(QString::fromUtf8(failure.what()));
}

template <typename Action>
void TolvoPDFRichTextOverlay::attempt(Action&& action) {
  try {
    action();
  } catch (const std::exception& failure) {
    report(failure);
  }
}

void TolvoPDFRichTextOverlay::afterCommand() {
  if (TextSurface* surface = editor_->view()) surface->makeFirstResponder(editor_->textView());
  refresh();
}

void TolvoPDFRichTextOverlay::apply(const text::CharacterStylePatch& patch) {
  if (refreshing_) return;
  attempt([&] { editor_->applyCharacterStyle(patch); });
  afterCommand();
}

void TolvoPDFRichTextOverlay::applyParagraph(const text::ParagraphStylePatch& patch) {
  attempt([&] { editor_->applyParagraphStyle(patch); });
  afterCommand();
}

void TolvoPDFRichTextOverlay::fontChanged() {
  text::CharacterStylePatch patch;
  patch.fontFamily = font_->currentText().toStdString();
  apply(patch);
}

void TolvoPDFRichTextOverlay::sizeChanged() {
  QString entered = size_->text();
  bool parsed = false;
  double value = entered.trimmed() == entered ? entered.toDouble(&parsed) : 0;  // the whole text, one number
  if (!parsed || !std::isfinite(value) || !(value >= kMinFontSize && value <= kMaxFontSize)) {
    if (failed) failed(QStringLiteral("Text size must be between 1 and 512 points"));
    return;
  }
  text::CharacterStylePatch patch;
  patch.fontSize = value;
  size_->clearFocus();
  apply(patch);
}

void TolvoPDFRichTextOverlay::stepSize(double delta) {
  try {
    double size = typingModel().paragraphs().front().runs.front().style.fontSize;
    text::CharacterStylePatch patch;
    patch.fontSize = std::clamp(size + delta, kMinFontSize, kMaxFontSize);
    apply(patch);
  } catch (const std::exception& failure) {
    report(failure);
  }
}

void TolvoPDFRichTextOverlay::chooseColor() {
  auto* dialog = new QColorDialog(currentColor_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QColorDialog::ShowAlphaChannel);
  dialog->setOption(QColorDialog::DontUseNativeDialog);
  dialog->setObjectName(QStringLiteral("TextColorDialog"));
  QPointer<TolvoPDFRichTextOverlay> self(this);
  QObject::connect(dialog, &QColorDialog::colorSelected, this, [self](const QColor& color) {
    if (self) self->colorChanged(color);
  });
  dialog->open();  // never exec(): the editor's event loop goes on
}

void TolvoPDFRichTextOverlay::colorChanged(const QColor& chosen) {
  QColor color = chosen.toRgb();
  if (!color.isValid()) return;
  text::CharacterStylePatch patch;
  patch.color = text::Color{color.redF(), color.greenF(), color.blueF(), color.alphaF()};
  apply(patch);
}

void TolvoPDFRichTextOverlay::toggleChanged(text::TextToolbarControl control, bool on) {
  text::CharacterStylePatch patch;
  if (control == Control::bold) patch.bold = on;
  if (control == Control::italic) patch.italic = on;
  if (control == Control::underline) patch.underline = on;
  apply(patch);
}

void TolvoPDFRichTextOverlay::presetChanged() {
  QString id = preset_->currentData().toString();
  if (id.isEmpty()) return;  // "Custom"
  for (const TextStylePreset& entry : presets_) {
    if (QString::fromStdString(entry.id) == id) return apply(entry.patch);
  }
}

void TolvoPDFRichTextOverlay::alignmentChanged() {
  text::ParagraphStylePatch patch;
  patch.alignment = static_cast<text::TextAlignment>(alignment_->currentIndex());
  attempt([&] { editor_->applyParagraphStyle(patch); });
  afterCommand();
}

void TolvoPDFRichTextOverlay::spacingChanged() {
  static const double kMultiples[] = {1.0, 1.5, 2.0};
  int index = spacing_->currentIndex();
  if (index < 0 || index > 2) return refresh();
  text::ParagraphStylePatch patch;
  patch.lineHeightMultiple = kMultiples[index];
  applyParagraph(patch);
}

void TolvoPDFRichTextOverlay::listChanged(text::ListKind kind) {
  attempt([&] {
    text::ListKind current = typingModel().paragraphs().front().style.listKind;
    editor_->setListKind(static_cast<std::int32_t>(current == kind ? text::ListKind::none : kind));
  });
  afterCommand();
}

void TolvoPDFRichTextOverlay::changeIndent(int direction) {
  attempt([&] { editor_->changeIndent(direction); });
  afterCommand();
}

// ---- Favourites

void TolvoPDFRichTextOverlay::setTextFavorites(const std::vector<text::CharacterStyle>& favorites) {
  text::validateTextFavorites(favorites);
  favorites_ = favorites;
  ++favoritesRevision_;
  rebuildFavoriteButtons();
  refresh();
  if (toolbarVisibleRect_.width() > 0) placeToolbarInVisibleRect(toolbarVisibleRect_);
}

void TolvoPDFRichTextOverlay::rebuildFavoriteButtons() {
  auto* row = static_cast<QHBoxLayout*>(favoritesRow_->layout());
  // The old buttons go later: "Remove favorite" rebuilds the row from inside its own button's action.
  while (QLayoutItem* item = row->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      old->hide();
      old->deleteLater();
    }
    delete item;
  }
  for (std::size_t i = 0; i < favorites_.size(); ++i) {
    const text::CharacterStyle& favorite = favorites_[i];
    auto* button = new TolvoPDFFavoriteButton(favoritesRow_);
    button->setText(QStringLiteral("Aa"));
    text::CharacterStyle shown = favorite;
    shown.fontSize = kFavoriteFontSize;
    shown.color = text::Color{};
    std::vector<text::Paragraph> sample;
    sample.emplace_back(text::ParagraphStyle(), std::vector<text::Run>{{"Aa", shown}});
    NativeRichText native = attributedRichText(text::RichText::fromParagraphs(std::move(sample)));
    QFont font = native.trailing->font->layoutFont();
    font.setPixelSize(static_cast<int>(kFavoriteFontSize));
    button->setFont(font);
    button->setCheckable(true);
    button->setFixedSize(36, kButtonSide);
    button->setProperty("favoriteIndex", static_cast<int>(i));
    QString label = QStringLiteral("Favorite Font %1").arg(i + 1);
    button->setAccessibleName(label);
    button->setToolTip(QStringLiteral("%1 \u00b7 %2 pt%3%4%5 \u00b7 Right-click to remove")
                           .arg(QString::fromStdString(favorite.fontFamily), number(favorite.fontSize),
                                favorite.bold ? QStringLiteral(" \u00b7 Bold") : QString(),
                                favorite.italic ? QStringLiteral(" \u00b7 Italic") : QString(),
                                favorite.underline ? QStringLiteral(" \u00b7 Underline") : QString()));
    int index = static_cast<int>(i);
    QObject::connect(button, &QToolButton::clicked, this, [this, index] { applyFavorite(index); });
    auto* remove = new QAction(kRemoveFavorite, button);
    std::uint64_t revision = favoritesRevision_;
    QPointer<TolvoPDFRichTextOverlay> self(this);
    QObject::connect(remove, &QAction::triggered, button, [self, index, revision] {
      if (self) self->removeFavorite(index, revision);
    });
    button->addAction(remove);
    row->addWidget(button);
  }
  favoritesRow_->setVisible(!favorites_.empty() && formattingRow_->indexOf(favoritesRow_) >= 0);
  addFavorite_->setEnabled(favorites_.size() < text::kMaxTextFavorites);
}

void TolvoPDFRichTextOverlay::addFavorite() {
  attempt([&] {
    require(!editor_->hasMarkedText(), "Finish composing text before saving a favorite");
    std::vector<text::CharacterStyle> updated = favorites_;
    updated.push_back(text::fontFavorite(typingModel().paragraphs().front().runs.front().style));
    setTextFavorites(updated);
    formattingContent_->adjustSize();
    toolbarScroll_->horizontalScrollBar()->setValue(toolbarScroll_->horizontalScrollBar()->maximum());
    if (textFavoritesChanged) textFavoritesChanged(favorites_);
    if (TextSurface* surface = editor_->view()) surface->makeFirstResponder(editor_->textView());
  });
}

void TolvoPDFRichTextOverlay::applyFavorite(int index) {
  if (index < 0 || index >= static_cast<int>(favorites_.size())) return;
  apply(text::favoriteStylePatch(favorites_[static_cast<std::size_t>(index)]));
}

void TolvoPDFRichTextOverlay::removeFavorite(int index, std::uint64_t revision) {
  if (index < 0 || index >= static_cast<int>(favorites_.size()) || revision != favoritesRevision_) return;
  attempt([&] {
    std::vector<text::CharacterStyle> updated = favorites_;
    updated.erase(updated.begin() + index);
    setTextFavorites(updated);
    if (textFavoritesChanged) textFavoritesChanged(favorites_);
    if (TextSurface* surface = editor_->view()) surface->makeFirstResponder(editor_->textView());
  });
}

// ---- Link popover

void TolvoPDFRichTextOverlay::closeLinkPopover() {
  if (linkPopover_) {
    linkPopover_->close();
    delete linkPopover_.data();
  }
}

void TolvoPDFRichTextOverlay::editLink() {
  attempt([&] {
    auto target = editor_->linkTarget();
    if (!target) fail("Select text or place the cursor inside a link first");
    closeLinkPopover();
    linkSelection_ = editor_->logicalSelection();
    linkRevision_ = editor_->contentRevision();
    bool mixed = !target->link.has_value();
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setObjectName(QStringLiteral("TextLinkPopover"));
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setFixedSize(340, 166);
    // The layout's frames are given with y upwards from the bottom of the popover.
    auto place = [](QWidget* widget, int x, int y, int width, int height) {
      widget->setGeometry(x, 166 - y - height, width, height);
    };
    auto* title = new QLabel(mixed ? QStringLiteral("Replace mixed links") : QStringLiteral("Text link"), popover);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(14 * 0.75);
    title->setFont(bold);
    place(title, 16, 132, 308, 22);
    auto* address = new QLineEdit(popover);
    address->setText(target->link ? QString::fromStdString(*target->link) : QString());
    address->setPlaceholderText(QStringLiteral("https://example.com"));
    address->setAccessibleName(QStringLiteral("Link address"));
    place(address, 16, 97, 308, 26);
    QObject::connect(address, &QLineEdit::returnPressed, this, [this] { applyLink(); });
    auto* error = new QLabel(popover);
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48);"));
    QFont small = error->font();
    small.setPointSizeF(11 * 0.75);
    error->setFont(small);
    place(error, 16, 47, 308, 43);
    auto button = [&](const QString& caption, const QString& label, void (TolvoPDFRichTextOverlay::*action)()) {
      auto* push = new QPushButton(caption, popover);
      push->setAccessibleName(label);
      push->setToolTip(label);
      QObject::connect(push, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
      return push;
    };
    QPushButton* open =
        button(QStringLiteral("Open Link"), QStringLiteral("Open text link"), &TolvoPDFRichTextOverlay::openLink);
    place(open, 16, 12, 120, 28);
    open->setEnabled(static_cast<bool>(openTextLink));
    QPushButton* remove =
        button(QStringLiteral("Remove"), QStringLiteral("Remove text link"), &TolvoPDFRichTextOverlay::removeLink);
    place(remove, 150, 12, 90, 28);
    remove->setEnabled(target->containsLink);
    QPushButton* applyButton =
        button(QStringLiteral("Apply"), QStringLiteral("Apply text link"), &TolvoPDFRichTextOverlay::applyLink);
    place(applyButton, 244, 12, 80, 28);
    applyButton->setDefault(true);
    linkPopover_ = popover;
    linkURL_ = address;
    linkError_ = error;
    QPoint anchor = linkButton_->mapToGlobal(QPoint(linkButton_->width() / 2, 0));
    popover->move(anchor.x() - popover->width() / 2, anchor.y() - popover->height() - 4);
    popover->show();
    address->setFocus(Qt::PopupFocusReason);
  });
}

void TolvoPDFRichTextOverlay::validateLinkTarget() const {
  require(editor_->logicalSelection() == linkSelection_ && editor_->contentRevision() == linkRevision_,
          "Text or selection changed. Reopen the link tool.");
}

std::string TolvoPDFRichTextOverlay::validatedLinkAddress() const {
  QString trimmed = linkURL_ ? linkURL_->text().trimmed() : QString();
  auto address = utf8Of(trimmed);
  require(address.has_value(), "Link address is not valid Unicode");
  text::CharacterStylePatch patch;
  patch.link = *address;
  text::applying(text::CharacterStyle(), patch);
  require(!address->empty(), "Enter a link address, or choose Remove");
  QUrl url(trimmed, QUrl::StrictMode);
  bool complete = url.isValid() && !url.scheme().isEmpty() &&
                  (url.scheme().toLower() == QLatin1String("mailto") || !url.host().isEmpty());
  require(complete, "Enter a complete https, http or mailto address");
  return *address;
}

void TolvoPDFRichTextOverlay::applyLink() {
  if (!linkPopover_ || !linkPopover_->isVisible()) return;
  try {
    validateLinkTarget();
    editor_->applyLinkToSelection(validatedLinkAddress());
    closeLinkPopover();
    afterCommand();
  } catch (const std::exception& failure) {
    if (linkError_) linkError_->setText(QString::fromUtf8(failure.what()));
  }
}

void TolvoPDFRichTextOverlay::removeLink() {
  if (!linkPopover_ || !linkPopover_->isVisible()) return;
  try {
    validateLinkTarget();
    editor_->applyLinkToSelection("");
    closeLinkPopover();
    afterCommand();
  } catch (const std::exception& failure) {
    if (linkError_) linkError_->setText(QString::fromUtf8(failure.what()));
  }
}

void TolvoPDFRichTextOverlay::openLink() {
  if (!linkPopover_ || !linkPopover_->isVisible()) return;
  try {
    validateLinkTarget();
    std::string address = validatedLinkAddress();
    if (openTextLink) openTextLink(QString::fromStdString(address));
  } catch (const std::exception& failure) {
    if (linkError_) linkError_->setText(QString::fromUtf8(failure.what()));
  }
}

// ---- Placement

QTransform TolvoPDFRichTextOverlay::transformFromCorners(const QPointF corners[4], QSizeF content,
                                                         const char* message) const {
  QPointF u = corners[1] - corners[0];
  QPointF v = corners[3] - corners[0];
  double w = std::hypot(u.x(), u.y());
  double h = std::hypot(v.x(), v.y());
  double cross = u.x() * v.y() - v.x() * u.y();
  double dot = u.x() * v.x() + u.y() * v.y();
  bool valid = std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && std::isfinite(content.width()) &&
               std::isfinite(content.height()) && content.width() > 0 && content.height() > 0 && cross > 0 &&
               std::abs(dot) <= w * h * kRightAngleTolerance;
  require(valid, message);
  // Container points (0..content) go onto the rectangle that the corners span.
  return QTransform(u.x() / content.width(), u.y() / content.width(), v.x() / content.height(),
                    v.y() / content.height(), corners[0].x(), corners[0].y());
}

void TolvoPDFRichTextOverlay::placeAtCorners(const QPointF corners[4], QSizeF physicalSize, const QRectF& visibleRect) {
  require(includesTextFrame_, "This toolbar does not own a text frame");
  QTransform transform = transformFromCorners(corners, physicalSize, "This text frame cannot be edited in place yet");
  editor_->setBoxWidth(physicalSize.width());
  editor_->textView()->setTransform(transform);
  boxCorners_ = std::array<QPointF, 4>{corners[0], corners[1], corners[2], corners[3]};
  boxSize_ = physicalSize;
  placeToolbarInVisibleRect(visibleRect);
  update();
}

void TolvoPDFRichTextOverlay::placePage(std::size_t page, const QPointF corners[4]) {
  std::vector<TolvoPDFEditingTextView*> views = editor_->pageTextViews();
  require(editor_->isPageFlow() && !includesTextFrame_ && page < views.size(), "Invalid flow editor placement");
  const TextContainer& container = views[page]->layout().container(views[page]->container());
  QTransform transform =
      transformFromCorners(corners, QSizeF(container.width, container.height), "Invalid flow page transform");
  views[page]->setTransform(transform);
}

void TolvoPDFRichTextOverlay::placeToolbarInVisibleRect(const QRectF& r) {
  toolbarVisibleRect_ = r;
  formattingContent_->adjustSize();
  double rowWidth = std::ceil(formattingRow_->sizeHint().width()) + 16;
  double actionsWidth = std::ceil(toolbarActions_->sizeHint().width());
  double inset = configuration_.edgeInset;
  double height = configuration_.height;
  double y = configuration_.placement == text::TextToolbarPlacement::smallerY ? r.y() + inset
                                                                              : r.y() + r.height() - inset - height;
  double width =
      std::max(1.0, std::min({configuration_.maxWidth, r.width() - 2 * inset, rowWidth + actionsWidth + 16}));
  QRectF bar(r.x() + r.width() / 2 - width / 2, y, width, height);
  toolbar_->setGeometry(bar.toAlignedRect());
  toolbar_->setVisible(showsToolbar_);
  toolbar_->raise();
  int scrollWidth = static_cast<int>(std::max(0.0, width - actionsWidth - 16));
  toolbarScroll_->setGeometry(2, 1, std::max(0, scrollWidth - 2), static_cast<int>(height) - 2);
  formattingContent_->setGeometry(0, 0, static_cast<int>(rowWidth), static_cast<int>(height) - 2);
  formattingContent_->setAttribute(Qt::WA_TranslucentBackground);
  toolbarActions_->setGeometry(static_cast<int>(width - actionsWidth - 8), 0, static_cast<int>(actionsWidth),
                               static_cast<int>(height));
}

// ---- Widget

void TolvoPDFRichTextOverlay::paintEvent(QPaintEvent*) {
  if (!includesTextFrame_ || !boxCorners_) return;
  // The text frame: the box's outline in the accent colour, as tall as its text.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  double height = std::max(boxSize_.height(), editor_->textView()->size().height());
  QTransform transform = editor_->textView()->transform();
  QPolygonF frame = transform.map(QPolygonF(QRectF(0, 0, boxSize_.width(), height)));
  QColor accent = configuration_.accent ? qtColor(*configuration_.accent) : QColor(0, 122, 255);
  painter.setPen(QPen(accent, 1));
  painter.drawPolygon(frame);
}

void TolvoPDFRichTextOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (QWidget* view = editor_->view()) view->setGeometry(rect());
  toolbar_->raise();
}

void TolvoPDFRichTextOverlay::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) updateToolbarAppearance();
}

void TolvoPDFRichTextOverlay::hideEvent(QHideEvent* event) {
  closeLinkPopover();  // the popover goes when the overlay leaves the screen
  QWidget::hideEvent(event);
}

}  // namespace tolvo_pdf::macos
