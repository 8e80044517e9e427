// The editor's text editing methods through encoded messages: opening a text box, the selected text or page text,
// formatting, pasting, committing and cancelling; and the open edit kept as a draft by checkpoints and reopened.

#include <QCoreApplication>
#include <string>

#include "core/archive/session/Session.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "core/store/snapshot/TextDraft.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/text/NewTextBox.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/plugin/storage/AnnotationStorageValues.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/clipboard/Pasteboard.h"
#include "tests/platform/plugin/editor/EditorChannelFixture.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos::testing {
namespace {

FlutterValue list(std::initializer_list<FlutterValue> values) { return FlutterValue(FlutterValue::List(values)); }

// Fixture for driving one editor through encoded messages. The constructor only builds the bytes
// of a two-page document; `view` stays null until `open` runs or the test makes the view itself,
// and the helpers below that go through `canvas()` dereference it.
class TextEditingMethodsTest : public EditorChannelTest {
 protected:
  // Two pages of different shape, so that a wrong page or a wrong scale shows in the numbers: a
  // quarter of the height is 100 points on the first page but 50 on the second.
  TextEditingMethodsTest() { pdf_ = tolvo_pdf::testing::simpleDocument({{300, 400}, {500, 200}}); }

  // Makes the view once and remembers the kind of storage, so that each later `reopen` goes back
  // to the same one.
  void open(bool objects = false) {
    view = &createView(1);
    view->resize(600, 800);
    objects_ = objects;
    reopen();
  }
  // Opens the same bytes under the same member and document ids every time, which lets a reopening
  // find what an earlier one stored. `extra` is appended to these arguments.
  void reopen(FlutterValue::Map extra = {}) {
    FlutterValue::Map arguments{
        {"bytes", FlutterValue::bytes(pdf_)}, {"memberId", "member-1"}, {"documentId", "doc-1"}};
    // Object storage takes two steps: the prepare call answers with a token and a scope, and
    // "open" must hand both back. The scope comes out the same at each reopening, because its
    // middle part is the hash of the unchanged document and the other two are constant.
    if (objects_) {
      const drawing::AnnotationNamespace scope{std::string(64, '1'), TPHash(ByteSpan(pdf_)), std::string(64, '2')};
      FlutterValue prepared = valueOf(editor(1, "prepareAnnotationObjects",
                                             mapOf({{"bytes", FlutterValue::bytes(pdf_)},
                                                    {"memberId", "member-1"},
                                                    {"documentId", "doc-1"},
                                                    {"scope", annotationScopeValue(scope)}})));
      arguments.emplace_back("annotationObjects", mapOf({{"token", prepared["token"]}, {"scope", prepared["scope"]}}));
    }
    for (auto& entry : extra) arguments.push_back(std::move(entry));
    FlutterValue state = valueOf(editor(1, "open", FlutterValue(std::move(arguments))));
    // A fatal assertion needs a function that returns void, and it ends only this helper, not the
    // test that called it.
    ASSERT_EQ(state["isOpen"], FlutterValue(true));
  }
  /// Closes the document (its final checkpoint included) and opens it again.
  void closeAndReopen() {
    valueOf(editor(1, "close"));
    reopen();
  }

