#include <gtest/gtest.h>

#include <QFile>

#include "core/base/Utf8.h"
#include "platform/plugin/ocr/PrintedTextRecognizer.h"
#include "tests/platform/plugin/ocr/OcrFixtures.h"

namespace tolvo_pdf::macos {
namespace {

using testing::TextLine;

// Text rendering needs an application object with fonts; each test has its own.
class TesseractRecognition : public ::testing::Test {
 protected:
  void SetUp() override { application_.emplace(argc_, argv_); }
  void TearDown() override { application_.reset(); }

  // Renders the lines, keeps the PNG beside the test binary for a look, and returns its bytes.
  Bytes renderedPng(const QStringList& texts, QSize size, bool transparent, std::vector<TextLine>* drawn,
                    const char* name) {
    QImage image = testing::renderLines(texts, size, transparent, drawn);
    Bytes png = testing::encodePng(image);
    QFile file(QString(TOLVO_BINARY_DIR "/tests/platform/plugin/") + name);
    if (file.open(QIODevice::WriteOnly)) file.write(reinterpret_cast<const char*>(png.data()), qint64(png.size()));
    return png;
  }

 private:
  int argc_ = 1;
  char name_[5] = "test";
  char* argv_[2] = {name_, nullptr};
  std::optional<QGuiApplication> application_;
};

TEST_F(TesseractRecognition, ListsTheInstalledEnglishModelUnderItsTag) {
  std::vector<std::string> languages = PrintedTextRecognizer::supportedLanguages();
  EXPECT_NE(std::find(languages.begin(), languages.end(), "en-US"), languages.end());
  EXPECT_EQ(std::find(languages.begin(), languages.end(), "osd"), languages.end());
  EXPECT_TRUE(PrintedTextRecognizer::providerVersion().starts_with("5-"));
}

TEST_F(TesseractRecognition, ReadsRenderedLinesWithTheirBoxes) {
  // Black on transparent: only compositing on white makes the text readable.
  for (bool transparent : {false, true}) {
    SCOPED_TRACE(transparent ? "transparent" : "opaque");
    const QSize size(1000, 320);
    std::vector<TextLine> drawn;
    Bytes png = renderedPng({"The quick brown fox jumps", "over the lazy dog 1234", "Printed text recognition"}, size,
                            transparent, &drawn, transparent ? "ocr-transparent.png" : "ocr-opaque.png");
    PrintedTextRecognizer recognizer({"en-US"});
    std::vector<PrintedTextLine> lines = recognizer.recognizePNG(png, size.width(), size.height());
    ASSERT_EQ(lines.size(), drawn.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(utf8::fromUtf16(lines[i].text), drawn[i].text.toStdString());
      const QRect& box = drawn[i].box;
      // The recognised box hugs the ink; the font's box has room above and below it.
      const double slack = 12;
      EXPECT_NEAR(lines[i].bounds[0] * size.width(), box.left(), slack);
      EXPECT_NEAR(lines[i].bounds[2] * size.width(), box.right(), slack);
      EXPECT_GE(lines[i].bounds[1] * size.height(), box.top() - slack);
      EXPECT_LE(lines[i].bounds[3] * size.height(), box.bottom() + slack);
      EXPECT_GT(lines[i].confidence, 0.5);
      EXPECT_LE(lines[i].confidence, 1.0);
    }
  }
}

TEST_F(TesseractRecognition, BlankRasterHasNoLines) {
  PrintedTextRecognizer recognizer({"en-US"});
  EXPECT_TRUE(recognizer.recognizePNG(testing::blankPng(300, 200), 300, 200).empty());
}

TEST_F(TesseractRecognition, ACancelledRequestStopsTesseract) {
  // Cancelled before it starts, Tesseract gives up at its first word instead of reading the page.
  // Small enough for QImage to convert it on this thread.
  QImage raster =
      testing::renderLines({"Cancelled first"}, QSize(400, 100), false, nullptr).convertToFormat(QImage::Format_RGB888);
  auto engine = tesseractEngine();
  auto request = engine->makeRequest({"en-US"});
  request->cancel();
  EXPECT_FALSE(request->perform(raster).has_value());
  EXPECT_TRUE(engine->makeRequest({"en-US"})->perform(raster).has_value());
}

}  // namespace
}  // namespace tolvo_pdf::macos
