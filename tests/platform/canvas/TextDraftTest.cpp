#include <QTest>

#include "TextFixture.h"
#include "core/archive/catalog/CatalogArchive.h"
#include "core/drawing/StickyNote.h"
#include "core/store/snapshot/TextDraft.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::DrawingAdmission;
using drawing::Mark;
using drawing::Tool;

enum class Kind { newBox, storedBox, stickyBox, newPage, storedPage, emptyBox, emptyPage };

struct DraftCase {
  Kind kind;
  DrawingAdmission admission;
};

std::string name(const ::testing::TestParamInfo<DraftCase>& info) {
  static const char* kinds[] = {"NewBox", "StoredBox", "StickyBox", "NewPage", "StoredPage", "EmptyBox", "EmptyPage"};
  return std::string(kinds[static_cast<int>(info.param.kind)]) +
         (info.param.admission == DrawingAdmission::standard ? "Standard" : "Complete");
}

/// Writes into an edit, captures it, shows the same catalog again as a reopened document would, and restores.
class TextDraftTest : public TextCanvasTest, public ::testing::WithParamInterface<DraftCase> {
 protected:
  void prepare(Kind kind) {
    if (kind == Kind::storedBox || kind == Kind::stickyBox) {
      std::vector<Mark> marks;
      if (kind == Kind::stickyBox) {
        drawing::StickyNoteData data;
        data.paper = {1, 20, 10, 1, {1, 0.9, 0.5}, {0.4, 0.5, 0.8}};
        data.width = 180;
        data.height = 160;
        marks.push_back(drawing::makeStickyNote(0, {0.2, 0.2, 0.8, 0.6}, data));
      }
      Mark box = textBoxFromGestureOnPage(kind == Kind::stickyBox ? &marks[0] : nullptr);
      box.id = drawing::newMarkId();
      box.richText = std::make_shared<const text::RichText>(plain("Stored words"));
      marks.push_back(box);
      owner->catalog.replaceProjectedMarks(marks);
      owner->reshow();
    }
    if (kind == Kind::storedPage) {
      ASSERT_TRUE(canvas->beginPageTextEditingOnPage(0, {40, 80}));
      type("Stored story");
      ASSERT_TRUE(canvas->commitRichTextEditing());
    }
  }

  bool open(Kind kind) {
    switch (kind) {
      case Kind::newBox:
      case Kind::emptyBox: return canvas->beginRichTextEditing(textBoxFromGestureOnPage(nullptr));
      case Kind::storedBox:
      case Kind::stickyBox: return canvas->beginRichTextEditing(canvas->drawingSnapshot().back());
      case Kind::newPage:
      case Kind::emptyPage:
      case Kind::storedPage: return canvas->beginPageTextEditingOnPage(0, {40, 80});
    }
    return false;
  }

  Mark textBoxFromGestureOnPage(const Mark* sticky) {
    Mark box;
    box.tool = Tool::textBox;
    box.page = 0;
    box.style = {0, 0, 0, 1, 1, 0};
    box.smoothing = InkSmoothing::straight;
    box.points = {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.45}, {0.3, 0.45}};
    box.bounds = {0.3, 0.3, 0.7, 0.45};
    box.richText = std::make_shared<const text::RichText>();
    if (sticky) box.stickyParent = sticky->id;
    return box;
  }

  static text::RichText plain(const std::string& words) {
    return text::RichText::fromParagraphs({text::Paragraph(text::ParagraphStyle{}, {text::Run{words, {}}})});
  }
};