  TPGuardedCanvas& canvas() { return view->canvas(); }
  // Null while no edit is open, so tests check `editingRichText()` or go through `typed()` when
  // they are not sure of an edit.
  TolvoPDFRichTextEditor* text() { return canvas().richTextEditor(); }
  // "<no edit>" keeps a closed editor apart from one that is open and empty, which gives "".
  std::string typed() { return text() != nullptr ? text()->snapshot().plainText() : "<no edit>"; }
  /// Types `words` into the open edit through the clipboard, as a host's paste does.
  void type(const std::string& words) {
    // Overwrites the general pasteboard, so a test that needs its own clipboard content must write
    // it afterwards. An edit has to be open, or the paste is refused; whatever is selected in it
    // is replaced.
    Pasteboard::general().writeString(words);
    valueOf(editor(1, "pasteText"));
  }
  // Waits for both the document's owner and the canvas. Tests call it between a commit, an undo
  // and the next edit, since work may go on after a method has answered.
  bool idle() {
    return spinUntil([&] { return !view->document().owner->busy() && !canvas().hasActiveDrawing(); });
  }
  // Polls instead of reading once, so a count that changes only after the method's answer still
  // passes.
  bool strokes(int count) {
    return spinUntil([&] { return view->state()["strokes"] == FlutterValue(count); });
  }
  /// The text of every text box on the canvas, in drawing order.
  std::vector<std::string> boxes() {
    // Marks of other tools, such as sticky notes, and text boxes without rich text are left out,
    // so the size of the result is not the number of marks.
    std::vector<std::string> texts;
    for (const drawing::Mark& mark : canvas().drawingSnapshot()) {
      if (mark.tool == drawing::Tool::textBox && mark.richText) texts.push_back(mark.richText->plainText());
    }
    return texts;
  }
  std::string storyOn(std::size_t page) {
    const auto& presentation = canvas().pageTextPresentation();
    if (presentation == nullptr) return "<none>";
    auto story = presentation->storyOnPage(page);
    return story ? story->text.plainText() : "<none>";
  }

