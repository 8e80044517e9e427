/*
 * Checks that statedPages reports page rotations as the file states them, without normalizing
 * them, and how it treats encrypted or unreadable input. The page tree built here puts rotation
 * and boxes on the root, so inheritance is tested too, with Document as the contrast for the
 * effective page box and size.
 */
#include "core/pdf/StatedPages.h"

#include "core/pdf/Document.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf {
namespace {

using testing::PdfBuilder;

/// Pages under a root that states /Rotate 270 and a media box, each page adding `entries` of its own.
Bytes rotatedTree(const std::vector<std::string>& entries) {
  PdfBuilder pdf;
  // Both numbers are reserved first because the objects refer to each other: pages name the root
  // as parent, and the root lists the pages.
  int catalog = pdf.reserve();
  int root = pdf.reserve();
  std::string kids;
  for (const std::string& own : entries)
    kids += PdfBuilder::ref(pdf.add("<< /Type /Page /Parent " + PdfBuilder::ref(root) + " " + own + " >>")) + " ";
  pdf.set(root, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(entries.size()) +
                    " /MediaBox [0 0 200 100] /CropBox [10 10 300 90] /Rotate 270 >>");
  pdf.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>");
  return pdf.finish(catalog);
}

TEST(StatedPages, RotationsAsTheFileStatesThem) {
  Bytes pdf = rotatedTree({"", "/Rotate 450", "/Rotate -90", "/Rotate 90.7", "/Rotate /East", "/Rotate 45"});
  StatedPages stated = statedPages(pdf);
  EXPECT_FALSE(stated.encrypted);
  // 450, -90 and 45 stay as written, 90.7 loses its fraction, and a /Rotate that is not a number
  // gives 0 rather than the root's 270.
  EXPECT_EQ(stated.rotations, (std::vector<std::int32_t>{270, 450, -90, 90, 0, 45}));
  // PDFium bounds each page by its inherited crop box clipped to its inherited media box.
  Document document(pdf, "");
  Rect box = document.pageBoundingBox(0);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.bottom, 10);
  // The crop box reaches 300, but the media box ends at 200.
  EXPECT_EQ(box.right, 200);
  EXPECT_EQ(box.top, 90);
  EXPECT_EQ(document.pageSize(0).width, 80) << "a quarter turn exchanges the sides";
}

TEST(StatedPages, EncryptionIsReportedAndPasswordsAreNotGuessed) {
  Bytes plain = testing::textDocument("Stated");
  EXPECT_TRUE(statedPages(testing::encrypted(plain, "")).encrypted);
  // A file that needs a password fails with the same message as bytes that are no PDF, so the text
  // does not tell the two apart.
  EXPECT_ERROR(statedPages(testing::encrypted(plain, "secret")), "Cannot read PDF structure");
  Bytes junk(64, 'x');
  EXPECT_ERROR(statedPages(junk), "Cannot read PDF structure");
}

}  // namespace
}  // namespace tolvo_pdf
