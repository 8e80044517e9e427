/*
 * Drives the rich text overlay through its real widgets with synthetic clicks and keys, then
 * checks the editor's snapshot, the reported messages and the callbacks. The fixture builds a
 * fresh overlay around one short line for each of its tests; the link address and page flow tests
 * stand apart and make what they need. Events are sent synchronously, so an effect can be checked
 * right after the click or key that caused it. Within a test the steps build on each other:
 * selection, styles and collected messages carry over, so reordering them changes the expected
 * values.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include "QtFixture.h"
#include "core/base/Error.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"
#include "platform/richtext/toolbar/TextLinkPopover.h"
#include "platform/richtext/toolbar/TolvoPDFRichTextOverlay.h"

namespace tolvo_pdf::macos {
namespace {

using testing::click;
using testing::expectMessage;
using testing::key;
using testing::typeInto;

using Control = text::TextToolbarControl;

/// Chooses an item of a pop-up as the keyboard does: the combo box tells its owner it was activated.
void choose(QComboBox* box, int index) {
  // The assertion leaves only this helper, so a null box is reported but the calling test goes on.
  ASSERT_TRUE(box);
  box->setFocus();
  // One key a step; a control that puts itself back (Custom spacing) is not chased.
  int steps = index - box->currentIndex();
  // The step count is fixed before the first key: going from index 0 to 2 sends Down twice, from 2
  // to 1 sends Up once. Reading the index again in the loop might never end with an item that
  // resets itself.
  for (int i = 0; i < std::abs(steps); ++i) key(box, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
}

// One paragraph with a single run, both in default style, so a test can tell its own changes from
// the starting state.
text::RichText plainText(const std::string& characters) {
  std::vector<text::Paragraph> paragraphs;
  paragraphs.emplace_back(text::ParagraphStyle(), std::vector<text::Run>{{characters, text::CharacterStyle()}});
  return text::RichText::fromParagraphs(std::move(paragraphs));
}

// Shared setup for the toolbar tests: a shown overlay with its own editor, and a list of the
// messages it reports through its failure callback.
class Toolbar : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs the application object before the first widget is constructed.
    testing::application();
    overlay = std::make_unique<TolvoPDFRichTextOverlay>(plainText("Hello toolbar"));
    overlay->resize(900, 420);
    overlay->failed = [this](const QString& message) { failures.push_back(message); };
    // Corners run clockwise from the top left. The box is 400 by 160, the same as the logical size
    // passed below, so the text is neither scaled nor turned.
    const QPointF corners[4] = {{120, 40}, {520, 40}, {520, 200}, {120, 200}};
    overlay->placeAtCorners(corners, QSizeF(400, 160), QRectF(0, 0, 900, 420));
    overlay->show();
  }
  // The overlay goes first, while the message list its callback writes to still exists. Left to
  // the destructor, the list would be destroyed before the overlay, since members go in reverse
  // order.
  void TearDown() override { overlay.reset(); }

  TolvoPDFRichTextEditor& editor() { return overlay->editor(); }
  // Looks only at the first run of the first paragraph, so it reflects a change only if the
  // selection covered the start of the text. The style is returned by value because the snapshot
  // is a temporary.
  text::CharacterStyle firstStyle() { return editor().snapshot().paragraphs().front().runs.front().style; }
  QWidget* surface() { return editor().view(); }

  std::unique_ptr<TolvoPDFRichTextOverlay> overlay;
  std::vector<QString> failures;
};

TEST_F(Toolbar, StyleControlsChangeTheModel) {
  // A range is a location and a length: this one covers "Hello".
  editor().setLogicalSelection({0, 5});
  click(overlay->control(Control::bold));
  EXPECT_TRUE(firstStyle().bold);
  EXPECT_TRUE(static_cast<QToolButton*>(overlay->control(Control::bold))->isChecked());
  click(overlay->control(Control::italic));
  click(overlay->control(Control::underline));
  EXPECT_TRUE(firstStyle().italic && firstStyle().underline);

  auto* size = static_cast<QLineEdit*>(overlay->control(Control::size));
  // Emptied first, so the typed digits replace the shown size instead of joining it.
  size->setText(QString());
  typeInto(size, QStringLiteral("12.5"));
  key(size, Qt::Key_Return);
  EXPECT_EQ(firstStyle().fontSize, 12.5);
  // One value below the range, one above it, one with a unit and one empty. Each must add exactly
  // one message and leave the size at 12.5.
  for (const QString& bad : {QStringLiteral("0.5"), QStringLiteral("513"), QStringLiteral("12pt"), QString()}) {
    size->setText(bad);
    key(size, Qt::Key_Return);
  }
  EXPECT_EQ(failures, std::vector<QString>(4, QStringLiteral("Text size must be between 1 and 512 points")));
  EXPECT_EQ(firstStyle().fontSize, 12.5);
  // Each press moves the size by one point and keeps the fraction: 12.5 goes to 13.5, then two
  // presses down give 11.5.
  click(overlay->control(Control::increaseSize));
  EXPECT_EQ(firstStyle().fontSize, 13.5);
  click(overlay->control(Control::decreaseSize));
  click(overlay->control(Control::decreaseSize));
  EXPECT_EQ(firstStyle().fontSize, 11.5);

  auto* font = static_cast<QComboBox*>(overlay->control(Control::font));
  int dejaVu = font->findText(QStringLiteral("DejaVu Serif"));
  // findText gives -1 when the family is not listed; stopping here avoids a misleading failure in
  // the steps after it.
  ASSERT_GE(dejaVu, 0);
  choose(font, dejaVu);
  EXPECT_EQ(firstStyle().fontFamily, "DejaVu Serif");

  // The colour well opens a colour chooser; the colour chosen there reaches the selection.
  click(overlay->control(Control::color));
  // The click above has already returned, so the chooser must be open without blocking its caller.
  // It is found by object name among the overlay's children.
  auto* dialog = overlay->findChild<QColorDialog*>(QStringLiteral("TextColorDialog"));
  ASSERT_TRUE(dialog);
  dialog->setCurrentColor(QColor(200, 30, 60));
  QPushButton* ok = nullptr;
  for (auto* button : dialog->findChildren<QPushButton*>()) {
    // The confirming button is recognised by being the default one, which does not depend on its
    // translated caption.
    if (button->isDefault()) ok = button;
  }
  click(ok);
  // Qt's 0 to 255 component is stored as a fraction: 200 becomes about 0.784.
  EXPECT_NEAR(firstStyle().color.red, 200 / 255.0, 1e-6);
  // Still the four messages from the bad sizes, so none of the later steps reported a failure.
  EXPECT_EQ(failures.size(), 4u);
}

TEST_F(Toolbar, ParagraphControlsAndLists) {
  auto* alignment = static_cast<QComboBox*>(overlay->control(Control::alignment));
  choose(alignment, 2);
  EXPECT_EQ(editor().snapshot().paragraphs()[0].style.alignment, text::TextAlignment::center);
  auto* spacing = static_cast<QComboBox*>(overlay->control(Control::lineSpacing));
  // Index 1 stands for a line height multiple of 1.5, which the next check reads back from the
  // model.
  choose(spacing, 1);
  EXPECT_EQ(editor().snapshot().paragraphs()[0].style.lineHeightMultiple, 1.5);
  key(spacing, Qt::Key_End);  // "Custom spacing" changes nothing and shows the current value again
  EXPECT_EQ(spacing->currentIndex(), 1);
  EXPECT_EQ(editor().snapshot().paragraphs()[0].style.lineHeightMultiple, 1.5);
  click(overlay->control(Control::bulletedList));
  EXPECT_EQ(editor().snapshot().paragraphs()[0].style.listKind, text::ListKind::bullet);
  click(overlay->control(Control::numberedList));
  EXPECT_EQ(editor().snapshot().paragraphs()[0].style.listKind, text::ListKind::numbered);
  click(overlay->control(Control::increaseIndent));
  // The undo name shows that the indent was recorded as an edit, without tying the test to the
  // resulting list level.
  EXPECT_EQ(editor().undoManager().undoActionName(), QStringLiteral("Indent"));
  click(overlay->control(Control::numberedList));  // the active list type removes the list
  EXPECT_EQ(editor().snapshot().paragraphs()[0].style.listKind, text::ListKind::none);
  EXPECT_TRUE(failures.empty());
}

TEST_F(Toolbar, PresetsShowAndApply) {
  auto* preset = static_cast<QComboBox*>(overlay->control(Control::textStyle));
  EXPECT_EQ(preset->currentText(), QStringLiteral("Body"));  // 18-point plain text
  editor().setLogicalSelection({0, 5});
  choose(preset, 2);  // "Title 1"
  EXPECT_EQ(firstStyle().fontSize, 28);
  EXPECT_TRUE(firstStyle().bold);
  EXPECT_EQ(preset->currentText(), QStringLiteral("Title 1"));
  // A patch changes only the fields that are set, so the font family stays as the preset left it.
  text::CharacterStylePatch notBold;
  notBold.bold = false;
  notBold.fontSize = 20;
  editor().applyCharacterStyle(notBold);
  // Regular weight at 20 points matches no preset, so the picker stops naming one.
  EXPECT_EQ(preset->currentText(), QStringLiteral("Custom"));

  std::vector<TextStylePreset> many(33, TextStylePreset{"x", "x", {}});
  // Distinct ids leave the count as the only thing wrong with the list: 33 is refused, and 32 is
  // accepted once one is dropped.
  for (std::size_t i = 0; i < many.size(); ++i) many[i].id = "p" + std::to_string(i);
  EXPECT_THROW(overlay->setTextStylePresets(many), Error);
  many.pop_back();
  EXPECT_NO_THROW(overlay->setTextStylePresets(many));
  std::vector<TextStylePreset> twice = {{"a", "Same", {}}, {"a", "Same", {}}};
  EXPECT_THROW(overlay->setTextStylePresets(twice), Error);
  // The refused list with a repeated id did not replace the 32 presets set before it.
  EXPECT_EQ(overlay->textStylePresets().size(), 32u);
  // Ids that are empty, too long at 129 bytes, contain a zero byte or are not UTF-8. The explicit
  // length of 3 is needed, as the string would otherwise end at the zero.
  for (std::string bad : {std::string(), std::string(129, 'a'), std::string("a\0b", 3), std::string("\xff")}) {
    // Caught by hand because the message matters too: all four ids must give the same one.
    try {
      validateTextStylePresets({{bad, "name", {}}});
      ADD_FAILURE();
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), "Invalid text style preset");
    }
  }
  // 128 bytes is the longest id accepted, one less than the refused length above.
  EXPECT_NO_THROW(validateTextStylePresets({{std::string(128, 'a'), "n", {}}}));
  overlay->setTextStylePresets({});
  // With no presets to offer, the picker is hidden rather than shown empty.
  EXPECT_FALSE(preset->isVisible());
}

TEST_F(Toolbar, FavouritesAreAddedAppliedAndRemoved) {
  std::vector<std::vector<text::CharacterStyle>> told;
  // Keeps a copy of the list from every notification, so the number of calls can be checked as
  // well as their contents.
  overlay->textFavoritesChanged = [&](const std::vector<text::CharacterStyle>& list) { told.push_back(list); };
  editor().setLogicalSelection({0, 5});
  click(overlay->control(Control::bold));
  click(overlay->control(Control::addFavorite));
  ASSERT_EQ(overlay->textFavorites().size(), 1u);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0][0].bold);
  auto buttons = overlay->favoritesRow()->findChildren<TolvoPDFFavoriteButton*>();
  ASSERT_EQ(buttons.size(), 1);
  // The button is checked because the selected text already has the favourite's style.
  EXPECT_TRUE(buttons[0]->isChecked());
  EXPECT_EQ(buttons[0]->accessibleName(), QStringLiteral("Favorite Font 1"));
  // Apply it elsewhere.
  editor().setLogicalSelection({6, 7});
  click(buttons[0]);
  EXPECT_TRUE(editor().snapshot().paragraphs()[0].runs.back().style.bold);
  // A removal made for an older list does nothing; the button's own menu removes it.
  overlay->removeFavorite(0, overlay->favoritesRevision() - 1);
  EXPECT_EQ(overlay->textFavorites().size(), 1u);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(buttons[0]);
  ASSERT_TRUE(accessible && accessible->actionInterface());
  EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(QStringLiteral("Remove favorite")));
  accessible->actionInterface()->doAction(QStringLiteral("Remove favorite"));
  EXPECT_TRUE(overlay->textFavorites().empty());
  // One notification for adding and one for removing; applying the favourite and the outdated
  // removal sent none.
  EXPECT_EQ(told.size(), 2u);
  // 32 favourites is the limit. Setting that many is allowed but turns the add button off, and a
  // 33rd is refused with the list left as it was.
  std::vector<text::CharacterStyle> full(32);
  overlay->setTextFavorites(full);
  EXPECT_FALSE(overlay->control(Control::addFavorite)->isEnabled());
  full.emplace_back();
  EXPECT_THROW(overlay->setTextFavorites(full), Error);
  EXPECT_EQ(overlay->textFavorites().size(), 32u);
}

TEST_F(Toolbar, LinkPopover) {
  std::vector<QString> opened;
  overlay->openTextLink = [&](const QString& address) { opened.push_back(address); };
  // A caret in text without a link gives the tool nothing to work on, so it reports a message
  // instead of opening.
  editor().setLogicalSelection({0, 0});
  click(overlay->control(Control::link));
  EXPECT_EQ(failures, std::vector<QString>{QStringLiteral("Select text or place the cursor inside a link first")});
  editor().setLogicalSelection({6, 7});
  click(overlay->control(Control::link));
  QWidget* popover = overlay->linkPopover();
  ASSERT_TRUE(popover && popover->isVisible());
  testing::saveScreenshot(popover->grab().toImage(), "toolbar-link-popover");
  // The popover is captured by reference, so after the variable is assigned again below, the same
  // lambda searches the new popover. The cast on the null result keeps both return types equal.
  auto buttonNamed = [&](const QString& title) {
    for (auto* button : popover->findChildren<QPushButton*>()) {
      if (button->text() == title) return button;
    }
    return static_cast<QPushButton*>(nullptr);
  };
  // The selected text has no link yet, so there is nothing to remove.
  EXPECT_FALSE(buttonNamed(QStringLiteral("Remove"))->isEnabled());
  QLineEdit* field = overlay->linkAddressField();
  typeInto(field, QStringLiteral("ftp://example.com"));
  click(buttonNamed(QStringLiteral("Apply")));
  // A refused address is explained inside the popover, which stays open for the next attempt.
  EXPECT_FALSE(overlay->linkErrorLabel()->text().isEmpty());  // the model's own message
  field->setText(QStringLiteral("  https://example.com/page \n"));
  // Open Link hands over the trimmed address without storing it or closing the popover, so Apply
  // can still be clicked afterwards.
  click(buttonNamed(QStringLiteral("Open Link")));
  EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("https://example.com/page")});
  click(buttonNamed(QStringLiteral("Apply")));
  EXPECT_FALSE(overlay->linkPopover());
  EXPECT_EQ(editor().snapshot().paragraphs()[0].runs.back().style.link, "https://example.com/page");
  // A caret inside the link opens it again; a change of the selection meanwhile refuses the action.
  editor().setLogicalSelection({8, 0});
  click(overlay->control(Control::link));
  ASSERT_TRUE(overlay->linkPopover());
  EXPECT_EQ(overlay->linkAddressField()->text(), QStringLiteral("https://example.com/page"));
  popover = overlay->linkPopover();
  EXPECT_TRUE(buttonNamed(QStringLiteral("Remove"))->isEnabled());
  // The caret is still inside the same link, yet moving it by one is enough to make the open
  // popover outdated.
  editor().setLogicalSelection({9, 0});
  click(buttonNamed(QStringLiteral("Remove")));
  EXPECT_EQ(overlay->linkErrorLabel()->text(), QStringLiteral("Text or selection changed. Reopen the link tool."));
  // Opened again, Remove takes the whole link away, whatever the field holds.
  click(overlay->control(Control::link));
  popover = overlay->linkPopover();
  ASSERT_TRUE(popover);
  overlay->linkAddressField()->setText(QStringLiteral("not an address"));
  click(buttonNamed(QStringLiteral("Remove")));
  EXPECT_FALSE(overlay->linkPopover());
  // The snapshot needs a name here: looping over the paragraphs of a temporary would leave the
  // loop with a dangling reference.
  const text::RichText removed = editor().snapshot();
  for (const text::Run& run : removed.paragraphs()[0].runs) EXPECT_TRUE(run.style.link.empty());
}

TEST(LinkAddress, IsTrimmedAndMustBeComplete) {
  // Spaces, tabs and line breaks around the address are dropped before it is checked.
  EXPECT_EQ(validatedLinkAddress(QStringLiteral(" \t https://example.com/a \n")), "https://example.com/a");
  EXPECT_EQ(validatedLinkAddress(QStringLiteral("mailto:someone@example.com")), "mailto:someone@example.com");
  // Input that is only white space counts as empty after trimming and gets the same message. The
  // last entry ends in half of a surrogate pair, which has no valid UTF-8 form.
  const std::pair<QString, const char*> refused[] = {
      {QString(), "Enter a link address, or choose Remove"},
      {QStringLiteral(" \n "), "Enter a link address, or choose Remove"},
      {QStringLiteral("https://a") + QChar(0xD800), "Link address is not valid Unicode"},
  };
  for (const auto& [entered, message] : refused) {
    testing::expectMessage([&] { validatedLinkAddress(entered); }, message);
  }
  // The model's own checks and the toolbar's need of a host refuse these, each with a message of its own.
  for (const QString& entered : {QStringLiteral("https://"), QStringLiteral("http:///path"),
                                 QStringLiteral("example.com"), QStringLiteral("ftp://example.com")}) {
    // Only the exception type is checked; the entered text is added to the output so a failure
    // shows which address got through.
    EXPECT_THROW(validatedLinkAddress(entered), Error) << entered.toStdString();
  }
}

TEST_F(Toolbar, ConfigurationPlacementAndLook) {
  text::TextToolbarConfiguration configuration;
  configuration.controls = {Control::bold, Control::italic, Control::link};
  configuration.showsCancel = false;
  configuration.theme = text::TextToolbarTheme::dark;
  configuration.placement = text::TextToolbarPlacement::smallerY;
  overlay->setToolbarConfiguration(configuration);
  EXPECT_FALSE(overlay->control(Control::font)->isVisible());
  EXPECT_FALSE(overlay->control(Control::cancel)->isVisible());
  // The bar sits 12 points below the top of the visible rectangle.
  EXPECT_EQ(overlay->toolbar()->y(), 12);
  // Three 28-point buttons 4 apart with the row's margins of 8, the finish button, and the bar's padding.
  EXPECT_EQ(overlay->toolbar()->width(), (3 * 28 + 2 * 4 + 16) + 28 + 16);
  testing::saveScreenshot(overlay->grab().toImage(), "toolbar-dark-short");
  // A control may be listed only once, so a second bold makes the configuration invalid.
  configuration.controls.push_back(Control::bold);
  EXPECT_THROW(overlay->setToolbarConfiguration(configuration), Error);
  overlay->setToolbarConfiguration(text::TextToolbarConfiguration());
  // A narrow visible rectangle gives a narrow bar whose row scrolls.
  overlay->placeToolbarInVisibleRect(QRectF(0, 0, 300, 420));
  // 12 points stay free on either side, which leaves 276 of the 300.
  EXPECT_EQ(overlay->toolbar()->width(), 300 - 24);
  overlay->placeToolbarInVisibleRect(QRectF(0, 0, 900, 420));
  // A mirrored box is refused; a quarter turn is placed.
  const QPointF mirrored[4] = {{520, 40}, {120, 40}, {120, 200}, {520, 200}};
  EXPECT_THROW(overlay->placeAtCorners(mirrored, QSizeF(400, 160), QRectF(0, 0, 900, 420)), Error);
  editor().setLogicalSelection({0, 5});
  key(surface(), Qt::Key_B, Qt::ControlModifier);
  testing::saveScreenshot(overlay->grab().toImage(), "toolbar-box");
  // The top edge now runs straight down for 300 points and the side runs left for 120, matching
  // the logical size given below.
  const QPointF turned[4] = {{700, 40}, {700, 340}, {580, 340}, {580, 40}};
  overlay->placeAtCorners(turned, QSizeF(300, 120), QRectF(0, 0, 900, 420));
  testing::saveScreenshot(overlay->grab().toImage(), "toolbar-box-turned");
  // A click on the turned text puts the caret there.
  QPointF onText = editor().textView()->transform().map(QPointF(2, 10));
  QMouseEvent press(QEvent::MouseButtonPress, onText, surface()->mapToGlobal(onText), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(surface(), &press);
  // The selection was five characters long before, so an empty range at 0 shows that the click
  // moved the caret.
  EXPECT_EQ(editor().logicalSelection(), (text::TextRange{0, 0}));
}

}  // namespace
}  // namespace tolvo_pdf::macos

namespace tolvo_pdf::macos {
namespace {

// Covers an editor whose text flows over several pages, each placed separately by the host.
TEST(ToolbarFlow, PagesArePlacedByTheirCornersAtAnyQuarterTurn) {
  testing::application();
  std::string words;
  for (int i = 0; i < 40; ++i) words += "flowing words " + std::to_string(i) + " ";
  auto editor = std::make_shared<TolvoPDFRichTextEditor>(plainText(words),
                                                         std::vector<PageSize>{PageSize{220, 120}, PageSize{160, 200}});
  // With the flag set, the overlay refuses a page flow editor; the same editor is accepted below
  // without it.
  testing::expectMessage([&] { TolvoPDFRichTextOverlay(editor, true); },
                         "Page flow editors require host page placement");
  TolvoPDFRichTextOverlay overlay(editor, false);
  overlay.resize(700, 480);
  const QPointF first[4] = {{40, 40}, {260, 40}, {260, 160}, {40, 160}};
  // The top edge is 160 long and runs down, the side is 200 long and runs left, which fits the
  // second page's 160 by 200.
  const QPointF turned[4] = {{560, 40}, {560, 200}, {360, 200}, {360, 40}};  // a quarter turn clockwise
  overlay.placePage(0, first);
  overlay.placePage(1, turned);
  // Pages count from zero, so index 2 is past the end of this two-page editor.
  testing::expectMessage([&] { overlay.placePage(2, first); }, "Invalid flow editor placement");
  // The top edge runs along (100, 0) and the side along (30, 50). They are not perpendicular, so
  // no turn or scale of a page gives this shape.
  const QPointF sheared[4] = {{0, 0}, {100, 0}, {130, 50}, {30, 50}};
  testing::expectMessage([&] { overlay.placePage(0, sheared); }, "Invalid flow page transform");
  overlay.placeToolbarInVisibleRect(QRectF(0, 0, 700, 480));
  testing::saveScreenshot(overlay.grab().toImage(), "toolbar-flow-pages");
  // The second page's top-left corner is where its first character's line begins.
  auto views = editor->pageTextViews();
  EXPECT_EQ(views[1]->transform().map(QPointF(0, 0)), QPointF(560, 40));
  CharacterRange second = editor->pageCharacterRanges()[1];
  // The words must spill onto the second page; otherwise the caret check below would prove
  // nothing.
  ASSERT_GT(second.length, 0);
  // A click at the start of the turned page puts the caret at that page's first character.
  QPointF start = views[1]->transform().map(QPointF(1, 8));
  // With the corner at (560, 40) and the page turned clockwise, the local point (1, 8) lands at
  // (552, 41).
  testing::click(editor->view(), start);
  EXPECT_EQ(editor->editing().selection().location, second.location);
  // The click also makes the second page's view the editor's current text view.
  EXPECT_EQ(editor->textView(), views[1]);
}

}  // namespace
}  // namespace tolvo_pdf::macos