  // Points at the view that `createView` returned by reference; the fixture does not delete it.
  TPDesktopEditor* view = nullptr;
  Bytes pdf_;
  bool objects_ = false;
};

TEST_F(TextEditingMethodsTest, ATextBoxStaysOnThePageAndIsUndoneRedoneAndReopened) {
  open();
  // With two pages, 0 and 3 are the numbers just outside the range. A missing page or point is an
  // invalid target, whereas a point of three numbers already fails as an array and carries that
  // message.
  const struct {
    FlutterValue::Map target;
    const char* message;
  } refusals[] = {
      {{{"page", 1}}, "Invalid text target"},
      {{{"page", 0}, {"point", list({0.1, 0.1})}}, "Invalid text target"},
      {{{"page", 3}, {"point", list({0.1, 0.1})}}, "Invalid text target"},
      {{{"point", list({0.1, 0.1})}}, "Invalid text target"},
      {{{"page", 1}, {"point", list({0.1, 0.1, 0.1})}}, "Invalid numeric array"},
  };
  for (const auto& refusal : refusals) {
    EXPECT_EQ(messageOf(editor(1, "textBox", FlutterValue(refusal.target))), refusal.message);
    EXPECT_FALSE(canvas().editingRichText());
  }
  EXPECT_EQ(messageOf(editor(1, "textBox", "here")), "Expected command object");

  // Near the far corner the box is pulled in; it keeps a corner that leaves room.
  valueOf(editor(1, "textBox", mapOf({{"page", 2}, {"point", list({0.9, 0.95})}})));
  ASSERT_TRUE(canvas().editingRichText());
  // Page 2 of the message is index 1. The corner moves from 0.9 to 0.55 and from 0.95 to 0.82,
  // which leaves 0.45 across and 0.18 down to the page edge at 1.0. The mark is copied, so the
  // checks do not depend on the edit staying open.
  drawing::Mark box = *canvas().richText().editedTextBox();
  EXPECT_EQ(box.page, 1);
  EXPECT_DOUBLE_EQ(box.bounds.left, 0.55);
  EXPECT_DOUBLE_EQ(box.bounds.top, 0.82);
  EXPECT_DOUBLE_EQ(box.bounds.right, 1.0);
  EXPECT_DOUBLE_EQ(box.bounds.bottom, 1.0);
  EXPECT_EQ(box.smoothing, InkSmoothing::straight);
  // While it is open, another one is refused by the canvas with its own reason.
  EXPECT_EQ(messageOf(editor(1, "textBox", mapOf({{"page", 1}, {"point", list({0.1, 0.1})}}))),
            "Finish the current interaction before editing text");
  // Cancelling a new box must leave no mark behind, hence the count of 0.
  valueOf(editor(1, "textAction", "cancel"));
  EXPECT_FALSE(canvas().editingRichText());
  EXPECT_TRUE(strokes(0));

  // Here there is room to the right and below, so the corner stays exactly where the point was.
  valueOf(editor(1, "textBox", mapOf({{"page", 1}, {"point", list({0.1, 0.1})}})));
  box = *canvas().richText().editedTextBox();
  EXPECT_DOUBLE_EQ(box.bounds.left, 0.1);
  EXPECT_DOUBLE_EQ(box.bounds.top, 0.1);
  type("First words");
  // Any word but "cancel" commits; the commit's own completion answers.
  const FlutterValue committed = valueOf(editor(1, "textAction", "store"));
  // The commit's answer already holds the new count, so it is compared directly; after undo and
  // redo the count is polled.
  EXPECT_EQ(committed["strokes"], FlutterValue(1));
  EXPECT_FALSE(canvas().editingRichText());
  EXPECT_EQ(boxes(), std::vector<std::string>{"First words"});

  ASSERT_TRUE(idle());
  valueOf(editor(1, "undo"));
  EXPECT_TRUE(strokes(0));
  ASSERT_TRUE(idle());
  valueOf(editor(1, "redo"));
  EXPECT_TRUE(strokes(1));
  ASSERT_TRUE(idle());
  // Closing after the redo means that the saved state is the redone one; had the undo been stored
  // last, no box would come back.
  closeAndReopen();
  EXPECT_EQ(boxes(), std::vector<std::string>{"First words"});
}

TEST_F(TextEditingMethodsTest, TheInputModeAndPageTextScaledByTheStoredPageSize) {
  open();
  EXPECT_EQ(valueOf(editor(1, "textInputMode", "page"))["textInputMode"], FlutterValue("page"));
  EXPECT_TRUE(canvas().switches().usesOrdinaryPageText);
  // An unknown word selects "textBox", here even though "page" was set just before, while a value
  // that is not a string is refused.
  EXPECT_EQ(valueOf(editor(1, "textInputMode", "anything"))["textInputMode"], FlutterValue("textBox"));
  EXPECT_EQ(messageOf(editor(1, "textInputMode", 1)), "Invalid action");

  // A missing point and a page past the last one share one message, unlike the text box method,
  // which has its own wording for them.
  EXPECT_EQ(messageOf(editor(1, "pageText", mapOf({{"page", 1}}))), "Invalid text page");
  EXPECT_EQ(messageOf(editor(1, "pageText", mapOf({{"page", 3}, {"point", list({0.5, 0.5})}}))), "Invalid text page");
  // The new story starts at the point's height in page points: a quarter of the page's own height.
  valueOf(editor(1, "pageText", mapOf({{"page", 1}, {"point", list({0.5, 0.25})}})));
  ASSERT_TRUE(canvas().richText().editingPageText());
  const auto& regions = canvas().richText().editedStory()->regions;
  ASSERT_FALSE(regions.empty());
  // 0.25 of the first page's height of 400 is 100.
  EXPECT_NEAR(regions.front().bounds.y, 100, 1e-9);
  valueOf(editor(1, "textAction", "cancel"));

  valueOf(editor(1, "pageText", mapOf({{"page", 1}, {"point", list({0.1, 0.1})}})));
  type("Flowing words");
  valueOf(editor(1, "textAction", "commit"));
  EXPECT_EQ(storyOn(0), "Flowing words");
  ASSERT_TRUE(idle());
  valueOf(editor(1, "undo"));
  // Undoing the first story removes it altogether; an empty story left behind would read as "" and
  // fail here.
  EXPECT_TRUE(spinUntil([&] { return storyOn(0) == "<none>"; }));
  ASSERT_TRUE(idle());
  valueOf(editor(1, "redo"));
  EXPECT_TRUE(spinUntil([&] { return storyOn(0) == "Flowing words"; }));
  ASSERT_TRUE(idle());
  closeAndReopen();
  EXPECT_EQ(storyOn(0), "Flowing words");
}

TEST_F(TextEditingMethodsTest, FormattingAppliesOnlyWhatItNamesAndRefusesInOrder) {
  open();
  // Without an open edit: a style changes nothing and still answers; a paragraph change is refused first.
  EXPECT_EQ(valueOf(editor(1, "textStyle", mapOf({})))["isOpen"], FlutterValue(true));
  // The alignment is invalid as well, so the message shows that the missing editor is noticed
  // before the options are read.
  EXPECT_EQ(messageOf(editor(1, "textParagraph", mapOf({{"alignment", "diagonal"}}))), "No active text editor");

  valueOf(editor(1, "textBox", mapOf({{"page", 1}, {"point", list({0.2, 0.2})}})));
  type("Styled");
  // The style is read back from the first run of the text, so the typed word has to be selected
  // for the style to reach it.
  text()->textView()->editing().selectAll();
  EXPECT_EQ(messageOf(editor(1, "textStyle", mapOf({{"fontSize", 300}}))), "Invalid text size");
  EXPECT_EQ(messageOf(editor(1, "textStyle", mapOf({{"color", list({1, 0, 0})}}))), "Invalid numeric array");
  // The number 1 counts as true for bold. Italic and the font family are not named, so they must
  // keep their defaults, which the checks below confirm. The colour takes four numbers; the
  // three-number one above was refused.
  valueOf(editor(1, "textStyle", mapOf({{"bold", 1}, {"fontSize", 30}, {"color", list({1, 0, 0, 0.5})}})));
  const text::CharacterStyle style = text()->snapshot().paragraphs().front().runs.front().style;
  EXPECT_TRUE(style.bold);
  EXPECT_FALSE(style.italic);
  EXPECT_EQ(style.fontSize, 30);
  EXPECT_EQ(style.color, (text::Color{1, 0, 0, 0.5}));
  EXPECT_EQ(style.fontFamily, text::kDefaultFontFamily);

  // The first entry also holds a valid list, but the bad alignment decides. Indents 0 and 2 are
  // both refused although 1 is accepted further down, and an empty map names no action at all.
  const struct {
    FlutterValue::Map options;
    const char* message;
  } refusals[] = {
      {{{"alignment", "diagonal"}, {"list", "bullet"}}, "Invalid alignment"},
      {{{"list", "stars"}}, "Invalid list"},
      {{{"indent", 0}}, "Invalid paragraph action"},
      {{{"indent", 2}}, "Invalid paragraph action"},
      {{}, "Invalid paragraph action"},
  };
  // Taken before the refusals and compared once after all of them, so a change by any one of them
  // would show.
  const text::RichText before = text()->snapshot();
  for (const auto& refusal : refusals) {
    EXPECT_EQ(messageOf(editor(1, "textParagraph", FlutterValue(refusal.options))), refusal.message);
  }
  EXPECT_EQ(text()->snapshot(), before);

  // Only the first key present counts.
  valueOf(editor(1, "textParagraph", mapOf({{"alignment", "center"}, {"list", "bullet"}})));
  EXPECT_EQ(text()->snapshot().paragraphs().front().style.alignment, text::TextAlignment::center);
  EXPECT_EQ(text()->snapshot().paragraphs().front().style.listKind, text::ListKind::none);
  // List comes before indent, so the indent is ignored here. Sent alone afterwards, the same
  // indent does change the text, which shows that it was a real action.
  valueOf(editor(1, "textParagraph", mapOf({{"list", "numbered"}, {"indent", 1}})));
  EXPECT_EQ(text()->snapshot().paragraphs().front().style.listKind, text::ListKind::numbered);
  const text::RichText listed = text()->snapshot();
  valueOf(editor(1, "textParagraph", mapOf({{"indent", 1}})));
  EXPECT_NE(text()->snapshot(), listed);
  // Formatting arms the autosave.
  EXPECT_EQ(view->state()["saveState"], FlutterValue("pending"));
}

TEST_F(TextEditingMethodsTest, PasteTurnsLineEndsIntoLineFeedsAndRefusesLongOrMissingText) {
  open();
  Pasteboard& board = Pasteboard::general();
  board.writeString("words");
  // The clipboard does hold text, so the refusal comes from the missing edit alone.
  EXPECT_EQ(messageOf(editor(1, "pasteText")), "Finish the current interaction before pasting");

  valueOf(editor(1, "textBox", mapOf({{"page", 1}, {"point", list({0.2, 0.2})}})));
  board.writeString("");
  EXPECT_EQ(messageOf(editor(1, "pasteText")), "Clipboard does not contain text");
  // One unit over the limit; 131,072 units are accepted at the end of this test.
  board.writeString(std::string(131073, 'x'));
  EXPECT_EQ(messageOf(editor(1, "pasteText")), "Paste a shorter text");
  // Four UTF-8 bytes are two units: a text of few characters but many bytes is measured in units.
  std::string wide;
  // 65,537 characters make 131,074 units, two over the limit. Counted as characters they would be
  // well within it.
  for (int i = 0; i < 65537; ++i) wide += "\xF0\x9F\x98\x80";
  board.writeString(wide);
  EXPECT_EQ(messageOf(editor(1, "pasteText")), "Paste a shorter text");
  // An empty string, not "<no edit>": the refusals inserted nothing and left the edit open.
  EXPECT_EQ(typed(), "");

  // All three kinds of line end occur once. The pair "\r\n" must become a single feed, so "a" and
  // "b" end up with no blank line between them.
  board.writeString("a\r\nb\rc\nd");
  valueOf(editor(1, "pasteText"));
  EXPECT_EQ(typed(), "a\nb\nc\nd");
  // With everything selected the paste replaces the seven characters already there; added to them,
  // the text would have 131,079.
  text()->textView()->editing().selectAll();
  board.writeString(std::string(131072, 'y'));
  valueOf(editor(1, "pasteText"));
  EXPECT_EQ(typed().size(), 131072u);
}

TEST_F(TextEditingMethodsTest, TheSelectedBoxOrTheStickyNotesTextOpens) {
  open();
  EXPECT_EQ(messageOf(editor(1, "editSelectedText")), "Select editable text");
  // Each box is committed and the canvas idle before the next is opened, because a second box is
  // refused while an edit is open.
  for (double x : {0.1, 0.5}) {
    valueOf(editor(1, "textBox", mapOf({{"page", 1}, {"point", list({x, 0.1})}})));
    type("box");
    valueOf(editor(1, "textAction", "commit"));
    ASSERT_TRUE(idle());
  }
  std::vector<drawing::MarkId> ids;
  for (const drawing::Mark& mark : canvas().drawingSnapshot()) ids.push_back(mark.id);
  ASSERT_EQ(ids.size(), 2u);
  // Both marks are editable on their own, so this refusal is about the selection holding more than
  // one.
  canvas().drawingSelection().selectDrawingIds(ids);
  EXPECT_EQ(messageOf(editor(1, "editSelectedText")), "Select editable text");

  canvas().drawingSelection().selectDrawingIds(std::vector{ids[1]});
  valueOf(editor(1, "editSelectedText"));
  ASSERT_TRUE(canvas().editingRichText());
  // Selecting all makes the paste replace "box" instead of adding to it. The edited box keeps its
  // place as the second in drawing order.
  text()->textView()->editing().selectAll();
  type("edited");
  valueOf(editor(1, "textAction", "commit"));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"box", "edited"}));
  ASSERT_TRUE(idle());

  // A sticky note without text gets a new box on its paper.
  valueOf(editor(1, "stickyNote", mapOf({{"page", 2}, {"color", list({1, 0.9, 0.5})}, {"point", list({0.5, 0.5})}})));
  ASSERT_TRUE(idle());
  // The newest mark is the last in the snapshot. It is copied because its id is needed again after
  // later edits have changed the drawing.
  const drawing::Mark sticky = canvas().drawingSnapshot().back();
  ASSERT_TRUE(sticky.sticky.has_value());
  canvas().drawingSelection().selectDrawingIds(std::vector{sticky.id});
  valueOf(editor(1, "editSelectedText"));
  ASSERT_TRUE(canvas().editingRichText());
  // The new box is tied to the note by its id, and this link is what makes it the note's text and
  // not a loose box on the page.
  EXPECT_EQ(canvas().richText().editedTextBox()->stickyParent, sticky.id);
  type("on paper");
  valueOf(editor(1, "textAction", "commit"));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"box", "edited", "on paper"}));

  // A locked note refuses through the canvas.
  ASSERT_TRUE(idle());
  canvas().drawingSelection().selectDrawingIds(std::vector{sticky.id});
  // The same note opened for editing above, so the lock is what turns it down now.
  valueOf(editor(1, "selectionAction", "lock"));
  EXPECT_EQ(messageOf(editor(1, "editSelectedText")), "Select editable text");
}

