/*
 * Keeps a list of text favourites and a row of checkable buttons in step. `install` replaces the
 * list, raises the revision and rebuilds the row; a click or a removal request just calls back to
 * the owner with an index, and the list changes when the owner installs a new one. `highlight`
 * then sets the checks from a given style, finding each button's entry through its "favoriteIndex"
 * property.
 */
#include "platform/richtext/toolbar/TextFavoritesRow.h"

#include <QAction>
#include <QHBoxLayout>

#include "core/text/TextFavorites.h"
#include "platform/richtext/convert/NativeRichText.h"
#include "platform/richtext/toolbar/TolvoPDFFavoriteButton.h"
#include "platform/richtext/toolbar/ToolbarFormat.h"

namespace tolvo_pdf::macos {
namespace {

constexpr double kFavoriteFontSize = 17;  // every button shows its favourite's family, face and weight at one size
constexpr int kButtonWidth = 36;
constexpr int kButtonHeight = 28;

/// The font of the favourite's "Aa", as the text itself would lay it out.
QFont sampleFont(const text::CharacterStyle& favorite) {
  // The sample goes through the same rich-text conversion as real text, so the button gets the
  // font that the conversion picks. Size and colour are evened out first, as the button is to show
  // the typeface alone.
  text::CharacterStyle shown = favorite;
  shown.fontSize = kFavoriteFontSize;
  shown.color = text::Color{};
  std::vector<text::Paragraph> sample;
  sample.emplace_back(text::ParagraphStyle(), std::vector<text::Run>{{"Aa", shown}});
  NativeRichText native = attributedRichText(text::RichText::fromParagraphs(std::move(sample)));
  QFont font = native.trailing->font->layoutFont();
  font.setPixelSize(static_cast<int>(kFavoriteFontSize));
  return font;
}

// The several-argument `arg` fills all places in one pass, so a family name that contains "%2" is
// not expanded again. A style that is off puts an empty string in its place.
QString favoriteToolTip(const text::CharacterStyle& favorite) {
  return QStringLiteral("%1 \u00b7 %2 pt%3%4%5 \u00b7 Right-click to remove")
      .arg(QString::fromStdString(favorite.fontFamily), pointsText(favorite.fontSize),
           favorite.bold ? QStringLiteral(" \u00b7 Bold") : QString(),
           favorite.italic ? QStringLiteral(" \u00b7 Italic") : QString(),
           favorite.underline ? QStringLiteral(" \u00b7 Underline") : QString());
}

}  // namespace

TextFavoritesRow::TextFavoritesRow(QWidget* row, QToolButton* add, Apply apply, Remove remove)
    : row_(row), add_(add), apply_(std::move(apply)), remove_(std::move(remove)) {
  installFavoriteAccessibility();
}

void TextFavoritesRow::install(const std::vector<text::CharacterStyle>& favorites, bool configured) {
  // Comes before the first change of a member or button, because it throws on a list the model
  // refuses.
  text::validateTextFavorites(favorites);
  favorites_ = favorites;
  // Raised before the buttons are built, since each removal action captures the value it finds
  // here.
  ++revision_;
  auto* layout = static_cast<QHBoxLayout*>(row_->layout());
  // The old buttons go later: "Remove favorite" rebuilds the row from inside its own button's action.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      // Hidden at once, as the deletion waits for the event loop and the old button would
      // otherwise stay in view beside the new ones.
      old->hide();
      old->deleteLater();
    }
    // `takeAt` hands the item over to the caller; deleting it does not delete the widget it held.
    delete item;
  }
  for (std::size_t i = 0; i < favorites_.size(); ++i) layout->addWidget(favoriteButton(i));
  row_->setVisible(!favorites_.empty() && configured);
  add_->setEnabled(favorites_.size() < text::kMaxTextFavorites);
}

QWidget* TextFavoritesRow::favoriteButton(std::size_t i) {
  const text::CharacterStyle& favorite = favorites_[i];
  auto* button = new TolvoPDFFavoriteButton(row_);
  button->setText(QStringLiteral("Aa"));
  button->setFont(sampleFont(favorite));
  button->setCheckable(true);
  button->setFixedSize(kButtonWidth, kButtonHeight);
  button->setProperty("favoriteIndex", static_cast<int>(i));
  button->setAccessibleName(QStringLiteral("Favorite Font %1").arg(i + 1));
  button->setToolTip(favoriteToolTip(favorite));
  int index = static_cast<int>(i);
  QObject::connect(button, &QToolButton::clicked, button, [apply = apply_, index] { apply(index); });
  auto* remove = new QAction(removeFavoriteActionName(), button);
  // The revision is fixed when the button is built: a button made at revision 5 still sends 5
  // after the list has moved on to 6, which lets the receiver drop the request.
  QObject::connect(remove, &QAction::triggered, button,
                   [remove = remove_, index, revision = revision_] { remove(index, revision); });
  button->addAction(remove);
  return button;
}

void TextFavoritesRow::highlight(const text::CharacterStyle& favorite) {
  QLayout* layout = row_->layout();
  for (int i = 0; i < layout->count(); ++i) {
    auto* button = static_cast<QToolButton*>(layout->itemAt(i)->widget());
    int tag = button->property("favoriteIndex").toInt();
    // A click flips a checkable button by itself, so the state is set outright for on and off
    // alike. `setChecked` does not emit `clicked`, so this does not ask for the favourite to be
    // applied.
    button->setChecked(holds(tag) && favorites_[static_cast<std::size_t>(tag)] == favorite);
  }
}

}  // namespace tolvo_pdf::macos
