// The editor's methods on the PDF's text, the selected drawings, sticky notes and pictures, through encoded
// messages.

#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <cmath>
#include "core/base/Hex.h"
#include "core/drawing/viewer/PageLayout.h"
#include "core/pdf/Document.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/clipboard/Pasteboard.h"
#include "tests/platform/plugin/editor/EditorChannelFixture.h"
#include "tests/platform/plugin/editor/EditorWorkerFixture.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos::testing {
namespace {

// Wraps the braces in a list value explicitly, so that nested calls can mix numbers, strings and
// further lists in one message.
FlutterValue list(std::initializer_list<FlutterValue> values) { return FlutterValue(FlutterValue::List(values)); }

// Despite the name the document holds the same page twice. Tests rely on that: page 2 is a valid
// target for notes and pictures, and page 3 is the first one out of range.
Bytes onePagePdf() {
  tolvo_pdf::testing::PageSpec page;
  page.width = 300;
  page.height = 400;
  page.content = tolvo_pdf::testing::textContent("Quoted words", 30, 350, 18);
  return tolvo_pdf::testing::simpleDocument({page, page});
}

// Encodes a single-colour picture in memory through a QBuffer. The same size must give the same
// bytes on each call, because the file dialog test compares the bytes it receives with a second
// encoding.
Bytes png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(200, 40, 90));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(data.begin(), data.end());
}

/// A pasteboard that offers one PNG picture and takes nothing.
class PicturePasteboard final : public Pasteboard {
 public:
  explicit PicturePasteboard(Bytes picture) : picture_(std::move(picture)) {}
  bool offers(std::string_view type) const override { return type == kPngPasteboardType; }
  // A picture larger than the caller's limit is answered like a missing type, with no data and not
  // with a cut-off copy.
  std::optional<Bytes> data(std::string_view type, std::size_t limit) const override {
    if (type != kPngPasteboardType || picture_.size() > limit) return std::nullopt;
    return picture_;
  }
  WriteResult writeItem(std::string_view, ByteSpan) override { return WriteResult::refused; }
  void writeStringItem(const std::string&, std::span<const Representation>) override {}
  // The count is constant because this board refuses writes, so a reader never sees its content as
  // changed.
  std::uint64_t changeCount() const override { return 1; }

 private:
  Bytes picture_;
};

// Drives one editor through channel messages while reading its canvas, document and jobs directly,
// so a test can compare what was answered with what happened. The helpers that use ASSERT leave
// only themselves on failure; the calling test goes on.
class EditorObjectMethodsTest : public EditorChannelTest {
 protected:
  // Keeps the PDF bytes in the fixture because reopen() must send the same ones again after a
  // close.
  void open() {
    view = &createView(1);
    view->resize(600, 800);
    pdf = onePagePdf();
    reopen();
  }
  // Sends the same bytes, member and document identity as the first opening. The tests that close
  // in between count on this to find their saved marks and receipts again.
  void reopen() {
    FlutterValue state = valueOf(editor(
        1, "open", mapOf({{"bytes", FlutterValue::bytes(pdf)}, {"memberId", "member-1"}, {"documentId", "doc-1"}})));
    ASSERT_EQ(state["isOpen"], FlutterValue(true));
  }
  // Reads the state from the view itself and not by a message, so polling it in a wait sends
  // nothing over the channel.
  FlutterValue current() { return view->state(); }
  // Callers fetch the token anew for nearly every request, because a policy message makes the
  // earlier one stale. Keep a copy only where the old value is the point.
  std::string textToken() { return current()["pdfTextSelection"]["token"].string(); }
  /// Waits until the catalog holds `count` marks and the last state says so.
  bool strokes(int count) {
    return spinUntil([&] { return current()["strokes"] == FlutterValue(count); });
  }

  /// Selects the first word of page 1 by a drag over its characters, as the pointer would.
  void selectFirstWord(std::int64_t id = 1) {
    // The message goes to the editor with this id while the drag goes to the canvas of `view`, so
    // both must name the same editor. The tool has to be enabled before the drag begins.
    valueOf(editor(id, "pdfTextSelection", mapOf({{"enabled", 1}, {"allowCopy", 1}})));
    const PageText text = view->document().background->textSnapshot(0, {});
    TPGuardedCanvas& canvas = view->canvas();
    // Averages the edges of a character's box in page units and then maps the point to the view. A
    // box from 0.10 to 0.14 across gives 0.12. The character must have a box, since the optional
    // is dereferenced unchecked, so use it for letters only.
    auto centre = [&](std::size_t index) {
      const TextBox box = *text.characters.at(index).box;
      return viewer::pageUnitToView(canvas.viewport().layout().pages[0], canvas.rotationForPage(0),
                                    {(box.left + box.right) / 2, (box.top + box.bottom) / 2});
    };
    // Characters 0 to 5 are the six letters of "Quoted". The three calls stand for press, move and
    // release and must keep that order.
    canvas.sourceText().beginTextSelectionAt(centre(0));
    canvas.sourceText().extendTextSelectionAt(centre(5));
    canvas.sourceText().endTextSelection();
    ASSERT_TRUE(spinUntil([&] { return current()["pdfTextSelection"]["phase"] == FlutterValue("selected"); }));
  }

  // Null until open() or a loop over several editors sets it. Helpers act on whichever editor it
  // points at, so a loop must reassign it before it calls them.
  TPDesktopEditor* view = nullptr;
  Bytes pdf;
};