/// An edit left open is saved as a draft by the final checkpoint of "close", and comes back open on reopening.
/// The parameter chooses object storage over the legacy file.
class TextDraftReopeningTest : public TextEditingMethodsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TextDraftReopeningTest, BoxStickyAndPageDraftsComeBackOpen) {
  open(GetParam());
  // The legacy file opens under the standard admission and object storage under the complete one, so drafts are
  // bound by both digest recipes.
  ASSERT_EQ(canvas().drawingAdmission(),
            GetParam() ? drawing::DrawingAdmission::complete : drawing::DrawingAdmission::standard);
  // Nothing is committed before the close, so the words can come back only through the draft.
  valueOf(editor(1, "textBox", mapOf({{"page", 2}, {"point", list({0.3, 0.3})}})));
  type("draft in a box");
  closeAndReopen();
  ASSERT_TRUE(canvas().editingRichText());
  EXPECT_EQ(typed(), "draft in a box");
  EXPECT_EQ(canvas().richText().editedTextBox()->page, 1);
  // False because the draft could be reopened; a draft that the canvas cannot restore leaves the
  // document in read-only preview instead.
  EXPECT_EQ(view->state()["readOnlyPreview"], FlutterValue(false));
  // The restored edit commits as any other.
  valueOf(editor(1, "textAction", "commit"));
  // Exactly one box: the commit does not leave a second copy beside the restored draft.
  EXPECT_EQ(boxes(), std::vector<std::string>{"draft in a box"});
  ASSERT_TRUE(idle());

