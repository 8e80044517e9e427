/*
 * Drives one host process through three OCR calls, a capabilities query, the recognition of a
 * blank image and a malformed recognition, and expects a normal exit after them.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "tests/e2e/HostProcess.h"

namespace tolvo_pdf::e2e {
namespace {

// Two hex digits a byte, since JSON text cannot carry the raw PNG.
std::string hex(const QByteArray& bytes) { return bytes.toHex().toStdString(); }

TEST(Ocr, TheLibraryOpensTheOcrChannel) {
  HostProcess host;
  Json capabilities = host.request(R"({"call":"tolvo_pdf/ocr","method":"capabilities"})");
  ASSERT_TRUE(capabilities.contains("result")) << capabilities.dump();
  EXPECT_EQ(capabilities["result"]["providerId"], "apple.vision.macos");
  EXPECT_EQ(capabilities["result"]["contractVersion"], 1);
  const Json& languages = capabilities["result"]["languages"];
  EXPECT_NE(std::find(languages.begin(), languages.end(), "en-US"), languages.end()) << languages.dump();

  // An image without ink has one right answer, an empty list of lines, so the check depends on no
  // recognized wording. Its 64 by 48 pixels must match the width and height sent below.
  QImage blank(64, 48, QImage::Format_RGB32);
  blank.fill(Qt::white);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  blank.save(&buffer, "PNG");
  Json recognize = {{"call", "tolvo_pdf/ocr"},
                    {"method", "recognize"},
                    {"args",
                     {{"requestId", std::string(32, 'a')},
                      {"png", {{"$hex", hex(png)}}},
                      {"width", 64},
                      {"height", 48},
                      {"languages", {"en-US"}}}}};
  Json answer = host.request(recognize.dump());
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
  EXPECT_EQ(answer["result"]["requestId"], std::string(32, 'a'));
  EXPECT_EQ(answer["result"]["lines"], Json::array());
  // Here the id has five characters and the image, size and languages are absent. The whole reply
  // is compared, so details must be present as null.
  EXPECT_EQ(host.request(R"({"call":"tolvo_pdf/ocr","method":"recognize","args":{"requestId":"short"}})"),
            (Json{{"error", {{"code", "ocr_invalid"}, {"message", "Invalid OCR request"}, {"details", nullptr}}}}));
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tolvo_pdf::e2e
