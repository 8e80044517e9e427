// The window as a note-taker meets it beyond the page: bookmarks found again, the page a document was left at, spoken
// notes and the text of a page. Each test runs the host's window on a desktop of its own (tests/e2e/WindowSession).

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/EditorHost.h"
#include "tests/e2e/WindowSession.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::e2e {
namespace {

constexpr int kPages = 40;
// Each page is filled with a red that tells its number, and has a green bar 20 points below its top edge.
constexpr QRgb kTopBar = qRgb(0, 255, 0);
// The colour of the window's error messages, and how many of its pixels a short message shows.
constexpr QRgb kErrorText = qRgb(176, 0, 32);
constexpr int kMessagePixels = 50;

Bytes numberedPages() {
  std::vector<testing::PageSpec> pages;
  for (int page = 1; page <= kPages; ++page) {
    testing::PageSpec spec{612, 792, {}, {}, {}};
    spec.content = std::to_string(page * 4 / 255.0) + " 0.5 0.5 rg 0 0 612 792 re f 0 1 0 rg 56 752 500 20 re f";
    pages.push_back(spec);
  }
  return testing::simpleDocument(pages);
}

// The page whose colour `pixel` has, or 0.
int pageOf(QRgb pixel) {
  return qGreen(pixel) > 100 && qGreen(pixel) < 150 && qBlue(pixel) > 100 && qBlue(pixel) < 150 ? (qRed(pixel) + 2) / 4
                                                                                                : 0;
}

// The page whose top shows in the upper part of the view: the first green bar from the top of the screen, with its
// page's colour above it (the strip between the page's edge and the bar is in sight, not cut off) and below it.
// 0 when no page's top shows there.
int pageAtTop(const QImage& screen) {
  const int x = screen.width() * 3 / 10;
  for (int y = 8; y < screen.height() / 4; ++y) {
    const QRgb pixel = screen.pixel(x, y);
    if (std::abs(qRed(pixel) - qRed(kTopBar)) > 40 || std::abs(qGreen(pixel) - qGreen(kTopBar)) > 40 ||
        qBlue(pixel) > 40) {
      continue;
    }
    const int above = pageOf(screen.pixel(x, y - 6));
    const int below = pageOf(screen.pixel(x, std::min(y + 60, screen.height() - 1)));
    return above != 0 && above == below ? above : 0;
  }
  return 0;
}

class NoteWindow : public WindowSession {
 protected:
  QImage topOfPage(int page) {
    return screenWhen([page](const QImage& s) { return pageAtTop(s) == page; });
  }
  // Goes to `page` as a person does, with View > Go to Page.
  void goTo(int page) {
    press("ctrl+g");
    type(std::to_string(page));
    press("Return");
  }
  // The menu bar and toolbar, which change when the page's bookmark does.
  static QImage bars(const QImage& screen) { return screen.copy(0, 0, screen.width(), 160); }
  // Toggles the bookmark of the page in view and waits until the toolbar shows it.
  void toggleBookmark() {
    const QImage before = bars(screen());
    press("ctrl+d");
    const QImage after = screenWhen([&](const QImage& s) { return bars(s) != before; });
    ASSERT_NE(bars(after), before) << "the bookmark button never changed";
  }
  // Chooses the `entry`th page of the Bookmarks menu, counted from 1 below its toggle.
  void chooseBookmark(int entry, const char* shot = nullptr) {
    const QImage before = screen();
    press("alt+b");
    const QImage open = screenWhen([&](const QImage& s) { return bars(s) != bars(before); });
    if (shot != nullptr) keep(open, shot);
    for (int step = 0; step < entry; ++step) press("Down");
    press("Return");
  }
};

// A bookmark set on a page is an entry of the Bookmarks menu that goes to that page; removing it takes the entry away.
TEST_F(NoteWindow, TheBookmarksMenuGoesToEachBookmarkedPageAndForgetsARemovedOne) {
  auto host = startHost(write("pages.pdf", numberedPages()));
  ASSERT_FALSE(hostWindow().empty()) << errorText();
  ASSERT_EQ(pageAtTop(topOfPage(1)), 1) << "the document never shows";

  for (int page : {12, 30}) {
    goTo(page);
    ASSERT_EQ(pageAtTop(topOfPage(page)), page);
    toggleBookmark();
  }
  goTo(3);
  ASSERT_EQ(pageAtTop(topOfPage(3)), 3);
  chooseBookmark(1, "e2e-window-bookmarks-menu.png");
  QImage first = topOfPage(12);
  keep(first, "e2e-window-bookmark-first.png");
  EXPECT_EQ(pageAtTop(first), 12) << "the first entry does not go to the first bookmarked page";
  chooseBookmark(2);
  EXPECT_EQ(pageAtTop(topOfPage(30)), 30) << "the second entry does not go to the second bookmarked page";

  // The bookmark of page 12 goes: the menu's first entry is page 30's now.
  chooseBookmark(1);
  ASSERT_EQ(pageAtTop(topOfPage(12)), 12);
  toggleBookmark();
  goTo(3);
  ASSERT_EQ(pageAtTop(topOfPage(3)), 3);
  chooseBookmark(1, "e2e-window-bookmarks-after-removal.png");
  QImage after = topOfPage(30);
  keep(after, "e2e-window-bookmark-after-removal.png");
  EXPECT_EQ(pageAtTop(after), 30) << "the removed bookmark is still listed";
  quit(host);
}

// A document opens at the top of the page it was left at; one never opened before, also by File > Open while
// another is open, at the top of its first page.
TEST_F(NoteWindow, ADocumentOpensAtTheTopOfThePageItWasLeftAt) {
  const std::string pages = write("pages.pdf", numberedPages());
  auto host = startHost(samplePdf());
  ASSERT_FALSE(hostWindow().empty()) << errorText();
  ASSERT_GT(pixelsNear(screenWhen([](const QImage& s) { return pixelsNear(s, qRgb(255, 255, 255), 0) > 100'000; }),
                       qRgb(255, 255, 255), 0),
            100'000)
      << "the sample never shows";

  press("ctrl+o");
  ASSERT_NE(xdotool({"search", "--sync", "--name", "Open a PDF"}), "") << "no file chooser";
  type(pages);
  press("Return");
  QImage opened = topOfPage(1);
  keep(opened, "e2e-window-opened-by-file-open.png");
  ASSERT_EQ(pageAtTop(opened), 1) << "File > Open does not show the top of the first page";

  goTo(23);
  ASSERT_EQ(pageAtTop(topOfPage(23)), 23);
  quit(host);

  auto again = startHost(pages);
  ASSERT_FALSE(hostWindow().empty()) << errorText();
  QImage reopened = topOfPage(23);
  keep(reopened, "e2e-window-reopened-at-page.png");
  EXPECT_EQ(pageAtTop(reopened), 23) << "the document does not open at the page it was left at";
  quit(again);
}

// Insert records a spoken note and plays it back, also after the window opened again, and reads the text of the page
// into a window of its own; each says in a sentence what it did.
TEST_F(NoteWindow, ASpokenNoteIsRecordedAndPlayedAndThePagesTextIsRecognised) {
  auto host = startHost(samplePdf());
  ASSERT_FALSE(hostWindow().empty()) << errorText();
  press("ctrl+shift+a");
  ASSERT_TRUE(told("Recording a spoken note.")) << errorText();
  // The note's length: what the microphone hears meanwhile is recorded.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  press("ctrl+shift+a");
  ASSERT_TRUE(told("Recorded a spoken note of 0:0")) << errorText();
  keep(screen(), "e2e-window-spoken-note-recorded.png");
  press("ctrl+shift+p");
  EXPECT_TRUE(told("Playing the spoken note of 0:0")) << errorText();
  EXPECT_TRUE(told("Played the spoken note of 0:0")) << errorText();

  press("ctrl+shift+r");
  ASSERT_TRUE(told("lines of text on page 1.")) << errorText();
  EXPECT_NE(xdotool({"search", "--sync", "--name", "Recognised text of page 1"}), "") << "the text is not shown";
  // The sample's heading, read from the page, in the text's window beside it.
  QImage text = screenWhen([](const QImage& s) { return pixelsNear(s, qRgb(0, 0, 0), 60) > 0; });
  keep(text, "e2e-window-page-text.png");
  EXPECT_NE(errorText().find("Recognised 6 lines of text on page 1."), std::string::npos) << errorText();
  quit(host);

  auto again = startHost(samplePdf());
  ASSERT_FALSE(hostWindow().empty()) << errorText();
  const std::size_t before = errorText().size();
  press("ctrl+shift+p");
  EXPECT_TRUE(told("Played the spoken note of 0:0", before)) << "the note is gone after reopening: " << errorText();
  quit(again);
}

// Without a microphone or language data the window says which is missing, in sight and on standard error.
TEST_F(NoteWindow, WithoutAMicrophoneOrLanguageDataTheWindowSaysWhy) {
  // A sound server that is not there, and a folder of language data that holds none.
  const std::filesystem::path languages = dataHome_.path() / "no-languages" / "tessdata";
  std::filesystem::create_directories(languages);
  auto host = startHost(samplePdf(), {"PULSE_SERVER=unix:" + (dataHome_.path() / "no-sound-server").string(),
                                      "TESSDATA_PREFIX=" + languages.string()});
  ASSERT_FALSE(hostWindow().empty()) << errorText();
  press("ctrl+shift+a");
  EXPECT_TRUE(told("No microphone could be opened, so nothing was recorded.")) << errorText();
  press("ctrl+shift+p");
  EXPECT_TRUE(told("This document has no spoken note yet")) << errorText();
  press("ctrl+shift+r");
  EXPECT_TRUE(told("No language data for text recognition is installed")) << errorText();
  QImage said = screenWhen([](const QImage& s) { return pixelsNear(s, kErrorText, 40) > kMessagePixels; });
  keep(said, "e2e-window-no-language-data.png");
  EXPECT_GT(pixelsNear(said, kErrorText, 40), kMessagePixels) << "no message in sight";
  quit(host);
}

}  // namespace
}  // namespace tolvo_pdf::e2e