// Follows the token through refused and accepted policy messages, then checks which actions are
// turned down with a current token and what a policy does to the active tool.
TEST_F(EditorObjectMethodsTest, PdfTextPolicyStalesTokensAndLeavesTheSelectionTool) {
  open();
  valueOf(editor(1, "pdfTextSelection", mapOf({{"enabled", 1}, {"allowCopy", 1}})));
  EXPECT_EQ(view->canvas().drawing().tool(), drawing::Tool::none);
  const std::string before = textToken();
  // Refused, and still the old token is stale.
  EXPECT_EQ(messageOf(editor(1, "pdfTextPolicy", mapOf({{"enabled", 1}}))), "Invalid PDF text policy");
  EXPECT_NE(textToken(), before);
  // The action itself is a supported one, so the refusal can only come from the stale token.
  EXPECT_EQ(messageOf(editor(1, "pdfTextAction", mapOf({{"token", before}, {"action", "clear"}}))),
            "PDF text selection changed");
  // The second row has an absent action. The loop then leaves the key out of the message
  // altogether, which must be answered like an unknown word.
  const struct {
    FlutterValue action;
    const char* message;
  } refusals[] = {
      {"rotate", "Unsupported PDF text action"},
      {FlutterValue(), "Unsupported PDF text action"},
      {"highlight", "PDF text highlight unavailable"},  // nothing selected
      {"copy", "PDF text copy unavailable"},
  };
  for (const auto& refusal : refusals) {
    // A current token in each row makes sure that the refusal is about the action and not about
    // staleness.
    FlutterValue::Map options{{"token", textToken()}};
    if (!refusal.action.isAbsent()) options.emplace_back("action", refusal.action);
    EXPECT_EQ(messageOf(editor(1, "pdfTextAction", FlutterValue(std::move(options)))), refusal.message);
  }
  EXPECT_EQ(messageOf(editor(1, "selectedPdfText", mapOf({{"token", textToken()}}))),
            "Selected PDF text is unavailable");

  // Forbidding selection while the tool is active returns to the pen with navigation; the tool stays refused.
  valueOf(editor(1, "pdfTextPolicy", mapOf({{"enabled", 0}, {"allowCopy", 1}, {"allowComments", 0}})));
  EXPECT_EQ(view->canvas().drawing().tool(), drawing::Tool::pen);
  EXPECT_TRUE(view->canvas().navigationMode());
  EXPECT_EQ(messageOf(editor(1, "pdfTextSelection", mapOf({{"enabled", 1}, {"allowCopy", 1}}))),
            "PDF text selection is disabled by host policy");
  // Without "allowComments" the earlier denial stays.
  valueOf(editor(1, "pdfTextPolicy", mapOf({{"enabled", 1}, {"allowCopy", 1}})));
  EXPECT_TRUE(view->textPolicy().commentsDenied);
}

