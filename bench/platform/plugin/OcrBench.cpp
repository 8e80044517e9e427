// editor/ocr: recognizePNG of a rendered page of printed text against bare Tesseract initialisation and
// recognition of the same raster, already decoded.

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QApplication>
#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/support/Report.h"
#include "bench/support/Timing.h"
#include "platform/plugin/ocr/PrintedTextRecognizer.h"
#include "platform/plugin/ocr/TextRecognitionEngine.h"

namespace tolvo_pdf::macos {
namespace {

constexpr int kRounds = 5;
constexpr int kPageWidth = 1275;  // a letter page at 150 dots an inch
constexpr int kPageHeight = 1650;
// Tesseract may split a line where its words are spaced widely, so each side must find at least this many.
constexpr std::size_t kLines = 36;

QImage page() {
  QImage image(kPageWidth, kPageHeight, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont font("Liberation Serif");
  font.setPixelSize(26);
  painter.setFont(font);
  painter.setPen(Qt::black);
  for (int line = 0; line < static_cast<int>(kLines); ++line) {
    painter.drawText(
        110, 120 + line * 40,
        QString("Line %1 of the notebook: printed text that the reader marks and searches.").arg(line + 1));
  }
  return image;
}

std::vector<unsigned char> encodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {bytes.begin(), bytes.end()};
}

// The least that any recognition of this page costs: Tesseract set up as the recogniser sets it up, on one thread,
// over the decoded pixels, reading each line's text.
std::size_t bareTesseract(const QImage& raster) {
  keepTesseractOnOneThread();
  tesseract::TessBaseAPI api;
  api.SetVariable("debug_file", "/dev/null");
  if (api.Init(TOLVO_TESSDATA_DIR, "eng", tesseract::OEM_LSTM_ONLY) != 0) std::abort();
  api.SetPageSegMode(tesseract::PSM_AUTO);
  api.SetImage(raster.constBits(), raster.width(), raster.height(), 3, static_cast<int>(raster.bytesPerLine()));
  if (api.Recognize(nullptr) != 0) std::abort();
  std::size_t lines = 0;
  std::unique_ptr<tesseract::ResultIterator> line(api.GetIterator());
  if (line == nullptr) return 0;
  do {
    std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
    if (text != nullptr) ++lines;
  } while (line->Next(tesseract::RIL_TEXTLINE));
  return lines;
}

}  // namespace

void ocrBench() {
  const QImage image = page();
  const std::vector<unsigned char> png = encodePng(image);
  const QImage raster = image.convertToFormat(QImage::Format_RGB888);
  double ours = bench::medianSeconds(kRounds, [&] {
    PrintedTextRecognizer recognizer({"en-US"});
    if (recognizer.recognizePNG(png, kPageWidth, kPageHeight).size() < kLines) std::abort();
  });
  double floor = bench::medianSeconds(kRounds, [&] {
    if (bareTesseract(raster) < kLines) std::abort();
  });
  bench::report("editor/ocr", ours, floor, 1.2);
}

}  // namespace tolvo_pdf::macos
