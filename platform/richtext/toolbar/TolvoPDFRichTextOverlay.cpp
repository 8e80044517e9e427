/*
 * Lays an editor's view and a formatting toolbar over a host's content and carries commands
 * between them. Toolbar controls, favourite buttons and the link popover call back here; the
 * command goes to the editor, and `refresh` then reads the editor's typing model back into the
 * controls, so they show the editor's state rather than their own. Outcomes and failures reach the
 * host through the overlay's callbacks. A single text frame is placed with `placeAtCorners`, a
 * flow editor's pages one by one with `placePage`, and the toolbar by the visible rectangle the
 * host gives.
 */
#include "platform/richtext/toolbar/TolvoPDFRichTextOverlay.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>

#include "core/base/Error.h"
#include "core/text/TextFavorites.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"
#include "platform/richtext/toolbar/FormattingControls.h"
#include "platform/richtext/toolbar/FramePlacement.h"
#include "platform/richtext/toolbar/TextFavoritesRow.h"
#include "platform/richtext/toolbar/TextLinkPopover.h"
#include "platform/richtext/toolbar/ToolbarBar.h"
#include "platform/richtext/toolbar/ToolbarLook.h"

namespace tolvo_pdf::macos {

using Control = text::TextToolbarControl;

TolvoPDFRichTextOverlay::TolvoPDFRichTextOverlay(const text::RichText& text, QWidget* parent)
    : TolvoPDFRichTextOverlay(std::make_shared<TolvoPDFRichTextEditor>(text), true, parent) {}

TolvoPDFRichTextOverlay::TolvoPDFRichTextOverlay(std::shared_ptr<TolvoPDFRichTextEditor> editor, bool includesTextFrame,
                                                 QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)), includesTextFrame_(includesTextFrame) {
  require(editor_ != nullptr, "Text toolbar requires an editor");
  // One set of corners cannot place the several page views of a flow editor, so such an editor
  // comes without a text frame and uses `placePage`.
  require(!(includesTextFrame_ && editor_->isPageFlow()), "Page flow editors require host page placement");
  editor_->setHostPlacesView(true);
  editor_->view()->setParent(this);
  editor_->view()->setGeometry(rect());
  editor_->view()->show();
  setAttribute(Qt::WA_NoSystemBackground);
  // Has to come first: it creates the controls, the favourites row and the popover that the
  // setters below work on. The favourites are installed before the configuration, whose
  // arrangement asks whether there are any.
  buildToolbar();
  connectEditor();
  setTextStylePresets(defaultTextStylePresets());
  setTextFavorites({});
  setToolbarConfiguration(text::TextToolbarConfiguration());
  refresh();
}

TolvoPDFRichTextOverlay::~TolvoPDFRichTextOverlay() {
  link_->close();
  // These functions would otherwise stay in an editor that a host keeps, long after the overlay
  // they report to is gone.
  editor_->onChange = nullptr;
  editor_->onSelectionChange = nullptr;
  editor_->onError = nullptr;
  editor_->onCommit = nullptr;
  editor_->onCancel = nullptr;
  // The editor may outlive the overlay (a host keeps it): take its view back out of this widget.
  if (QWidget* view = editor_->view()) view->setParent(nullptr);
}

void TolvoPDFRichTextOverlay::buildToolbar() {
  auto* bar = new ToolbarBar(this);
  // The controls come before the favourites row, which fills a widget they own.
  controls_ = std::make_unique<FormattingControls>(this, bar, formattingCommands());
  toolbar_ = bar;
  QPointer<TolvoPDFRichTextOverlay> self(this);  // held weakly: the favourite buttons keep these callbacks
  favorites_ = std::make_unique<TextFavoritesRow>(
      controls_->favoritesRow(), controls_->addFavoriteButton(),
      [self](int index) {
        if (self) self->applyFavorite(index);
      },
      [self](int index, std::uint64_t revision) {
        if (self) self->removeFavorite(index, revision);
      });
  // These callbacks hold plain `this`: the overlay owns the popover object, and its destructor
  // closes the popover first.
  link_ = std::make_unique<TextLinkPopover>(
      *editor_, this,
      TextLinkPopover::Actions{
          .apply = [this] { applyLink(); }, .remove = [this] { removeLink(); }, .open = [this] { openLink(); }});
}