  valueOf(editor(1, "stickyNote", mapOf({{"page", 1}, {"color", list({1, 0.9, 0.5})}})));
  ASSERT_TRUE(idle());
  // Only the id is kept, as it must still name the note after the document has been closed and
  // opened again.
  const drawing::MarkId sticky = canvas().drawingSnapshot().back().id;
  canvas().drawingSelection().selectDrawingIds(std::vector{sticky});
  valueOf(editor(1, "editSelectedText"));
  type("draft on paper");
  closeAndReopen();
  ASSERT_TRUE(canvas().editingRichText());
  EXPECT_EQ(typed(), "draft on paper");
  EXPECT_EQ(canvas().richText().editedTextBox()->stickyParent, sticky);
  // The draft is dropped here, so that the page text below starts with no edit open.
  valueOf(editor(1, "textAction", "cancel"));
  ASSERT_TRUE(idle());

  valueOf(editor(1, "pageText", mapOf({{"page", 1}, {"point", list({0.1, 0.5})}})));
  type("draft on the page");
  // A requested checkpoint keeps the open edit too.
  valueOf(editor(1, "checkpoint"));
  closeAndReopen();
  ASSERT_TRUE(canvas().richText().editingPageText());
  EXPECT_EQ(typed(), "draft on the page");
  valueOf(editor(1, "textAction", "commit"));
  EXPECT_EQ(storyOn(0), "draft on the page");
  ASSERT_TRUE(idle());
  // Once committed, the text must come back as a story only. A draft that outlived its commit
  // would open an edit again.
  closeAndReopen();
  EXPECT_FALSE(canvas().editingRichText());
  EXPECT_EQ(storyOn(0), "draft on the page");
}