// Reads the selection in both forms first, then withdraws the right to copy and tries each route
// to the pasteboard, and finally restores the right to prove that the policy alone had blocked it.
TEST_F(EditorObjectMethodsTest, TheSelectedTextAsSourceAndPhraseAndNoRouteCopiesItAgainstPolicy) {
  open();
  selectFirstWord();
  const FlutterValue phrase = valueOf(editor(1, "selectedPdfText", mapOf({{"token", textToken()}})));
  ASSERT_TRUE(phrase.isString());
  // rfind with position 0 is a prefix test. Only the first four letters are pinned, so the exact
  // end of the dragged selection may vary.
  EXPECT_EQ(phrase.string().rfind("Quot", 0), 0u) << phrase.string();

  const std::string token = textToken();
  const FlutterValue source = valueOf(editor(1, "selectedPdfTextSource", mapOf({{"token", token}})));
  EXPECT_EQ(source["text"], phrase);
  // The revision is the hash of the token's bytes, so it changes whenever the token does.
  // reviewedNote() below derives its source revision in the same way.
  EXPECT_EQ(source["revision"], FlutterValue(TPHash(asBytes(token))));
  EXPECT_EQ(source["link"]["scope"], list({"member-1", "doc-1", view->document().hash}));
  // A page identity travels as hex with two digits to a byte, so 32 characters stand for 16 bytes.
  EXPECT_EQ(source["link"]["pageId"].string().size(), 32u);
  EXPECT_TRUE(source["link"]["objectId"].isNull());

  // Copying forbidden: neither the method, nor the action bar's word, nor the key reaches the pasteboard.
  Pasteboard& board = Pasteboard::general();
  valueOf(editor(1, "pdfTextPolicy", mapOf({{"enabled", 1}, {"allowCopy", 0}})));
  // Taken after the policy change and before the first attempt, so one comparison after all four
  // attempts covers them together.
  const std::uint64_t count = board.changeCount();
  EXPECT_EQ(messageOf(editor(1, "pdfTextAction", mapOf({{"token", textToken()}, {"action", "copy"}}))),
            "PDF text copy unavailable");
  // These two words are sent through valueOf and not messageOf: no refusal text is expected here,
  // and only the unchanged count shows that nothing was written.
  valueOf(editor(1, "selectionAction", "copy"));
  valueOf(editor(1, "selectionAction", "cut"));
  QTest::keyClick(&view->canvas(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(board.changeCount(), count);
  EXPECT_EQ(messageOf(editor(1, "selectedPdfText", mapOf({{"token", textToken()}}))),
            "Selected PDF text is unavailable");

  // Allowed again, the same method copies.
  valueOf(editor(1, "pdfTextPolicy", mapOf({{"enabled", 1}, {"allowCopy", 1}})));
  valueOf(editor(1, "pdfTextAction", mapOf({{"token", textToken()}, {"action", "copy"}})));
  // Only growth is required, because one copy may raise the count by more than one.
  EXPECT_GT(board.changeCount(), count);
}

// Starts with the refusals that need an empty canvas, then takes one note through placing,
// locking, undo, redo and a new session. The order matters: the number of undo steps below depends
// on the edits made before it.
TEST_F(EditorObjectMethodsTest, StickyNotesLockUndoRedoAndReopen) {
  open();
  // Nothing selected: the toggles that change nothing answer the canvas's reason.
  EXPECT_EQ(messageOf(editor(1, "selectionAction", "lock")), "Select one image to lock or unlock");
  EXPECT_EQ(messageOf(editor(1, "selectionAction", "moveForward")), "Reordering is unavailable for this selection");
  // Unlike moveForward just above, this word is answered without an error even when nothing is
  // selected.
  valueOf(editor(1, "selectionAction", "bringToFront"));
  EXPECT_EQ(messageOf(editor(1, "selectionAction", "wiggle")), "Selection action unavailable");
  EXPECT_EQ(messageOf(editor(1, "imageCropAction", "apply")), "No active image crop");
  // The page is valid but the message has neither a color nor a paper, and the color is what the
  // answer complains about.
  EXPECT_EQ(messageOf(editor(1, "stickyNote", mapOf({{"page", 1}}))), "Invalid sticky color");
  EXPECT_EQ(messageOf(editor(1, "stickyNote",
                             mapOf({{"page", 1},
                                    {"paper", mapOf({{"kind", 0},
                                                     {"spacing", 300},
                                                     {"width", 100},
                                                     {"height", 100},
                                                     {"color", list({1, 1, 0.6})}})}}))),
            "Invalid sticky paper geometry");
  EXPECT_EQ(messageOf(editor(1, "selectionStyle", mapOf({{"token", "stale"}, {"width", 3}}))), "Selection changed");

  // Messages count pages from 1 while marks count from 0, so page 2 here is checked as page 1
  // below.
  valueOf(editor(1, "stickyNote", mapOf({{"page", 2}, {"color", list({1, 0.9, 0.5})}, {"point", list({0.3, 0.4})}})));
  const std::size_t marks = view->canvas().drawingCount();  // the note and the members it holds
  ASSERT_GT(marks, 0u);
  // The count is read from the canvas and not written as a literal, since a note brings member
  // marks with it. The same number must come back after redo and after reopening.
  ASSERT_TRUE(strokes(static_cast<int>(marks)));
  ASSERT_EQ(view->canvas().drawingSnapshot().front().page, 1);
  view->canvas().drawingSelection().selectDrawingIds(std::vector{view->canvas().drawingSnapshot().front().id});
  // The selected note offers its lock, its paper and its text.
  const FlutterValue selected = valueOf(editor(1, "fit"));
  EXPECT_EQ(selected["canLockSelectedImage"], FlutterValue(true));
  EXPECT_EQ(selected["canEditSelectedText"], FlutterValue(true));
  // Kind, spacing and size were not in the request, so these are the values a note gets by
  // default; only the color comes from the message.
  EXPECT_EQ(
      selected["selectedStickyPaper"],
      mapOf({{"kind", 0}, {"spacing", 24.0}, {"width", 200.0}, {"height", 200.0}, {"color", list({1.0, 0.9, 0.5})}}));
  EXPECT_EQ(valueOf(editor(1, "selectionAction", "lock"))["selectionLocked"], FlutterValue(true));
  EXPECT_EQ(valueOf(editor(1, "selectionAction", "lock"))["selectionLocked"], FlutterValue(false));  // a toggle

  // Three steps go back to an empty page: the second lock toggle, the first one and the placing of
  // the note. Another edit added above needs another step here. Each undo must settle in the
  // document's owner before the next is sent.
  for (int step = 0; step < 3; ++step) {
    valueOf(editor(1, "undo"));
    ASSERT_TRUE(spinUntil([&] { return !view->document().owner->busy(); }));
  }
  EXPECT_TRUE(strokes(0));
  // One redo brings back only the placing, which is enough for the full number of marks because
  // the note and its members arrive as one step.
  valueOf(editor(1, "redo"));
  EXPECT_TRUE(strokes(static_cast<int>(marks)));
  // The redo must have settled before the close, since the next session is expected to find the
  // note.
  ASSERT_TRUE(spinUntil([&] { return !view->document().owner->busy(); }));
  valueOf(editor(1, "close"));
  reopen();
  EXPECT_EQ(view->canvas().drawingCount(), marks);
  EXPECT_EQ(view->canvas().drawingSnapshot().front().tool, drawing::Tool::stickyNote);
}

// Sends a row of unusable requests first and checks that none leaves a job or a mark behind, then
// follows one good picture through crop, undo, redo and a new session.
TEST_F(EditorObjectMethodsTest, InsertImagePlacesUndoesReopensAndRefusesBadInput) {
  open();
  // Refused bytes still end a pending hand-off, so that the next choice is not jammed.
  view->jobs().imageHandoffPending = true;
  EXPECT_EQ(messageOf(editor(1, "insertImage", mapOf({{"bytes", FlutterValue::bytes(Bytes{})}, {"page", 1}}))),
            "Invalid image input");
  EXPECT_FALSE(view->jobs().imageHandoffPending);

  const Bytes picture = png(40, 30);
  // A PNG signature takes 8 bytes and the IHDR chunk 25, so 60 bytes still carry a complete header
  // with the right size. The failure must come from the missing picture data and not from the
  // header.
  Bytes truncated(picture.begin(), picture.begin() + 60);
  Bytes lying = picture;  // an IHDR that claims a raster far beyond the import limit
  // In a PNG the width starts at byte 16 and the height at byte 20, both big-endian. Setting the
  // top byte to 0x7f turns the width 40 into 2130706472 and the height 30 into 2130706462.
  lying[16] = 0x7f, lying[20] = 0x7f;
  // A null message means that any error will do, as for the two damaged pictures. An absent page
  // is left out of the request by the loop, which differs from sending 0.
  const struct {
    Bytes bytes;
    FlutterValue page;
    const char* message;
  } refusals[] = {
      {picture, FlutterValue(), "Projected drawing page out of range"},
      {picture, 0, "Projected drawing page out of range"},
      {picture, 3, "Projected drawing page out of range"},
      // 2^32 + 1 must not wrap to page 1 on the way to a page index.
      {picture, FlutterValue(std::int64_t{4294967297}), "Projected drawing page out of range"},
      {truncated, 1, nullptr},
      {lying, 1, nullptr},
  };
  for (const auto& refusal : refusals) {
    FlutterValue::Map options{{"bytes", FlutterValue::bytes(refusal.bytes)}};
    if (!refusal.page.isAbsent()) options.emplace_back("page", refusal.page);
    const FlutterReply reply = editor(1, "insertImage", FlutterValue(std::move(options)));
    ASSERT_TRUE(std::holds_alternative<FlutterError>(reply));
    if (refusal.message != nullptr) {
      EXPECT_EQ(messageOf(reply), refusal.message);
    }
    // Checked after each refusal, because a job still counted here would keep the editor looking
    // busy for the rows that follow.
    EXPECT_EQ(view->jobs().mediaJobs, 0u);
  }
  EXPECT_EQ(view->canvas().drawingCount(), 0u);

  valueOf(editor(1, "insertImage", mapOf({{"bytes", FlutterValue::bytes(picture)}, {"page", 2}})));
  ASSERT_TRUE(strokes(1));
  const drawing::Mark placed = view->canvas().drawingSnapshot().front();
  EXPECT_EQ(placed.tool, drawing::Tool::image);
  EXPECT_EQ(placed.page, 1);
  // An open crop holds the writing configuration until it is finished.
  view->canvas().drawingSelection().selectDrawingIds(std::vector{placed.id});
  const FlutterValue cropping = valueOf(editor(1, "selectionAction", "crop"));
  // Asserted before the checks below, since they would say nothing about cropping if the crop had
  // not opened.
  ASSERT_TRUE(view->canvas().imageCropping());
  EXPECT_EQ(cropping["imageCropping"], FlutterValue(true));
  EXPECT_EQ(cropping["selectionBusy"], FlutterValue(true));
  EXPECT_EQ(messageOf(editor(1, "writingConfiguration", mapOf({{"shapeHoldSeconds", 1}}))),
            "Finish the active edit before changing writing configuration");
  // The same configuration message is sent before and after the cancel, so the open crop is the
  // only difference between refusal and success.
  valueOf(editor(1, "imageCropAction", "cancel"));
  valueOf(editor(1, "writingConfiguration", mapOf({{"shapeHoldSeconds", 1}})));
  // A single undo removes the picture, which also shows that the cancelled crop and the
  // configuration left no undo step of their own.
  valueOf(editor(1, "undo"));
  EXPECT_TRUE(strokes(0));
  valueOf(editor(1, "redo"));
  EXPECT_TRUE(strokes(1));
  valueOf(editor(1, "close"));
  reopen();
  ASSERT_EQ(view->canvas().drawingCount(), 1u);
  // A mark alone is not enough: the picture it shows must have been restored with it.
  EXPECT_TRUE(view->canvas().drawingSnapshot().front().image != nullptr);
}

// The state's page is read off a line near the top of the view, so that with a strip of one page above the next it
// names the strip's page; "pageInView" names the page that fills the view. A note given no page lands whole there,
// and so does a picture sent to that page.
TEST_F(EditorObjectMethodsTest, NotesAndPicturesForThePageInViewLandWholeInSight) {
  open();
  TPGuardedCanvas& canvas = view->canvas();
  const auto& pages = canvas.viewport().layout().pages;
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(current()["pageInView"], FlutterValue(1));
  // Leaves the last 100 units of page 1 at the top of the view and page 2 below them. The two
  // assertions that follow confirm that "page" and "pageInView" really disagree here, without
  // which the rest would prove nothing.
  canvas.scrollTo({0, pages[0].y + pages[0].height - 100});
  const FlutterValue strip = current();
  ASSERT_EQ(strip["page"], FlutterValue(1));
  ASSERT_EQ(strip["pageInView"], FlutterValue(2));

  valueOf(editor(1, "stickyNote", mapOf({{"color", list({1, 0.9, 0.5})}})));
  // The note above names no page and the picture names the page in view; both ways must end on the
  // same page.
  valueOf(
      editor(1, "insertImage", mapOf({{"bytes", FlutterValue::bytes(png(40, 30))}, {"page", strip["pageInView"]}})));
  const viewer::Box seen = canvas.viewport().visible();
  int placed = 0;
  for (const drawing::Mark& m : canvas.drawingSnapshot()) {
    // A note also brings member marks. They are skipped, so that the count after the loop stands
    // for one note and one picture.
    if (m.tool != drawing::Tool::stickyNote && m.tool != drawing::Tool::image) continue;
    ++placed;
    ASSERT_EQ(m.page, 1);
    const viewer::Box& box = pages[1];
    // Mark bounds are fractions of the page and the visible box is in layout units. On a page at y
    // 600 with height 400, a top of 0.25 becomes 600 + 0.25 * 400 = 700.
    EXPECT_GE(box.y + m.bounds.top * box.height, seen.y);
    EXPECT_LE(box.y + m.bounds.bottom * box.height, seen.y + seen.height);
  }
  // Keeps the loop from passing because it found nothing to check.
  EXPECT_EQ(placed, 2);
  valueOf(editor(1, "close"));
  // Pages count from 1 in the state, so 0 means that no page is in view once the document is
  // closed.
  EXPECT_EQ(current()["pageInView"], FlutterValue(0));
}

// Keeps the shared thread pool, where pasted pictures are decoded, busy until it goes: work started meanwhile waits.
class PoolHold {
 public:
  // The old limit is saved before it is lowered to one thread, and the one task started then waits
  // at the gate. Work queued later finds no free thread.
  PoolHold() : saved_(QThreadPool::globalInstance()->maxThreadCount()) {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    // The task holds its own copy of the shared future, so it does not touch this object and may
    // finish after it is gone.
    QThreadPool::globalInstance()->start([gate = gate_] { gate.wait(); });
  }
  // Opens the gate and then restores the old limit. Without the release the blocked task would
  // occupy the global pool for good, for later tests as well.
  ~PoolHold() {
    release_.set_value();
    QThreadPool::globalInstance()->setMaxThreadCount(saved_);
  }

 private:
  // Must stay declared before gate_, whose initializer takes the future from this promise.
  std::promise<void> release_;
  std::shared_future<void> gate_ = release_.get_future().share();
  int saved_;
};

// Pastes a picture while the pool cannot decode it, checks that the close is refused during that
// time, and repeats the close when the picture has landed.
TEST_F(EditorObjectMethodsTest, CloseIfIdleWaitsForAPictureStillDecodingFromTheClipboard) {
  open();
  PicturePasteboard board(png(40, 30));
  {
    PoolHold hold;
    ASSERT_TRUE(view->canvas().clipboard().pasteFromPasteboard(board));
    ASSERT_TRUE(view->canvas().importingClipboardImage());
    // The answer has to come while the pool is still held, so a close that waited for the decoding
    // would run into the two-second limit here.
    const FlutterReply busy = await(send(editorChannelName(1), "closeIfIdle"), std::chrono::milliseconds(2000));
    ASSERT_TRUE(std::holds_alternative<FlutterError>(busy));
    EXPECT_EQ(std::get<FlutterError>(busy).code, "reconciliation_busy");
    // The refused close must not have cancelled the import. The picture expected after the block
    // depends on it.
    EXPECT_TRUE(view->canvas().importingClipboardImage());
  }
  ASSERT_TRUE(spinUntil([&] { return !view->canvas().importingClipboardImage(); }));
  EXPECT_TRUE(strokes(1));
  EXPECT_EQ(valueOf(editor(1, "closeIfIdle"))["isOpen"], FlutterValue(false));
}

// Blocks the editor's worker, queues an import behind it, disturbs the editor and then lets the
// worker go. Each disturbance gets its own editor, since suspension and close would spoil it for
// the next.
TEST_F(EditorObjectMethodsTest, AnImportThatRacesADisturbanceLandsNowhereAndAnswersOnce) {
  pdf = onePagePdf();
  // The note and the suspension are awaited inside the disturbance. The close is only sent, so
  // that the loop can go on to release the worker without waiting for its answer.
  const struct {
    const char* name;
    std::function<void(std::int64_t)> disturb;
  } disturbances[] = {
      {"drawing change",
       [this](std::int64_t id) {
         valueOf(editor(id, "stickyNote", mapOf({{"page", 1}, {"color", list({1, 1, 0.5})}})));
       }},
      {"suspension", [this](std::int64_t id) { valueOf(editor(id, "accessSuspended", 1)); }},
      {"close", [this](std::int64_t id) { send(editorChannelName(id), "close"); }},
  };
  std::int64_t id = 10;
  // Ids run from 11 to 13, and the document identity is built from the id, so the cases do not
  // share a document.
  for (const auto& disturbance : disturbances) {
    TPDesktopEditor& target = createView(++id);
    target.resize(600, 800);
    ASSERT_EQ(valueOf(editor(id, "open",
                             mapOf({{"bytes", FlutterValue::bytes(pdf)},
                                    {"memberId", "member-1"},
                                    {"documentId", "doc-" + std::to_string(id)}})))["isOpen"],
              FlutterValue(true));
    const std::size_t before = target.canvas().drawingCount();
    std::atomic<bool> released = false;
    // The task refers to a flag local to this iteration, so the flag has to be set before the
    // iteration ends. Until then work queued on this worker cannot run.
    target.worker()->async([&] {
      while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    auto pending =
        send(editorChannelName(id), "insertImage", mapOf({{"bytes", FlutterValue::bytes(png(8, 8))}, {"page", 1}}));
    // Gives the import time to be taken up with the target as it is now. Disturbing first would
    // test a request made after the change and not a race.
    spin(std::chrono::milliseconds(5));
    disturbance.disturb(id);
    released = true;
    EXPECT_EQ(messageOf(await(pending)), "Image target changed") << disturbance.name;
    // Leaves room for a second, late answer to arrive before the answers are counted.
    spin(std::chrono::milliseconds(20));
    EXPECT_EQ(pending->answers, 1) << disturbance.name;
    EXPECT_EQ(target.jobs().mediaJobs, 0u) << disturbance.name;
    for (const drawing::Mark& mark : target.canvas().drawingSnapshot()) {
      EXPECT_NE(mark.tool, drawing::Tool::image) << disturbance.name;
    }
    EXPECT_LE(before, target.canvas().drawingCount());
  }
}

// Fills the document exactly to its budget and then adds one picture. The insertion must be taken
// back, and the caller must hear the budget's reason and not a success.
TEST_F(EditorObjectMethodsTest, AnInsertionTheLegacyBudgetRevertsIsAnsweredWithItsReason) {
  open();
  drawing::Mark mark;
  mark.tool = drawing::Tool::pen;
  mark.points = {{0.2, 0.2}, {0.3, 0.3}};
  mark.bounds = {0.2, 0.2, 0.3, 0.3};
  std::vector<drawing::Mark> marks(2000, mark);  // exactly the legacy budget: accepted
  for (std::size_t i = 0; i < marks.size(); ++i) {
    // Two bytes keep 2000 ids distinct: the first counts within a block of 256 and the second
    // names the block. Index 0 gives 1 and 0, index 256 gives 1 and 1, and index 1999 gives 208
    // and 7.
    marks[i].id.bytes[0] = static_cast<std::uint8_t>(i + 1);
    marks[i].id.bytes[1] = static_cast<std::uint8_t>(i >> 8);
  }
  view->canvas().replaceDrawings(marks);
  // Waits for the catalog and not just the canvas. The empty error after it proves that 2000 marks
  // were accepted, so the refusal below belongs to mark 2001.
  ASSERT_TRUE(spinUntil([&] {
    return !view->document().owner->busy() && view->document().owner->catalog()->project().marks.size() == 2000;
  }));
  ASSERT_TRUE(view->document().error.empty());
  EXPECT_EQ(messageOf(editor(1, "insertImage", mapOf({{"bytes", FlutterValue::bytes(png(8, 8))}, {"page", 1}}))),
            "Annotation stroke budget exceeded");
  EXPECT_EQ(view->canvas().drawingCount(), 2000u);
}

// Covers the three ways a choice can end: no window, cancelled and accepted. It watches the
// pending flag in each, because a flag left set would block later choices.
TEST_F(EditorObjectMethodsTest, ChooseImageWithoutAWindowIsIdleAndASheetHandsOffOnce) {
  open();
  const FlutterValue none = valueOf(editor(1, "chooseImage"));
  EXPECT_FALSE(none.isPresent());  // null
  EXPECT_FALSE(view->jobs().imageHandoffPending);

  view->show();
  const std::filesystem::path file = data_.path() / "picture.png";
  {
    const Bytes bytes = png(12, 9);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the dialog can read it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Looks through all widgets because the test holds no pointer to the dialog. The visibility
  // check passes over one that has been dismissed but not yet destroyed.
  auto sheet = []() -> QFileDialog* {
    for (QWidget* widget : QApplication::allWidgets()) {
      if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog != nullptr && dialog->isVisible()) return dialog;
    }
    return nullptr;
  };
  // Cancelled: null, and idle again.
  auto cancelled = send(editorChannelName(1), "chooseImage");
  // The dialog opens while events are processed, so it has to be awaited. The assertion also
  // guards the dereference below.
  ASSERT_TRUE(spinUntil([&] { return sheet() != nullptr; }));
  EXPECT_TRUE(view->jobs().imageHandoffPending);
  sheet()->reject();
  const FlutterValue dropped = valueOf(await(cancelled));
  EXPECT_FALSE(dropped.isPresent());
  EXPECT_FALSE(view->jobs().imageHandoffPending);
  spin(std::chrono::milliseconds(20));

  auto chosen = send(editorChannelName(1), "chooseImage");
  ASSERT_TRUE(spinUntil([&] { return sheet() != nullptr; }));
  // "fileNameEdit" is the object name of the line edit in Qt's own widget dialog. A native dialog
  // has no such child, and the lookup would give null.
  sheet()->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(file.string()));
  // The model behind the sheet lists the folder in the background; the test answers it as a confirmed choice.
  static_cast<QDialog*>(sheet())->done(QDialog::Accepted);
  const FlutterValue bytes = valueOf(await(chosen));
  ASSERT_TRUE(bytes.isTypedData());
  EXPECT_EQ(*bytes.sharedData(), png(12, 9));
  // The bytes are with Dart: no second choice until they come back.
  EXPECT_EQ(messageOf(editor(1, "chooseImage")), "Image import already pending");
  // Bringing the bytes back ends the hand-off, which the refused second choice above shows to be
  // still open.
  valueOf(editor(1, "insertImage", mapOf({{"bytes", bytes}, {"page", 1}})));
  EXPECT_FALSE(view->jobs().imageHandoffPending);
}

/// A reviewed-note request for the current PDF text selection of `view`, under `applicationId`.
FlutterValue::Map reviewedNote(TPDesktopEditor& view, const std::string& token, const std::string& applicationId,
                               const std::string& text = "Reviewed wording") {
  // Without a selection there are no bounds to read, as after reopening. The fallback keeps the
  // request well formed, so that it is judged by its contents and not rejected for its shape.
  const TextBox bounds = view.canvas().sourceText().sourceCommentBounds().value_or(TextBox{0.1, 0.1, 0.2, 0.2});
  const EditorDocument& document = view.document();
  // The source revision is derived from the token, so whoever changes one must change the other.
  // The opt-in is the integer 1; the refusal table below shows that a boolean true is not
  // accepted.
  return {{"allowEnvelopeV2", 1},
          {"scope", list({document.member, document.ocrDocument, document.hash})},
          {"token", token},
          {"sourceRevision", TPHash(asBytes(token))},
          {"text", text},
          {"noteBounds", list({bounds.left, bounds.top, bounds.right, bounds.bottom})},
          {"applicationId", applicationId},
          {"pageId", toHex(document.owner->catalog()->page(0).id.bytes)}};
}

// Works on its own copy, so the caller's request stays intact. It only replaces an entry that
// exists: a misspelt key returns the map unchanged and adds nothing.
FlutterValue::Map with(FlutterValue::Map map, const std::string& key, FlutterValue value) {
  for (auto& [name, entry] : map) {
    if (name == FlutterValue(key)) entry = std::move(value);
  }
  return map;
}

// 32 lowercase hex digits, the form the identity must have. The same digits in capitals are among
// the refusals below.
constexpr char kApplication[] = "00112233445566778899aabbccddeeff";

// One request is sent in many forms: damaged, correct, repeated, reworded and after reopening.
// Through all of them the document may gain a single note and a single receipt.
TEST_F(EditorObjectMethodsTest, AReviewedNoteLandsOnceOnTheSelectedPageAndAReplayAfterReopeningAddsNothing) {
  open();
  selectFirstWord();
  const std::string token = textToken();
  const FlutterValue::Map request = reviewedNote(*view, token, kApplication);

  // Each row damages one field of a request that is otherwise valid. The text with a zero byte is
  // built with its length of 3, because a plain literal would end after the "a".
  const struct {
    const char* key;
    FlutterValue value;
    const char* message;
  } refusals[] = {
      {"allowEnvelopeV2", true, "Host must opt in to reviewed note transport v2"},
      {"scope", list({"member-1", "doc-1", "0"}), "Reviewed note source changed"},
      {"token", "99:0:" + token, "Invalid reviewed note source or text"},
      {"text", " \n\t", "Invalid reviewed note source or text"},
      {"text", std::string("a\0b", 3), "Invalid reviewed note source or text"},
      {"noteBounds", list({0.1, 0.2, 0.3}), "Invalid numeric array"},
      {"noteBounds", list({0.1, 0.2, 0.3, 1.5}), "Invalid numeric array value"},
      {"applicationId", "00112233445566778899AABBCCDDEEFF", "Invalid reviewed note identity"},
      {"applicationId", "00000000000000000000000000000000", "Missing reviewed note identity"},
      {"pageId", "abc", "Invalid reviewed note identity"},
  };
  for (const auto& refusal : refusals) {
    FlutterValue::Map changed = with(request, refusal.key, refusal.value);
    // A changed token gets its matching revision, so that the refusal is for the token itself and
    // not for a hash that no longer fits.
    if (std::string_view(refusal.key) == "token") {
      changed = with(changed, "sourceRevision", TPHash(asBytes(refusal.value.string())));
    }
    EXPECT_EQ(messageOf(editor(1, "applyReviewedPdfNote", FlutterValue(changed))), refusal.message) << refusal.key;
  }
  // Bounds off by the last digit name another selection.
  FlutterValue::Map moved = request;
  // nextafter moves the right edge by the smallest step a double has; from 0.5 it goes to about
  // 0.5000000000000001. The comparison with the selection must therefore be exact, without a
  // tolerance.
  for (auto& [name, entry] : moved) {
    if (name == FlutterValue("noteBounds")) {
      const FlutterValue::List& values = entry.list();
      entry = list({values[0].doubleValue(), values[1].doubleValue(), std::nextafter(values[2].doubleValue(), 2.0),
                    values[3].doubleValue()});
    }
  }
  EXPECT_EQ(messageOf(editor(1, "applyReviewedPdfNote", FlutterValue(moved))), "Reviewed note selection changed");
  EXPECT_EQ(view->canvas().drawingCount(), 0u);

  const FlutterValue applied = valueOf(editor(1, "applyReviewedPdfNote", FlutterValue(request)));
  EXPECT_EQ(applied["applicationId"], FlutterValue(kApplication));
  EXPECT_EQ(applied["pageId"], FlutterValue(request)["pageId"]);
  ASSERT_EQ(view->canvas().drawingCount(), 1u);
  const drawing::Mark note = view->canvas().drawingSnapshot().front();
  EXPECT_EQ(note.page, 0);
  EXPECT_EQ(applied["objectId"], FlutterValue(toHex(note.id.bytes)));
  EXPECT_FALSE(view->reviewedNotes().busy);
  ASSERT_EQ(view->reviewedNotes().receipts.size(), 1u);
  // Applying the note gives the selection a new token. The transition links the token the request
  // was made with to the one now current, so the host can follow the change.
  const FlutterValue transition = current()["reviewedNoteTransition"];
  EXPECT_EQ(transition["sourceToken"], FlutterValue(token));
  EXPECT_EQ(transition["resultToken"], current()["pdfTextSelection"]["token"]);

  // Again under the same identity: no selection needed, nothing added, the first identities.
  view->canvas().sourceText().clearSourceTextSelection();
  EXPECT_EQ(valueOf(editor(1, "applyReviewedPdfNote", FlutterValue(request))), applied);
  EXPECT_EQ(view->canvas().drawingCount(), 1u);
  // The same identity with other words is a different payload.
  EXPECT_EQ(messageOf(editor(1, "applyReviewedPdfNote", FlutterValue(with(request, "text", "Other")))),
            "Reviewed note application payload changed");
  // Neither the repetition nor the reworded request may have stored a second receipt.
  EXPECT_EQ(view->reviewedNotes().receipts.size(), 1u);

  valueOf(editor(1, "undo"));
  EXPECT_TRUE(strokes(0));
  valueOf(editor(1, "redo"));
  EXPECT_TRUE(strokes(1));
  // The redo has to settle before the close, because the next session must find both the note and
  // its receipt.
  ASSERT_TRUE(spinUntil([&] { return !view->document().owner->busy(); }));

  valueOf(editor(1, "close"));
  reopen();
  // The receipt came back with the document, and it is what recognises the identity in the new
  // session.
  ASSERT_EQ(view->reviewedNotes().receipts.size(), 1u);
  EXPECT_EQ(view->canvas().drawingCount(), 1u);
  // The old request names the closed session's selection; under a fresh token its source is another payload.
  EXPECT_EQ(messageOf(editor(1, "applyReviewedPdfNote", FlutterValue(request))),
            "Invalid reviewed note source or text");
  // Nothing is selected after reopening, so this request carries the fallback bounds. They are
  // replaced with the original ones below, which leaves the token and its revision as the
  // difference in the payload.
  const FlutterValue::Map replay = reviewedNote(*view, textToken(), kApplication);
  EXPECT_EQ(messageOf(editor(1, "applyReviewedPdfNote",
                             FlutterValue(with(replay, "noteBounds", FlutterValue(request)["noteBounds"])))),
            "Reviewed note application payload changed");
  EXPECT_EQ(view->canvas().drawingCount(), 1u);
  EXPECT_EQ(view->reviewedNotes().receipts.size(), 1u);
}

// Holds the worker so that the note stays pending, disturbs one condition it depends on, and
// expects that condition's own message. Whatever the cause, the busy flag must fall and no receipt
// may remain.
TEST_F(EditorObjectMethodsTest, AReviewedNoteThatRacesADisturbanceAnswersOnceAndClearsTheBusyFlag) {
  const struct {
    const char* name;
    std::function<void(TPDesktopEditor&, std::int64_t)> disturb;
    const char* message;
  } disturbances[] = {
      // A "close" would first save, which waits for no reviewed note: the session ends as a disposal ends it.
      {"close", [](TPDesktopEditor& target, std::int64_t) { target.closeSession(); }, "Reviewed note session changed"},
      {"suspension", [this](TPDesktopEditor&, std::int64_t id) { valueOf(editor(id, "accessSuspended", 1)); },
       "Reviewed note authorization changed"},
      {"policy", [](TPDesktopEditor& target, std::int64_t) { ++target.textPolicy().epoch; },
       "Reviewed note authorization changed"},
      {"drawing change",
       [](TPDesktopEditor& target, std::int64_t) {
         // The stroke lies on the second page and the note is meant for the first. A change
         // anywhere in the document is enough to turn the pending note down.
         drawing::Mark mark;
         mark.tool = drawing::Tool::pen;
         mark.page = 1;
         mark.points = {{0.2, 0.2}, {0.3, 0.3}};
         mark.bounds = {0.2, 0.2, 0.3, 0.3};
         mark.id.bytes[0] = 1;
         target.canvas().replaceDrawings({mark});
       },
       "Document changed while preparing the page action. Try again."},
      {"selection",
       [](TPDesktopEditor& target, std::int64_t) { target.canvas().sourceText().clearSourceTextSelection(); },
       "Reviewed note selection changed"},
  };
  std::int64_t id = 1;
  for (const auto& disturbance : disturbances) {
    // The fixture's pointer is moved to the new editor, since selectFirstWord() and textToken()
    // work through it.
    view = &createView(++id);
    view->resize(600, 800);
    pdf = onePagePdf();
    ASSERT_EQ(valueOf(editor(id, "open",
                             mapOf({{"bytes", FlutterValue::bytes(pdf)},
                                    {"memberId", "member-1"},
                                    {"documentId", "doc-" + std::to_string(id)}})))["isOpen"],
              FlutterValue(true));
    selectFirstWord(id);

    std::atomic<bool> released = false;
    view->worker()->async([&] {
      while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    auto pending = send(editorChannelName(id), "applyReviewedPdfNote",
                        FlutterValue(reviewedNote(*view, textToken(), kApplication)));
    spin(std::chrono::milliseconds(5));
    // Confirms that the request was taken up and is pending. Otherwise the disturbance would come
    // too early to race with it.
    EXPECT_TRUE(view->reviewedNotes().busy) << disturbance.name;
    // Undo is refused while the note is pending, so the history cannot move beneath it.
    EXPECT_EQ(messageOf(editor(id, "undo")), "Reviewed note adoption is pending") << disturbance.name;
    disturbance.disturb(*view, id);
    released = true;
    const FlutterReply reply = await(pending);
    ASSERT_TRUE(std::holds_alternative<FlutterError>(reply)) << disturbance.name;
    EXPECT_EQ(std::get<FlutterError>(reply).code, "tolvo_pdf_error") << disturbance.name;
    EXPECT_EQ(messageOf(reply), disturbance.message) << disturbance.name;
    spin(std::chrono::milliseconds(20));
    EXPECT_EQ(pending->answers, 1) << disturbance.name;
    EXPECT_FALSE(view->reviewedNotes().busy) << disturbance.name;
    EXPECT_TRUE(view->reviewedNotes().receipts.empty()) << disturbance.name;
    for (const drawing::Mark& mark : view->canvas().drawingSnapshot()) {
      EXPECT_EQ(mark.tool, drawing::Tool::pen) << disturbance.name;  // only the disturbance's own
    }
  }
}

// Reveals an anchored comment once undisturbed and then four times with something changing during
// the lookup. Each of these must end in the same stale answer, given once.
TEST_F(EditorObjectMethodsTest, ACommentSourceRevealThatTheDocumentOutrunsSaysTheSourceChanged) {
  open();
  // An anchored comment: showing it looks its text up again on the worker before the canvas moves.
  valueOf(editor(1, "pdfTextAnchors", mapOf({{"enabled", 1}})));
  selectFirstWord();
  valueOf(editor(1, "pdfTextComment", mapOf({{"token", textToken()}, {"text", "Anchored"}})));
  // The comment must be settled and counted in the state before the first query looks for it.
  ASSERT_TRUE(spinUntil([&] { return !view->document().owner->busy() && current()["strokes"] == FlutterValue(1); }));
  // Runs a fresh query for each reveal, because the disturbances make an earlier result token
  // stale. The single entry also proves that index 0 is the comment.
  auto comments = [&] {
    const FlutterValue found =
        valueOf(editor(1, "annotationQuery", mapOf({{"query", ""}, {"limit", 5}, {"kind", "comment"}})));
    EXPECT_EQ(found["entries"].list().size(), 1u);
    return found["token"];
  };
  auto show = [&](FlutterValue token) {
    return send(editorChannelName(1), "showAnnotation", mapOf({{"token", std::move(token)}, {"index", 0}}));
  };
  // Proves that the reveal works when nothing interferes, so the failures below are due to the
  // disturbances.
  EXPECT_EQ(valueOf(await(show(comments())))["page"], FlutterValue(1));

  // Each disturbance comes while the lookup waits behind a held worker; `settle` lets the editor come to rest.
  std::shared_ptr<Pending> queued;
  // The query and the bookmark are only sent while the worker is held, and their answers are
  // collected in `settle` after its release. Suspension is lifted there, so that the next row
  // starts with an editor in use.
  const struct {
    const char* name;
    std::function<void()> disturb;
    std::function<void()> settle;
  } disturbances[] = {
      {"suspension", [&] { valueOf(editor(1, "accessSuspended", 1)); },
       [&] { valueOf(editor(1, "accessSuspended", 0)); }},
      {"new query",
       [&] {
         queued = send(editorChannelName(1), "annotationQuery", mapOf({{"query", ""}, {"limit", 5}}));
       },
       [&] { valueOf(await(queued)); }},
      {"catalog edit",
       [&] {
         queued = send(editorChannelName(1), "setBookmark", mapOf({{"page", 1}, {"enabled", true}}));
       },
       [&] { valueOf(await(queued)); }},
      {"text policy",
       [&] {
         valueOf(editor(1, "pdfTextAnchors", mapOf({{"enabled", 1}})));
       },
       [] {}},
  };
  for (const auto& disturbance : disturbances) {
    SCOPED_TRACE(disturbance.name);
    // Fetched before the worker is held, so that the lookup started by the reveal is what waits
    // behind it.
    const FlutterValue token = comments();
    std::atomic<bool> released = false;
    view->worker()->async([&] {
      while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    auto pending = show(token);
    spin(std::chrono::milliseconds(20));
    // An answer at this point would mean that the reveal did not need the worker, and the
    // disturbance would then come too late.
    EXPECT_FALSE(pending->reply.has_value()) << "answered before the lookup ran";
    disturbance.disturb();
    released = true;
    const FlutterReply reply = await(pending);
    ASSERT_TRUE(std::holds_alternative<FlutterError>(reply));
    // The host gets a code of its own here and not the general "tolvo_pdf_error", so it can tell
    // an outdated result from a failure.
    EXPECT_EQ(std::get<FlutterError>(reply).code, "notes_stale");
    EXPECT_EQ(messageOf(reply), "Note source changed");
    disturbance.settle();
    spin(std::chrono::milliseconds(20));
    // Counted after settling, when the editor has finished the queued work that could have
    // produced a second answer.
    EXPECT_EQ(pending->answers, 1);
  }
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
