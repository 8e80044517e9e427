#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CanvasFixture.h"
#include "core/pdf/Document.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos::testing {

/// One line of a test page: its text bytes, drawn with /F1 (plain Helvetica) or /F2 (Helvetica whose ToUnicode
/// map turns the letters of `kScriptMap` into Arabic, Chinese and a character beyond the first plane).
struct TextLine {
  std::string bytes;
  bool mapped = false;
  double y = 0;
};

/// a..e: م ر ح ب ا; f..k: 我 们 喜 欢 中 国; p: U+1F600; q: q.
inline const char* kScriptMap =
    "11 beginbfchar <61> <0645> <62> <0631> <63> <062D> <64> <0628> <65> <0627> <66> <6211> <67> <4EEC> <68> <559C> "
    "<69> <6B22> <6A> <4E2D> <6B> <56FD> endbfchar\n3 beginbfchar <70> <D83DDE00> <71> <0071> <20> <0020> "
    "endbfchar\n";

/// Pages of 300 x 200 points, each with its lines at 14 points from x = 20.
inline Bytes linesDocument(const std::vector<std::vector<TextLine>>& pages) {
  tolvo_pdf::testing::PdfBuilder pdf;
  const int catalog = pdf.reserve(), tree = pdf.reserve();
  const int plain = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const int cmap = pdf.stream("", std::string("/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                              "/CMapName /S def /CMapType 2 def\n1 begincodespacerange <00> <FF> "
                                              "endcodespacerange\n") +
                                      kScriptMap + "endcmap CMapName currentdict /CMap defineresource pop end end");
  const int mapped = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " +
                             tolvo_pdf::testing::PdfBuilder::ref(cmap) + " >>");
  std::string kids;
  for (const auto& lines : pages) {
    std::string content;
    for (const TextLine& line : lines) {
      content += std::string("BT ") + (line.mapped ? "/F2" : "/F1") + " 14 Tf 20 " + std::to_string(line.y) + " Td (" +
                 line.bytes + ") Tj ET\n";
    }
    const int page = pdf.reserve();
    const int contents = pdf.stream("", content);
    pdf.set(page, "<< /Type /Page /Parent " + pdf.ref(tree) + " /MediaBox [0 0 300 200] /Resources << /Font << /F1 " +
                      pdf.ref(plain) + " /F2 " + pdf.ref(mapped) + " >> >> /Contents " + pdf.ref(contents) + " >>");
    kids += pdf.ref(page) + " ";
  }
  pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  pdf.set(catalog, "<< /Type /Catalog /Pages " + pdf.ref(tree) + " >>");
  return pdf.finish(catalog);
}

/// A shown canvas over a document of text lines, driven by real Qt events.
class PdfTextFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    worker = SerialQueue::create("pdftext.test.worker");
    canvas = std::make_unique<RecordingCanvas>(worker);
    canvas->resize(600, 700);
  }
  void TearDown() override {
    canvas.reset();
    // Let queued main-queue work of the canvas run down.
    QTest::qWait(20);
  }
  void open(Bytes bytes) {
    pdfBytes = bytes;
    document = std::make_shared<Document>(std::move(bytes), "");
    canvas->showDocument(document, pageSizes(*document));
    ASSERT_TRUE(waitForTiles(*canvas));
  }
  void showWindow() {
    canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
  }
  Point at(int page, Point unit) const {
    return viewer::pageUnitToView(canvas->viewport().layout().pages[static_cast<std::size_t>(page)],
                                  canvas->rotationForPage(page), unit);
  }
  QPoint widget(Point strip) const {
    const Point origin = canvas->viewport().origin();
    return QPoint(static_cast<int>(std::lround(strip.x - origin.x)), static_cast<int>(std::lround(strip.y - origin.y)));
  }
  /// The index of the `nth` character with this value in the page's text.
  int characterIndex(int page, char32_t value, int nth = 0) const {
    const PageText text = document->textSnapshot(page, {});
    for (std::size_t i = 0; i < text.characters.size(); ++i)
      if (text.characters[i].unicode == value && nth-- == 0) return static_cast<int>(i);
    ADD_FAILURE() << "no character " << static_cast<std::uint32_t>(value);
    return -1;
  }
  /// The strip point at the middle of a character's box.
  Point characterPoint(int page, int index) const {
    const PageText text = document->textSnapshot(page, {});
    const TextBox b = *text.characters.at(static_cast<std::size_t>(index)).box;
    return at(page, {(b.left + b.right) / 2, (b.top + b.bottom) / 2});
  }
  /// `clicks` clicks at one point, as the window system reports them: the second press is a double click, and
  /// a third follows soon after it.
  void press(Point strip, int clicks = 1) {
    const QPointF p = widget(strip);
    for (int i = 0; i < clicks; ++i) {
      QMouseEvent down(i == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, p, canvas->mapToGlobal(p),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      down.setTimestamp(timestamp += 50);
      QCoreApplication::sendEvent(canvas.get(), &down);
      QMouseEvent up(QEvent::MouseButtonRelease, p, canvas->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                     Qt::NoModifier);
      up.setTimestamp(timestamp += 20);
      QCoreApplication::sendEvent(canvas.get(), &up);
    }
    timestamp += 5000;
  }
  void drag(Point from, Point to) {
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, widget(from));
    QTest::mouseMove(canvas.get(), widget({(from.x + to.x) / 2, (from.y + to.y) / 2}));
    QTest::mouseMove(canvas.get(), widget(to));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, widget(to));
  }
  bool selectionLoaded() {
    return runUntil([&] { return !canvas->sourceText().selectionPending(); });
  }

  std::uint64_t timestamp = 100000;
  std::shared_ptr<SerialQueue> worker;
  Bytes pdfBytes;
  std::shared_ptr<Document> document;
  std::unique_ptr<RecordingCanvas> canvas;
};

}  // namespace tolvo_pdf::macos::testing