// The lambda turns the parameter into the suffix of the test's name, so a failure tells which
// storage was in use.
INSTANTIATE_TEST_SUITE_P(Storage, TextDraftReopeningTest, ::testing::Values(false, true),
                         [](const auto& storage) { return storage.param ? "objects" : "legacy"; });

TEST_F(TextEditingMethodsTest, ADraftThatNoLongerFitsIsKeptAndTheDocumentStaysUsable) {
  // `open` is not used, because the very first opening has to carry the snapshot. `objects_` stays
  // false, so this runs on the legacy file.
  view = &createView(1);
  view->resize(600, 800);
  // Page text placed as this canvas never places a new story (another build's layout): the draft is sound, but
  // the canvas cannot reopen it as it was.
  const std::string hash = TPHash(ByteSpan(pdf_));
  const std::vector<PageSize> sizes{{300, 400}, {500, 200}};
  drawing::Session session;
  session.source = hash;
  session.pageSizes = sizes;
  drawing::PageCatalog catalog = drawing::PageCatalog::fromSession(session, {128, 67108864});
  // The region names its page by id, so the catalog has to exist first. The text is one empty
  // paragraph: only the placement is unusual.
  drawing::PageTextDraft text{
      std::nullopt, text::RichText::fromParagraphs({text::Paragraph()}), {{catalog.page(0).id, {50, 60, 100, 100}}}};
  // Computed from the very catalog that goes into the snapshot, so the draft matches its base and
  // the placement alone keeps it from reopening.
  const std::string digest = drawing::textDraftCatalogDigest(catalog);
  drawing::TextDraft draft{digest, std::move(text), {}};
  drawing::AnnotationSnapshot snapshot{catalog, draft, {}};
  const std::vector<std::uint8_t> archive = drawing::encodeAnnotationSnapshot(snapshot, hash, sizes, true);
  reopen({{"initialSnapshot", FlutterValue::bytes(Bytes(archive.begin(), archive.end()))}});

  // The failed restore opens no edit, switches to navigation, blocks interaction and reports
  // "draft_overlay", while the document itself counts as open.
  EXPECT_FALSE(canvas().editingRichText());
  EXPECT_TRUE(canvas().navigationMode());
  EXPECT_TRUE(canvas().interactionBlocked());
  const std::vector<std::string> issues = canvas().presentationIssues();
  EXPECT_NE(std::ranges::find(issues, "draft_overlay"), issues.end());
  const FlutterValue state = view->state();
  EXPECT_EQ(state["isOpen"], FlutterValue(true));
  EXPECT_EQ(state["readOnlyPreview"], FlutterValue(true));
  // Navigation and saving still run; an edit is answered with the state and changes nothing.
  valueOf(editor(1, "page", 2));
  EXPECT_EQ(valueOf(editor(1, "textBox", mapOf({{"page", 1}, {"point", list({0.1, 0.1})}})))["isOpen"],
            FlutterValue(true));
  EXPECT_FALSE(canvas().editingRichText());
  valueOf(editor(1, "checkpoint"));
  // The kept draft is saved as it came: it is still there after reopening.
  closeAndReopen();
  // This reopening passes no initial snapshot, so the draft can only come from what the checkpoint
  // and the close have stored. Its digest must be the one computed above.
  EXPECT_TRUE(view->document().preservedDraft.has_value());
  EXPECT_EQ(view->document().preservedDraft->baseCatalogDigest, digest);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