// Box, sticky, page and empty drafts reopen with their text and selection under both admissions; the reopened
// edit's history is empty and the caret stands at the saved selection.
TEST_P(TextDraftTest, RestoresUnderBothAdmissions) {
  const DraftCase c = GetParam();
  showWithCatalog(2, c.admission);
  prepare(c.kind);
  ASSERT_TRUE(open(c.kind));
  const bool empty = c.kind == Kind::emptyBox || c.kind == Kind::emptyPage;
  if (!empty) type(" and more");
  const text::RichText written = canvas->richTextEditor()->snapshot();
  const text::TextRange selection{empty ? 0u : 2u, empty ? 0u : 3u};
  canvas->richTextEditor()->setLogicalSelection(selection);

  const std::string digest = drawing::textDraftCatalogDigest(owner->catalog);
  const std::optional<drawing::TextDraft> draft = canvas->captureTextDraft(digest);
  ASSERT_TRUE(draft.has_value());
  EXPECT_EQ(draft->baseCatalogDigest, digest);
  EXPECT_NO_THROW(drawing::validateTextDraft(*draft, owner->catalog));

  owner->reshow();  // the document opened again: no edit, the same catalog
  ASSERT_FALSE(canvas->editingRichText());
  EXPECT_TRUE(canvas->restoreTextDraft(*draft, owner->catalog)) << canvas->statusText();
  ASSERT_TRUE(canvas->editingRichText());
  EXPECT_TRUE(canvas->richTextEditor()->snapshot() == written);
  EXPECT_EQ(canvas->richTextEditor()->logicalSelection().offset, selection.offset);
  EXPECT_EQ(canvas->richTextEditor()->logicalSelection().length, selection.length);
  EXPECT_FALSE(canvas->richTextEditor()->undoManager().canUndo());
  if (c.kind == Kind::stickyBox) EXPECT_FALSE(canvas->richText().editedTextBox()->stickyParent.isZero());
  if (c.kind == Kind::newBox && c.admission == DrawingAdmission::standard) {
    saveScreenshot(canvas->grab().toImage(), "text_draft_restored");
  }
  EXPECT_TRUE(canvas->commitRichTextEditing());
}

INSTANTIATE_TEST_SUITE_P(
    Drafts, TextDraftTest,
    ::testing::Values(
        DraftCase{Kind::newBox, DrawingAdmission::standard}, DraftCase{Kind::newBox, DrawingAdmission::complete},
        DraftCase{Kind::storedBox, DrawingAdmission::standard}, DraftCase{Kind::storedBox, DrawingAdmission::complete},
        DraftCase{Kind::stickyBox, DrawingAdmission::standard}, DraftCase{Kind::stickyBox, DrawingAdmission::complete},
        DraftCase{Kind::newPage, DrawingAdmission::standard}, DraftCase{Kind::newPage, DrawingAdmission::complete},
        DraftCase{Kind::storedPage, DrawingAdmission::standard},
        DraftCase{Kind::storedPage, DrawingAdmission::complete}, DraftCase{Kind::emptyBox, DrawingAdmission::standard},
        DraftCase{Kind::emptyBox, DrawingAdmission::complete}, DraftCase{Kind::emptyPage, DrawingAdmission::standard},
        DraftCase{Kind::emptyPage, DrawingAdmission::complete}),
    name);

class TextDraftRulesTest : public TextDraftTest {};

// Capture: nothing without an edit; an empty digest is taken as given; a drawing change since the opening makes
// the base stale. Restore: a draft bound to a catalog beyond the interactive limits by its archive restores; a
// canvas whose marks differ from the catalog answers NO with the message, opens nothing and throws nothing.
TEST_F(TextDraftRulesTest, CaptureAndRestoreChecks) {
  showWithCatalog(1, DrawingAdmission::complete);
  EXPECT_FALSE(canvas->captureTextDraft("").has_value());
  ASSERT_TRUE(open(Kind::newBox));
  type("Draft");
  const std::optional<drawing::TextDraft> unbound = canvas->captureTextDraft("");
  ASSERT_TRUE(unbound.has_value());
  EXPECT_EQ(unbound->baseCatalogDigest, "");

  drawing::TextDraft archived = *unbound;
  archived.baseCatalogDigest = drawing::dataSHA256(drawing::encodePageCatalog(owner->catalog));
  owner->reshow();
  EXPECT_TRUE(canvas->restoreTextDraft(archived, owner->catalog)) << canvas->statusText();
  canvas->cancelRichTextEditing();

  // The canvas gains a mark that the catalog lacks.
  drawWave(0, 0.8);
  drawing::TextDraft bound = *unbound;
  bound.baseCatalogDigest = drawing::textDraftCatalogDigest(owner->catalog);
  EXPECT_FALSE(canvas->restoreTextDraft(bound, owner->catalog));
  EXPECT_FALSE(canvas->editingRichText());
  EXPECT_NE(canvas->statusText().find("Text draft canvas has changed"), std::string::npos);

  // A draft whose catalog is another version is refused by the draft check, again without a throw.
  drawing::TextDraft stale = bound;
  stale.baseCatalogDigest = std::string(64, '0');
  EXPECT_FALSE(canvas->restoreTextDraft(stale, owner->catalog));
  EXPECT_NE(canvas->statusText().find("Text draft belongs to a different document version"), std::string::npos);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