FormattingCommands TolvoPDFRichTextOverlay::formattingCommands() {
  FormattingCommands commands;
  commands.apply = [this](const text::CharacterStylePatch& patch) { apply(patch); };
  commands.applyParagraph = [this](const text::ParagraphStylePatch& patch) { applyParagraph(patch); };
  commands.toggleList = [this](text::ListKind kind) { toggleList(kind); };
  commands.stepSize = [this](double delta) { stepSize(delta); };
  commands.changeIndent = [this](int direction) { changeIndent(direction); };
  commands.addFavorite = [this] { addFavorite(); };
  commands.editLink = [this] { editLink(); };
  // The host's callbacks are looked up when the command runs, so they may be set, replaced or
  // cleared after construction.
  commands.cancel = [this] {
    if (cancelled) cancelled();
  };
  commands.finish = [this] {
    if (accepted) accepted();
  };
  commands.refresh = [this] { refresh(); };
  commands.fail = [this](const QString& message) {
    if (failed) failed(message);
  };
  return commands;
}

// Takes over five callbacks of the editor, replacing whatever was set in them before.
void TolvoPDFRichTextOverlay::connectEditor() {
  QPointer<TolvoPDFRichTextOverlay> self(this);
  // Serves text and selection changes alike, so `changed` also fires when just the caret moves.
  // The controls are brought up to date before the host hears of it, and the repaint is there
  // because the frame's outline follows the height of the text.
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

QWidget* TolvoPDFRichTextOverlay::control(text::TextToolbarControl value) const { return controls_->control(value); }
QWidget* TolvoPDFRichTextOverlay::toolbar() const { return toolbar_; }
QWidget* TolvoPDFRichTextOverlay::favoritesRow() const { return controls_->favoritesRow(); }
QWidget* TolvoPDFRichTextOverlay::linkPopover() const { return link_->widget(); }
QLineEdit* TolvoPDFRichTextOverlay::linkAddressField() const { return link_->addressField(); }
QLabel* TolvoPDFRichTextOverlay::linkErrorLabel() const { return link_->errorLabel(); }

// ---- Configuration

void TolvoPDFRichTextOverlay::setToolbarConfiguration(text::TextToolbarConfiguration configuration) {
  // Throws before anything is stored, so a refused configuration leaves the current one in force.
  text::validateTextToolbarConfiguration(configuration);
  configuration_ = std::move(configuration);
  controls_->arrange(configuration_, !favorites_->favorites().empty());
  updateToolbarAppearance();
  // A positive width means that the host has already placed the toolbar. A new arrangement may
  // need another width, so the bar is laid out again in the same rectangle.
  if (toolbarVisibleRect_.width() > 0) placeToolbarInVisibleRect(toolbarVisibleRect_);
}

void TolvoPDFRichTextOverlay::setToolbarIconProvider(IconProvider provider) {
  iconProvider_ = std::move(provider);
  // Stands for the provider in the look's key below: with the same colours, going from 3 to 4
  // still changes the key and forces new images.
  ++iconProviderGeneration_;
  updateToolbarAppearance();
}

void TolvoPDFRichTextOverlay::setShowsToolbar(bool shows) {
  // Kept even when the toolbar has no place yet; `placeToolbarInVisibleRect` reads it later.
  showsToolbar_ = shows;
  toolbar_->setVisible(shows && toolbarVisibleRect_.width() > 0);
}

void TolvoPDFRichTextOverlay::updateToolbarAppearance() {
  // `buildToolbar` sets the bar after the controls exist, so a call that comes earlier stops here
  // and does not reach `controls_`.
  if (!toolbar_) return;
  ToolbarLook look = toolbarLook(configuration_, palette());
  // Re-styling re-polishes every control: only a change of the colours or of the images does it.
  QString applied = look.foreground.name(QColor::HexArgb) + look.accent.name(QColor::HexArgb) +
                    look.background.name(QColor::HexArgb) + QString::number(configuration_.cornerRadius) +
                    QString::number(iconProviderGeneration_) + controls_->currentColor().name(QColor::HexArgb);
  if (applied == appliedLook_) return;
  // Stored before the styling starts: a style event or a refresh that styling sets off finds the
  // same key and returns, instead of styling again from within.
  appliedLook_ = applied;
  toolbar_->showLook(look, configuration_.cornerRadius);
  std::uint64_t generation = iconProviderGeneration_;
  // A provider may install a newer one while it is asked: that one has restyled the controls already.
  if (!controls_->showLook(look, iconProvider_, [&] { return generation == iconProviderGeneration_; })) return;
  toolbar_->update();
}

void TolvoPDFRichTextOverlay::setTextStylePresets(const std::vector<TextStylePreset>& presets) {
  validateTextStylePresets(presets);
  controls_->setPresets(presets);
  refresh();
}

const std::vector<TextStylePreset>& TolvoPDFRichTextOverlay::textStylePresets() const { return controls_->presets(); }

void TolvoPDFRichTextOverlay::refresh() {
  // While an input method is composing, the controls keep what they showed. The flag stops a
  // nested refresh and, in `apply`, ignores style changes that controls send merely because they
  // are being filled.
  if (refreshing_ || editor_->hasMarkedText()) return;
  refreshing_ = true;
  try {
    text::RichText typing = editor_->typingModel();
    // The first paragraph and its first run stand for the whole selection in the controls. The
    // reference points into `typing`, which must live as long as it is used.
    const text::Paragraph& paragraph = typing.paragraphs().front();
    controls_->show(paragraph);
    favorites_->highlight(text::fontFavorite(paragraph.runs.front().style));
  } catch (const std::exception& failure) {
    report(failure);
  }
  refreshing_ = false;
  // Comes after the controls are filled, because the key of the look includes their current
  // colour.
  updateToolbarAppearance();
}

// ---- Editor commands

void TolvoPDFRichTextOverlay::report(const std::exception& failure) const {
  // Without a `failed` callback the message is dropped.
  if (failed) failed(QString::fromUtf8(failure.what()));
}

// Turns a standard exception into a report to the host, so that it does not travel on into the Qt
// signal that started the command.
template <typename Action>
void TolvoPDFRichTextOverlay::attempt(Action&& action) {
  try {
    action();
  } catch (const std::exception& failure) {
    report(failure);
  }
}

// Gives the keyboard back to the text, so the user can go on typing after using a control. The
// refresh is needed after a failed command too: a button the user has just flipped must return to
// the editor's real state.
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

void TolvoPDFRichTextOverlay::stepSize(double delta) {
  attempt([&] {
    // The step starts from the first run and the patch carries an absolute size: 12 with a delta
    // of 1 asks for 13, whatever sizes other runs have. At a limit the clamp asks for the limit
    // itself.
    double size = editor_->typingModel().paragraphs().front().runs.front().style.fontSize;
    text::CharacterStylePatch patch;
    patch.fontSize = std::clamp(size + delta, text::kMinFontSize, text::kMaxFontSize);
    apply(patch);
  });
}

void TolvoPDFRichTextOverlay::toggleList(text::ListKind kind) {
  attempt([&] {
    text::ListKind current = editor_->typingModel().paragraphs().front().style.listKind;
    // Choosing the kind that is already set turns the list off; a different kind replaces it
    // directly.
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
  // Throws on an invalid list, and then nothing below runs.
  favorites_->install(favorites, controls_->isArranged(Control::favorites));
  // The new buttons start unchecked; this marks the one that matches the text. The row's width may
  // have changed as well, hence the placement that follows.
  refresh();
  if (toolbarVisibleRect_.width() > 0) placeToolbarInVisibleRect(toolbarVisibleRect_);
}

std::vector<text::CharacterStyle> TolvoPDFRichTextOverlay::textFavorites() const { return favorites_->favorites(); }

std::uint64_t TolvoPDFRichTextOverlay::favoritesRevision() const { return favorites_->revision(); }

void TolvoPDFRichTextOverlay::addFavorite() {
  attempt([&] {
    // Thrown inside `attempt`, so the user gets it through `failed`. The same holds for a list
    // that is already full, which `setTextFavorites` refuses.
    require(!editor_->hasMarkedText(), "Finish composing text before saving a favorite");
    std::vector<text::CharacterStyle> updated = favorites_->favorites();
    updated.push_back(text::fontFavorite(editor_->typingModel().paragraphs().front().runs.front().style));
    setTextFavorites(updated);
    controls_->scrollToEnd();
    // Sent for changes the user makes here, not from `setTextFavorites`, so a host that installs
    // its own list gets no echo of it.
    if (textFavoritesChanged) textFavoritesChanged(favorites_->favorites());
    if (TextSurface* surface = editor_->view()) surface->makeFirstResponder(editor_->textView());
  });
}

void TolvoPDFRichTextOverlay::applyFavorite(int index) {
  if (!favorites_->holds(index)) return;
  apply(text::favoriteStylePatch(favorites_->favorites()[static_cast<std::size_t>(index)]));
}

void TolvoPDFRichTextOverlay::removeFavorite(int index, std::uint64_t revision) {
  // Two requests from one list must not remove two entries: if both carry revision 4 and index 1,
  // the first removal raises the revision to 5, and the second is ignored instead of hitting the
  // entry that moved up to index 1.
  if (!favorites_->holds(index) || revision != favorites_->revision()) return;
  attempt([&] {
    std::vector<text::CharacterStyle> updated = favorites_->favorites();
    updated.erase(updated.begin() + index);
    setTextFavorites(updated);
    if (textFavoritesChanged) textFavoritesChanged(favorites_->favorites());
    if (TextSurface* surface = editor_->view()) surface->makeFirstResponder(editor_->textView());
  });
}

// ---- Link popover

void TolvoPDFRichTextOverlay::editLink() {
  // "Open Link" depends on whether the host's `openTextLink` is set at this moment. A missing link
  // target goes to `failed`, as there may be no popover to show it in.
  attempt([&] { link_->open(controls_->linkButton(), static_cast<bool>(openTextLink)); });
}

void TolvoPDFRichTextOverlay::applyLink() {
  // After a failure the popover stays open with its message, so the focus is not taken away from
  // it.
  if (link_->apply()) afterCommand();
}

void TolvoPDFRichTextOverlay::removeLink() {
  if (link_->remove()) afterCommand();
}

void TolvoPDFRichTextOverlay::openLink() { link_->openLink(openTextLink); }

// ---- Placement

void TolvoPDFRichTextOverlay::placeAtCorners(const QPointF corners[4], QSizeF physicalSize, const QRectF& visibleRect) {
  require(includesTextFrame_, "This toolbar does not own a text frame");
  // Computed before any state changes: corners that do not form a rectangle throw here and leave
  // the previous placement whole.
  QTransform transform = frameTransform(corners, physicalSize, "This text frame cannot be edited in place yet");
  editor_->setBoxWidth(physicalSize.width());
  editor_->textView()->setTransform(transform);
  // Copied, as the array belongs to the caller; having a value also tells `paintEvent` that there
  // is a frame to draw.
  boxCorners_ = std::array<QPointF, 4>{corners[0], corners[1], corners[2], corners[3]};
  boxSize_ = physicalSize;
  placeToolbarInVisibleRect(visibleRect);
  update();
}

void TolvoPDFRichTextOverlay::placePage(std::size_t page, const QPointF corners[4]) {
  std::vector<TolvoPDFEditingTextView*> views = editor_->pageTextViews();
  require(editor_->isPageFlow() && !includesTextFrame_ && page < views.size(), "Invalid flow editor placement");
  // The page's own container gives the content size, so the page is scaled to the corners without
  // the caller naming its size.
  const TextContainer& container = views[page]->layout().container(views[page]->container());
  views[page]->setTransform(
      frameTransform(corners, QSizeF(container.width, container.height), "Invalid flow page transform"));
}

void TolvoPDFRichTextOverlay::placeToolbarInVisibleRect(const QRectF& visibleRect) {
  // Remembered so that a later change of configuration or favourites can lay the bar out again
  // without the host.
  toolbarVisibleRect_ = visibleRect;
  ToolbarGeometry geometry =
      toolbarGeometry(configuration_, visibleRect, controls_->rowWidth(), controls_->actionsWidth());
  toolbar_->setGeometry(geometry.bar);
  toolbar_->setVisible(showsToolbar_);
  // The editor's view covers the whole overlay, so the bar has to be lifted above it.
  toolbar_->raise();
  controls_->place(geometry);
}

// ---- Widget

void TolvoPDFRichTextOverlay::paintEvent(QPaintEvent*) {
  if (!includesTextFrame_ || !boxCorners_) return;
  // The text frame: the box's outline in the accent colour, as tall as its text.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Text that outgrows its box stretches the outline: a box 100 high with text of 140 is drawn 140
  // high, and shorter text leaves it at 100. The text view's transform then turns and scales the
  // outline exactly as it does the text.
  double height = std::max(boxSize_.height(), editor_->textView()->size().height());
  QPolygonF frame = editor_->textView()->transform().map(QPolygonF(QRectF(0, 0, boxSize_.width(), height)));
  painter.setPen(QPen(toolbarAccent(configuration_), 1));
  painter.drawPolygon(frame);
}

void TolvoPDFRichTextOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The view always fills the overlay; the text's position inside it comes from the transform,
  // which a resize leaves alone.
  if (QWidget* view = editor_->view()) view->setGeometry(rect());
  toolbar_->raise();
}

void TolvoPDFRichTextOverlay::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The colours derive from the palette, so they are worked out anew; if they come out the same,
  // the key comparison ends the matter there.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) updateToolbarAppearance();
}

void TolvoPDFRichTextOverlay::hideEvent(QHideEvent* event) {
  link_->close();  // the popover goes when the overlay leaves the screen
  QWidget::hideEvent(event);
}

}  // namespace tolvo_pdf::macos
