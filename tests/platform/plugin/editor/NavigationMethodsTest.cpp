/*
 * Drives an editor through its method channel and checks the replies for page moves, search,
 * thumbnails, OCR rasters, the notes list and workspace links. open() creates view 1 and loads a
 * generated PDF into it; editor() calls then yield a reply directly, while ask() leaves one
 * pending. For races a test holds a queue first, asks, disturbs the editor, releases the queue and
 * only then awaits the reply. Results that can go stale carry tokens, and the tests check which
 * later events retire them.
 */
#include <QColor>
#include <QImage>
#include <QTest>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "core/base/Hex.h"
#include "core/drawing/Identity.h"
#include "core/pdf/Document.h"
#include "core/text/RichText.h"
#include "platform/canvas/find/DocumentSearch.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/view/EditorViews.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "tests/platform/plugin/editor/EditorChannelFixture.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos::testing {
namespace {

using tolvo_pdf::testing::PageSpec;

FlutterValue list(std::initializer_list<FlutterValue> values) { return FlutterValue(FlutterValue::List(values)); }

/// A 300 × 400 page with its number in text and a red square in its top-left corner: what is up, left and red
/// can be told apart in a raster.
PageSpec markedPage(int number, const std::string& extra = "") {
  PageSpec page;
  page.width = 300;
  page.height = 400;
  // PDF coordinates start at the bottom left, so a square from y 340 with height 60 ends at 400,
  // the top edge of the page. The fill goes back to black before the text is drawn.
  page.content = "1 0 0 rg 0 340 60 60 re f 0 g " +
                 tolvo_pdf::testing::textContent("Page " + std::to_string(number) + " apple", 30, 200, 18);
  page.extra = extra;
  return page;
}

// A reply without an error gives a readable marker, so a failed comparison shows what happened
// instead of throwing.
std::string codeOf(const FlutterReply& reply) {
  if (const auto* error = std::get_if<FlutterError>(&reply)) return error->code;
  return "<no error>";
}

// Anything but typed data is reported and becomes a null image, so the caller's size check fails
// too instead of the access to the bytes.
QImage pngImage(const FlutterValue& value) {
  EXPECT_TRUE(value.isTypedData());
  if (!value.isTypedData()) return {};
  const Bytes& bytes = value.data();
  return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "PNG").convertToFormat(QImage::Format_RGB32);
}

// Thresholds instead of exact colours leave room for small shifts from rendering and scaling.
bool reddish(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60; }
bool whitish(QRgb pixel) { return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240; }

class NavigationTest : public EditorChannelTest {
 protected:
  // A test that stops on a failed ASSERT between hold and release would leave its job polling
  // forever; setting the flag here ends it before the base fixture is torn down.
  ~NavigationTest() override { released = true; }

  // The view is 600 by 800 points, twice a marked page in each direction. The bytes are kept
  // because later tests compare their SHA-256 with the source revision that the editor reports.
  FlutterValue open(std::vector<PageSpec> pages) {
    view = &createView(1);
    view->resize(600, 800);
    pdf = tolvo_pdf::testing::simpleDocument(pages);
    FlutterValue state = valueOf(editor(
        1, "open", mapOf({{"bytes", FlutterValue::bytes(pdf)}, {"memberId", "member-1"}, {"documentId", "doc-1"}})));
    EXPECT_EQ(state["isOpen"], FlutterValue(true));
    return state;
  }
  FlutterValue open(int pages = 3) {
    std::vector<PageSpec> specs;
    for (int i = 1; i <= pages; ++i) specs.push_back(markedPage(i));
    return open(specs);
  }
  // Sends without waiting for the answer. Work behind a held queue has to be asked for this way,
  // since its answer can come only after the release.
  std::shared_ptr<Pending> ask(const std::string& method, FlutterValue arguments = FlutterValue()) {
    return send(editorChannelName(1), method, std::move(arguments));
  }
  // The reply to a fit request carries the editor's state, which is how a test reads the current
  // page after a refused call.
  FlutterValue state() { return valueOf(editor(1, "fit")); }

  /// Holds the editor's worker queue, or the queue the canvas searches pages on, until `release`, so that a test can
  /// disturb the editor while a job waits.
  void holdWorker() { hold(*view->worker()); }
  void holdSearch() { hold(*view->canvas().search().worker()); }
  // The flag is cleared before the job is queued; otherwise the job could still see true and
  // finish at once. Both queues share this one flag, so release() frees whichever is held.
  void hold(SerialQueue& queue) {
    released = false;
    queue.async([this] {
      while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  void release() { released = true; }

  // Serves the other tests as a small catalog edit as well, wherever they need a change that
  // retires a result.
  void bookmark(int page, bool on = true) {
    valueOf(editor(1, "setBookmark", mapOf({{"page", page}, {"enabled", on}})));
  }

  // Set by open() to the view it has just created, and not owned here.
  TPDesktopEditor* view = nullptr;
  Bytes pdf;
  // Atomic because the held queue's thread polls it while the test thread writes it. It starts as
  // true, meaning nothing is held.
  std::atomic<bool> released = true;
};

TEST_F(NavigationTest, PagesSizesAndBookmarks) {
  open({markedPage(1), markedPage(2, "/Rotate 90"), markedPage(3)});
  // Page numbers on the channel count from one.
  EXPECT_EQ(valueOf(editor(1, "page", 3))["page"], FlutterValue(3));
  // Beyond the last page: refused, and the page stays.
  EXPECT_EQ(messageOf(editor(1, "page", 4)), "Invalid page");
  EXPECT_EQ(state()["page"], FlutterValue(3));
  EXPECT_EQ(valueOf(editor(1, "pageSize", 1)), list({300.0, 400.0}));
  // A page turned a quarter reports its height first.
  EXPECT_EQ(valueOf(editor(1, "pageSize", 2)), list({400.0, 300.0}));
  EXPECT_EQ(messageOf(editor(1, "pageSize", 4)), "Invalid page");

  EXPECT_EQ(valueOf(editor(1, "bookmarks")), list({}));
  // Set in the order 3, 1 but listed as 1, 3: the list follows the pages, not the order of
  // setting.
  bookmark(3);
  bookmark(1);
  EXPECT_EQ(valueOf(editor(1, "bookmarks")), list({1, 3}));
}

// At Fit Width the pages and their margins fill the view's width exactly, though the zoom computed back from that
// width may overshoot it by a rounding error (at 358, 381 and 384 points for these pages, among others): nothing
// then scrolls sideways, and no horizontal scroll bar shows.
TEST_F(NavigationTest, AtFitWidthNothingScrollsSideways) {
  open(3);
  view->show();
  TPDesktopScrollView& scroll = view->scroll();
  // Each whole width is tried, since the rounding error appears only at some of them.
  for (int width = 350; width <= 500; ++width) {
    SCOPED_TRACE(width);
    view->resize(width, 800);
    QCoreApplication::processEvents();
    valueOf(editor(1, "fit"));
    // Compared exactly: an excess of even a fraction of a point would give the scroll bar
    // something to scroll.
    ASSERT_EQ(view->canvas().viewport().visible().width, width);
    scroll.followCanvas();
    EXPECT_EQ(scroll.horizontalScrollBar().maximum(), 0);
    EXPECT_TRUE(scroll.horizontalScrollBar().isHidden());
  }
  // Zoomed in past the width, it does scroll.
  view->canvas().setZoomValue(2.0);
  // The loop ended at a width of 500, and a 300 point page at twice its size needs 600.
  scroll.followCanvas();
  EXPECT_GT(scroll.horizontalScrollBar().maximum(), 0);
}

TEST_F(NavigationTest, SearchFindsEveryHitAndShowsOne) {
  FlutterValue opened = open(3);
  // Refused are an empty query, one of 257 characters, one with a NUL inside and a number. The NUL
  // case passes its length explicitly, as the string would otherwise end at the NUL.
  for (const FlutterValue& bad :
       {FlutterValue(""), FlutterValue(std::string(257, 'a')), FlutterValue(std::string("a\0b", 3)), FlutterValue(3)}) {
    EXPECT_EQ(messageOf(editor(1, "search", bad)), "Invalid search query");
  }
  FlutterValue found = valueOf(editor(1, "search", "apple"));
  // Every page says apple once, so three pages give three matches in page order, and index 2 is
  // the one on page 3.
  ASSERT_EQ(found["matches"].list().size(), 3u);
  EXPECT_EQ(found["matches"].list()[2], mapOf({{"page", 3}, {"excerpt", "apple"}}));
  EXPECT_EQ(found["truncated"], FlutterValue(false));
  const std::string token = found["token"].string();

  EXPECT_EQ(valueOf(editor(1, "showSearchResult", mapOf({{"token", token}, {"index", 2}})))["page"], FlutterValue(3));
  // With a valid token, index 3 is just past the three matches and is called unavailable. Index
  // 1000 below gets the other message although its token is valid too.
  EXPECT_EQ(messageOf(editor(1, "showSearchResult", mapOf({{"token", token}, {"index", 3}}))),
            "Search result is unavailable");
  // Index 0 exists, so it is the foreign token alone that causes this refusal.
  EXPECT_EQ(messageOf(editor(1, "showSearchResult", mapOf({{"token", "0:0:0"}, {"index", 0}}))),
            "Search result changed");
  EXPECT_EQ(messageOf(editor(1, "showSearchResult", mapOf({{"token", token}, {"index", 1000}}))),
            "Search result changed");

  // A second search while the first runs cancels it; its token's epoch is one higher.
  holdSearch();
  // Both are sent while the search queue is held. The first must be answered before the release,
  // so its cancellation does not depend on the queue moving.
  auto first = ask("search", "Page");
  auto second = ask("search", "Page");
  EXPECT_EQ(messageOf(await(first)), "Search cancelled");
  release();
  FlutterValue again = valueOf(await(second));
  EXPECT_EQ(again["matches"].list().size(), 3u);
  // The same query on the same document still gets a new token, so a token stands for one search
  // and not for its text.
  EXPECT_NE(again["token"].string(), token);

  // A catalog edit retires the result.
  bookmark(2);
  EXPECT_EQ(messageOf(editor(1, "showSearchResult", mapOf({{"token", again["token"]}, {"index", 0}}))),
            "Search result changed");
  // Counted at the end, after both jobs had their chance to run: a cancelled search whose job
  // answered once more would make this 3.
  EXPECT_EQ(first->answers + second->answers, 2);
}

TEST_F(NavigationTest, ASearchWhoseFindIsResetForAnotherDocumentIsNotAnEmptyResult) {
  open(2);
  holdSearch();
  auto pending = ask("search", "apple");
  // Runs the event loop briefly so that the request is under way before the document is replaced.
  spin(std::chrono::milliseconds(20));
  // The canvas is handed another document while the find waits for the worker.
  auto other = std::make_shared<const Document>(tolvo_pdf::testing::textDocument("apple"), "");
  view->canvas().showDocument(other, std::vector<PageSize>{other->pageSize(0)});
  release();
  // The word is in both documents, so an empty list would be false for either; the caller has to
  // hear that the target changed.
  EXPECT_EQ(messageOf(await(pending)), "Search target changed");
  EXPECT_EQ(pending->answers, 1);
}

TEST_F(NavigationTest, ThumbnailsShowThePageAsDisplayedWithItsMarks) {
  open({markedPage(1), markedPage(2, "/Rotate 90")});
  // The pen has to be chosen before the mouse events below, which are to draw a stroke. The colour
  // is given as red, green and blue from 0 to 1, here pure blue.
  valueOf(editor(1, "tool",
                 mapOf({{"tool", "pen"},
                        {"color", list({0, 0, 1})},
                        {"width", 2},
                        {"strokePattern", 0},
                        {"tapePattern", 0},
                        {"eraserRadius", 8}})));
  TPGuardedCanvas& canvas = view->canvas();
  QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(200, 300));
  QTest::mouseMove(&canvas, QPoint(250, 340));
  QTest::mouseMove(&canvas, QPoint(300, 380));
  QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(300, 380));
  // The stroke is not counted the moment the mouse is released, so wait for a published state that
  // reports it; only then can the preview be expected to show it.
  ASSERT_TRUE(spinUntil([&] {
    auto states = published(editorChannelName(1));
    return !states.empty() && states.back()["strokes"] == FlutterValue(1);
  })) << published(editorChannelName(1)).back();

  EXPECT_EQ(messageOf(editor(1, "thumbnail", 3)), "Invalid preview page");
  // 300 × 400 points at 384 / 400: the red corner top left, the blue stroke across the middle, white elsewhere.
  QImage upright = pngImage(valueOf(editor(1, "thumbnail", 1)));
  // The longer side becomes 384 pixels: 400 × 0.96 = 384 and 300 × 0.96 = 288. The 60 point square
  // covers about 57 pixels, so pixel (20, 20) is well inside it.
  ASSERT_EQ(upright.size(), QSize(288, 384));
  EXPECT_TRUE(reddish(upright.pixel(20, 20)));
  EXPECT_TRUE(whitish(upright.pixel(268, 364)));
  // Blue pixels are counted over the whole image, so the test does not depend on exactly where the
  // stroke lands.
  int blue = 0;
  for (int y = 0; y < upright.height(); ++y) {
    for (int x = 0; x < upright.width(); ++x) {
      const QRgb pixel = upright.pixel(x, y);
      if (qBlue(pixel) > 200 && qRed(pixel) < 80 && qGreen(pixel) < 80) ++blue;
    }
  }
  EXPECT_GT(blue, 50) << "the stroke is missing from the preview";

  // Turned a quarter clockwise: wider than high, the red corner top right.
  QImage turned = pngImage(valueOf(editor(1, "thumbnail", 2)));
  // The rotated page is displayed as 400 by 300, hence 384 by 288. Its red corner is probed 20
  // pixels from the right edge, at 384 - 20 = 364.
  ASSERT_EQ(turned.size(), QSize(384, 288));
  EXPECT_TRUE(reddish(turned.pixel(364, 20)));
  EXPECT_TRUE(whitish(turned.pixel(20, 20)));
}

TEST_F(NavigationTest, AtMostTwoThumbnailsAndStaleOnesSaySo) {
  open(3);
  holdWorker();
  auto one = ask("thumbnail", 1);
  auto two = ask("thumbnail", 2);
  // The worker is still held, so this refusal has to come without it; a third job queued behind
  // the hold would never be answered here.
  FlutterReply third = editor(1, "thumbnail", 3);
  EXPECT_EQ(codeOf(third), "thumbnail_busy");
  EXPECT_EQ(messageOf(third), "Preview busy");
  // Suspending access while they wait makes both stale; each lowers the count, so the next one is admitted.
  valueOf(editor(1, "accessSuspended", 1));
  release();
  // The two stale replies are checked from two sides, one by its code and the other by its
  // message.
  EXPECT_EQ(codeOf(await(one)), "thumbnail_stale");
  EXPECT_EQ(messageOf(await(two)), "Preview changed");
  valueOf(editor(1, "accessSuspended", 0));
  // Succeeds only if both stale jobs gave back their places and access is open again.
  EXPECT_FALSE(pngImage(valueOf(editor(1, "thumbnail", 3))).isNull());
  EXPECT_EQ(one->answers + two->answers, 2);
}

TEST_F(NavigationTest, APageWhoseTextCannotBeLaidOutHasNoPreview) {
  open(2);
  // Notes that hold far more page text than its region on page 2 takes, as notes written by another layout may:
  // the presentation leaves that text out and reports the page.
  std::string longText;
  // 80 times 37 characters make 2960, far more than a region of 64 by 24 points can show.
  for (int i = 0; i < 80; ++i) longText += "far too much text for a small region ";
  // The outer optional tells whether the completion has run, the inner one carries its error
  // message. An engaged outer value holding nullopt therefore means success.
  std::optional<std::optional<std::string>> finished;
  // The completion writes to a local by reference, so the test waits for it before going on.
  // Catalog pages count from zero: page(1) is the second page, asked for as thumbnail 2 below.
  view->document().owner->performEditWithCompletion(
      [longText](drawing::PageCatalog& catalog) {
        catalog.createPageText(
            text::RichText::fromParagraphs({text::Paragraph(text::ParagraphStyle{}, {text::Run{longText, {}}})}),
            {{catalog.page(1).id, {0, 0, 64, 24}}});
      },
      [&](const std::optional<std::string>& message) { finished = message; });
  ASSERT_TRUE(spinUntil([&] { return finished.has_value(); }));
  ASSERT_EQ(*finished, std::nullopt);

  const FlutterReply refused = editor(1, "thumbnail", 2);
  EXPECT_EQ(codeOf(refused), "thumbnail_failed");
  EXPECT_EQ(messageOf(refused), "Preview unavailable");
  // A failed job must lower the count as well, or two failures would use up both places and block
  // later previews.
  EXPECT_EQ(view->jobs().thumbnailJobs, 0u);
  // The failure stays with its page: page 1 of the same document still has a preview.
  EXPECT_FALSE(pngImage(valueOf(editor(1, "thumbnail", 1))).isNull());
}

TEST_F(NavigationTest, TheOcrRasterIsTheCurrentPageUnrotatedWithoutMarks) {
  FlutterValue opened = open({markedPage(1), markedPage(2, "/Rotate 90")});
  // The request must repeat the epoch and revision from the opening reply, which is how the editor
  // can tell that the host's picture of the document is out of date.
  const FlutterValue epoch = opened["pageRemovalEpoch"];
  const FlutterValue revision = opened["revision"];
  auto request = [&](int page, FlutterValue expectedEpoch, FlutterValue expectedRevision) {
    return editor(1, "ocrRaster",
                  mapOf({{"page", page}, {"expectedEpoch", expectedEpoch}, {"expectedRevision", expectedRevision}}));
  };
  // A missing revision is refused with the same message as a page outside the document, which is
  // page 3 of 2 in the next check.
  EXPECT_EQ(messageOf(editor(1, "ocrRaster", mapOf({{"page", 1}, {"expectedEpoch", epoch}}))), "Invalid OCR page");
  EXPECT_EQ(messageOf(request(3, epoch, revision)), "Invalid OCR page");
  // Only the page on screen, as the host last saw the document.
  EXPECT_EQ(messageOf(request(2, epoch, revision)), "OCR page changed");
  // Page and revision are right and only the epoch is one too high, so the epoch is compared on
  // its own.
  EXPECT_EQ(messageOf(request(1, epoch.integerValue() + 1, revision)), "OCR page changed");

  FlutterValue raster = valueOf(request(1, epoch, revision));
  // The raster has two pixels per point: 300 by 400 becomes 600 by 800. The red square then spans
  // 120 pixels, with (40, 40) inside it.
  EXPECT_EQ(raster["width"], FlutterValue(600));
  EXPECT_EQ(raster["height"], FlutterValue(800));
  const FlutterValue& key = raster["key"];
  EXPECT_EQ(key["accountScope"], FlutterValue("member-1"));
  EXPECT_EQ(key["documentId"], FlutterValue("doc-1"));
  // The source revision is the SHA-256 of the very bytes that were opened.
  EXPECT_EQ(key["sourceRevision"], FlutterValue(drawing::dataSHA256(pdf)));
  EXPECT_TRUE(isLowerHex(key["pageId"].string(), 32));
  QImage image = pngImage(raster["png"]);
  ASSERT_EQ(image.size(), QSize(600, 800));
  EXPECT_TRUE(reddish(image.pixel(40, 40)));
  EXPECT_TRUE(whitish(image.pixel(560, 760)));

  // A line of it is revealed by its token; bounds must enclose something.
  const std::string token = raster["navigationToken"].string();
  EXPECT_EQ(token.size(), 36u);
  auto reveal = [&](const std::string& with, FlutterValue bounds) {
    return editor(1, "revealOcrLine", mapOf({{"token", with}, {"bounds", bounds}}));
  };
  EXPECT_EQ(valueOf(reveal(token, list({0.1, 0.4, 0.6, 0.5})))["page"], FlutterValue(1));
  // The bounds are left, top, right and bottom: left and right are both 0.1 here, so they enclose
  // nothing. Read as a width, the same 0.1 would have been acceptable.
  EXPECT_EQ(messageOf(reveal(token, list({0.1, 0.2, 0.1, 0.3}))), "Invalid OCR result bounds");
  // 1.5 lies outside the page, whose sides run from 0 to 1. This and the wrong count of numbers
  // below are refused with messages of their own.
  EXPECT_EQ(messageOf(reveal(token, list({0.1, 0.2, 1.5, 0.3}))), "Invalid numeric array value");
  EXPECT_EQ(messageOf(reveal(token, list({0.1, 0.2, 0.3}))), "Invalid numeric array");

  // A second raster withdraws the first token.
  FlutterValue next = valueOf(request(1, epoch, revision));
  // Nothing changed between the two requests, yet the token is new: only the latest raster can be
  // navigated.
  EXPECT_NE(next["navigationToken"].string(), token);
  EXPECT_EQ(messageOf(reveal(token, list({0.1, 0.4, 0.6, 0.5}))), "OCR result source changed");
  // ... and a catalog edit the second.
  bookmark(1);
  EXPECT_EQ(messageOf(reveal(next["navigationToken"].string(), list({0.1, 0.4, 0.6, 0.5}))),
            "OCR result source changed");
}

TEST_F(NavigationTest, AnOcrRasterThatOutlivesItsPageIsStale) {
  FlutterValue opened = open(2);
  FlutterValue arguments =
      mapOf({{"page", 1}, {"expectedEpoch", opened["pageRemovalEpoch"]}, {"expectedRevision", opened["revision"]}});
  holdWorker();
  auto pending = ask("ocrRaster", arguments);
  // One raster at a time: the second request is refused at once instead of being queued behind the
  // first.
  EXPECT_EQ(messageOf(editor(1, "ocrRaster", arguments)), "OCR raster is busy");
  // Turning the page does not need the held worker, so the change is complete before the waiting
  // job runs.
  valueOf(editor(1, "page", 2));
  release();
  FlutterReply stale = await(pending);
  EXPECT_EQ(codeOf(stale), "ocr_stale");
  EXPECT_EQ(messageOf(stale), "OCR page changed");
  valueOf(editor(1, "page", 1));
  // The arguments of the stale request work again once page 1 is back. Turning pages changes
  // neither epoch nor revision, and the stale job has cleared its busy flag.
  EXPECT_EQ(valueOf(editor(1, "ocrRaster", arguments))["width"], FlutterValue(600));
}

TEST_F(NavigationTest, WorkersAnswerOnceWhateverDisturbsThem) {
  // Each job waits behind a held worker while the editor is disturbed; each answers once with its stale code and
  // leaves its busy flag clear.
  struct Case {
    const char* disturbance;
    std::function<void()> disturb;
  };
  // Filled by the close case only, and shared between its lambda and the loop body, which awaits
  // it after the release.
  std::shared_ptr<Pending> closing;
  const std::vector<Case> cases = {
      {"suspension", [&] { valueOf(editor(1, "accessSuspended", 1)); }},
      // Closing waits for the worker itself, so its own answer is awaited after the release.
      {"close", [&] { closing = ask("close"); }},
  };
  // Every round opens an editor of its own, queues three different jobs behind the hold, disturbs
  // the editor and then lets the jobs run.
  for (const Case& disturbance : cases) {
    SCOPED_TRACE(disturbance.disturbance);
    FlutterValue opened = open(2);
    holdWorker();
    auto thumbnail = ask("thumbnail", 1);
    auto raster = ask(
        "ocrRaster",
        mapOf({{"page", 1}, {"expectedEpoch", opened["pageRemovalEpoch"]}, {"expectedRevision", opened["revision"]}}));
    auto notes = ask("annotationQuery", mapOf({{"query", ""}, {"limit", 5}}));
    disturbance.disturb();
    release();
    EXPECT_EQ(codeOf(await(thumbnail)), "thumbnail_stale");
    EXPECT_EQ(codeOf(await(raster)), "ocr_stale");
    EXPECT_EQ(codeOf(await(notes)), "notes_stale");
    // Taking the pointer out leaves closing empty, so a later round would not await an answer that
    // has already been read.
    if (closing != nullptr) valueOf(await(std::exchange(closing, nullptr)));
    // Leaves time for a surplus answer to arrive before the answers are counted.
    spin(std::chrono::milliseconds(20));
    EXPECT_EQ(thumbnail->answers + raster->answers + notes->answers, 3);
    EXPECT_EQ(view->jobs().thumbnailJobs, 0u);
    EXPECT_FALSE(view->ocr().rasterBusy);
    EXPECT_FALSE(view->notes().busy);
    // Comes after the flags have been read through the view, and gives the next round a fresh
    // editor instead of a suspended or closed one.
    dropViews();
    spin(std::chrono::milliseconds(20));
  }
}

TEST_F(NavigationTest, TheNotesListPagesThroughTheIndexAndFindsItsRowsAgain) {
  open(3);
  // Refused are a limit of 0, a limit of 2001, a missing limit and a query of 257 characters.
  for (const FlutterValue& bad : {mapOf({{"query", ""}, {"limit", 0}}), mapOf({{"query", ""}, {"limit", 2001}}),
                                  mapOf({{"query", ""}}), mapOf({{"query", std::string(257, 'a')}, {"limit", 1}})}) {
    EXPECT_EQ(messageOf(editor(1, "annotationQuery", bad)), "Invalid annotation query");
  }
  EXPECT_EQ(messageOf(editor(1, "annotationQuery", mapOf({{"query", ""}, {"limit", 5}, {"kind", "Comment"}}))),
            "Invalid annotation kind");
  EXPECT_EQ(messageOf(editor(1, "annotationQuery", mapOf({{"query", ""}, {"limit", 5}, {"page", 4}}))),
            "Invalid annotation page");

  bookmark(1);
  bookmark(3);
  // A null kind filters nothing, as if it were left out. With a limit of 1 the total still counts
  // both bookmarks, and truncated says that the list is shorter.
  FlutterValue all =
      valueOf(editor(1, "annotationQuery", mapOf({{"query", ""}, {"limit", 1}, {"kind", FlutterValue::null()}})));
  EXPECT_EQ(all["total"], FlutterValue(2));
  EXPECT_EQ(all["truncated"], FlutterValue(true));
  ASSERT_EQ(all["entries"].list().size(), 1u);
  const FlutterValue& row = all["entries"].list()[0];
  // A bookmark belongs to its page and not to an object on it, so its row has no object id.
  EXPECT_EQ(row["objectId"], FlutterValue::null());
  EXPECT_EQ(row["page"], FlutterValue(1));
  EXPECT_EQ(row["kind"], FlutterValue("bookmark"));
  EXPECT_EQ(row["locked"], FlutterValue(false));

  FlutterValue third =
      valueOf(editor(1, "annotationQuery", mapOf({{"query", ""}, {"limit", 5}, {"kind", "bookmark"}, {"page", 3}})));
  ASSERT_EQ(third["entries"].list().size(), 1u);
  EXPECT_EQ(third["entries"].list()[0]["page"], FlutterValue(3));
  EXPECT_EQ(third["truncated"], FlutterValue(false));
  const FlutterValue token = third["token"];
  EXPECT_NE(token, all["token"]);

  // Calls a method on the first row of the list that the token names; revealed is sent only when a
  // value for it is given.
  auto row0 = [&](const char* method, FlutterValue with, FlutterValue extra = FlutterValue()) {
    FlutterValue::Map arguments = {{"token", with}, {"index", 0}};
    if (extra.isPresent()) arguments.emplace_back("revealed", extra);
    return editor(1, method, FlutterValue(std::move(arguments)));
  };
  // The second query replaced the first list, so the older token is refused although its bookmark
  // still exists.
  EXPECT_EQ(messageOf(row0("showAnnotation", all["token"])), "Notes changed");
  EXPECT_EQ(valueOf(row0("showAnnotation", token))["page"], FlutterValue(3));
  // The row is a bookmark, so it can be shown but neither edited as a note nor previewed as tape.
  EXPECT_EQ(messageOf(row0("editAnnotation", token)), "Note editing unavailable");
  EXPECT_EQ(messageOf(row0("previewTape", token, 1)), "Tape review unavailable");
  // Rows outlive catalog edits and are found again; a removed one says so.
  bookmark(3, false);
  EXPECT_EQ(messageOf(row0("showAnnotation", token)), "Note removed");

  EXPECT_FALSE(valueOf(editor(1, "clearAnnotationQuery")).isPresent());
  // The row's bookmark is gone as well, but the token is checked first, so the answer is not that
  // the note was removed.
  EXPECT_EQ(messageOf(row0("showAnnotation", token)), "Notes changed");
}

TEST_F(NavigationTest, AQueryClearedWhileItRunsIsStaleAndAdmitsTheNext) {
  open(2);
  holdWorker();
  auto running = ask("annotationQuery", mapOf({{"query", ""}, {"limit", 5}}));
  EXPECT_EQ(messageOf(editor(1, "annotationQuery", mapOf({{"query", ""}, {"limit", 5}}))), "Annotation index busy");
  // Clearing works while the query is still waiting; the job finds this out when it runs and
  // answers as stale.
  valueOf(editor(1, "clearAnnotationQuery"));
  release();
  FlutterReply stale = await(running);
  EXPECT_EQ(codeOf(stale), "notes_stale");
  EXPECT_EQ(messageOf(stale), "Notes changed");
  // Finding nothing is a success: the list is empty, the total is 0, and there is still a token.
  FlutterValue fresh = valueOf(editor(1, "annotationQuery", mapOf({{"query", "nothing like it"}, {"limit", 5}})));
  EXPECT_EQ(fresh["entries"], list({}));
  EXPECT_EQ(fresh["total"], FlutterValue(0));
  EXPECT_EQ(fresh["token"].string().size(), 36u);
}

TEST_F(NavigationTest, AQueryThatTheIndexRefusesCouldNotLoadNotes) {
  open(2);
  bookmark(1);
  // Within the channel's limits, but holding control characters that no note text may hold: the index refuses
  // them on the worker, and the host hears only that the notes could not be loaded.
  for (const std::string& text : {std::string("page\x01"), std::string("\x7f"), std::string("a\xC2\x85")}) {
    // Traced as hex because the characters under test cannot be printed. The last query holds C2
    // 85, the UTF-8 form of the control character U+0085, which a check of single bytes below 0x20
    // would miss.
    SCOPED_TRACE(toHex(asBytes(text)));
    // A good query comes first in each round, so that there is a list which the failing one can be
    // seen to discard.
    const FlutterValue found = valueOf(editor(1, "annotationQuery", mapOf({{"query", ""}, {"limit", 5}})));
    ASSERT_EQ(found["entries"].list().size(), 1u);
    const FlutterReply failed = editor(1, "annotationQuery", mapOf({{"query", text}, {"limit", 5}}));
    EXPECT_EQ(codeOf(failed), "notes_failed");
    EXPECT_EQ(messageOf(failed), "Could not load notes");
    // The failure must also free the index, or the good query of the next round would be refused
    // as busy.
    EXPECT_FALSE(view->notes().busy);
    EXPECT_TRUE(view->notes().identity.empty());
    EXPECT_TRUE(view->notes().rows.empty());
    // The rows of the list before are gone with it.
    EXPECT_EQ(messageOf(editor(1, "showAnnotation", mapOf({{"token", found["token"]}, {"index", 0}}))),
              "Notes changed");
  }
}

TEST_F(NavigationTest, WorkspaceLocationsGoOutAndComeBack) {
  open(3);
  valueOf(editor(1, "page", 2));
  // Argument 0 asks for the page alone. 1 asks for a selected note, of which there is none here,
  // and 2 is not accepted.
  FlutterValue location = valueOf(editor(1, "workspaceLocation", 0));
  EXPECT_EQ(location["scope"], list({"member-1", "doc-1", drawing::dataSHA256(pdf)}));
  EXPECT_EQ(location["objectId"], FlutterValue::null());
  const std::string pageId = location["pageId"].string();
  EXPECT_TRUE(isLowerHex(pageId, 32));
  EXPECT_EQ(messageOf(editor(1, "workspaceLocation", 1)), "Select one note to link");
  EXPECT_EQ(messageOf(editor(1, "workspaceLocation", 2)), "Workspace location unavailable");

  // Back to page 1 first, so that arriving on page 2 below proves that the link was followed.
  valueOf(editor(1, "page", 1));
  // An absent object leaves the key out while a null one is sent as null; both must lead to the
  // page itself.
  auto follow = [&](FlutterValue scope, std::string page, FlutterValue object = FlutterValue()) {
    FlutterValue::Map arguments = {{"scope", scope}, {"pageId", page}};
    if (!object.isAbsent()) arguments.emplace_back("objectId", object);
    return editor(1, "showWorkspaceLocation", FlutterValue(std::move(arguments)));
  };
  EXPECT_EQ(valueOf(follow(location["scope"], pageId))["page"], FlutterValue(2));
  EXPECT_EQ(valueOf(follow(location["scope"], pageId, FlutterValue::null()))["page"], FlutterValue(2));
  std::string upper = pageId;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An id made up of digits alone has no upper-case form, and the check would then be meaningless.
  // Otherwise the changed case makes it an id that no page has.
  if (upper != pageId) {
    EXPECT_EQ(messageOf(follow(location["scope"], upper)), "Workspace page removed");
  }
  EXPECT_EQ(messageOf(follow(list({"member-1", "doc-1", std::string(64, '0')}), pageId)), "Workspace source changed");
  // An id of 31 characters is malformed and counts as a changed source, unlike a well-formed id
  // that is merely unknown, which counts as removed.
  EXPECT_EQ(messageOf(follow(location["scope"], pageId.substr(1))), "Workspace source changed");
  EXPECT_EQ(messageOf(follow(location["scope"], pageId, std::string(32, 'a'))), "Linked note removed");
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
