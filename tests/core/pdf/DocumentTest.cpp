/*
 * Opens documents from bytes, from a path and empty, and checks what they report and how bad input
 * is refused. A document opened from bytes keeps its own buffer and hands it out through
 * ownedSourceBytes(); one opened from a path, or empty, returns null there. Besides generated
 * PDFs, the last test reads the manuals installed on the machine, which have to open, render and
 * give text.
 */
#include "core/pdf/Document.h"

#include <algorithm>
#include <filesystem>

#include "tests/support/ExpectError.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf {
namespace {

using testing::simpleDocument;
using testing::textDocument;

TEST(Document, OpensBytesAndReportsPages) {
  Bytes pdf = simpleDocument({{200, 100}, {612, 792}, {595.3, 841.9}});
  // Taken before the move, since a moved vector hands over its storage: the same address
  // afterwards proves that no copy was made on the way in.
  const std::uint8_t* data = pdf.data();
  Document document(std::move(pdf), "");
  EXPECT_EQ(document.pageCount(), 3);
  EXPECT_EQ(document.pageSize(0).width, 200);
  EXPECT_EQ(document.pageSize(1).height, 792);
  // Single-precision sizes, widened.
  EXPECT_EQ(document.pageSize(2).width, double(595.3f));
  auto owned = document.ownedSourceBytes();
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(owned->data(), data) << "the bytes are moved in, not copied";
  EXPECT_EQ(document.ownedSourceBytes(), owned);
  EXPECT_ERROR(document.pageSize(-1), "Page index out of range");
  EXPECT_ERROR(document.pageSize(3), "Page index out of range");
}

TEST(Document, RefusesBadInput) {
  EXPECT_ERROR(Document(Bytes{}, ""), "PDF snapshot must be nonempty and at most 512 MiB");
  EXPECT_ERROR(Document(Bytes((512u << 20) + 1, ' '), ""), "PDF snapshot must be nonempty and at most 512 MiB");
  // Exactly 512 MiB passes the size check and fails in the parser instead, which pins the limit as
  // inclusive; one byte more, above, gets the size message.
  EXPECT_ERROR(Document(Bytes((512u << 20), ' '), ""), "Cannot open PDF snapshot");
  EXPECT_ERROR(Document(Bytes{'%', 'P', 'D', 'F'}, ""), "Cannot open PDF snapshot");
  // PDFium's error 2 stands for a file that was not found or could not be opened.
  EXPECT_ERROR(Document(std::filesystem::path("/nonexistent/file.pdf"), ""), "Cannot open PDF (PDFium error 2)");
}

TEST(Document, PasswordsAreChecked) {
  Bytes locked = testing::encrypted(textDocument("Secret"), "right");
  EXPECT_THROW_MESSAGE(Document(locked, ""), PasswordError, "PDF password required or incorrect");
  EXPECT_THROW_MESSAGE(Document(locked, "wrong"), PasswordError, "PDF password required or incorrect");
  Document open(locked, "right");
  EXPECT_EQ(open.text(0), "Secret");
}

TEST(Document, PathAndEmptyDocumentsOwnNoBytes) {
  testing::ScratchDirectory scratch;
  testing::writeFile(scratch / "a.pdf", textDocument("From a file"));
  Document fromPath(scratch / "a.pdf", "");
  EXPECT_EQ(fromPath.pageCount(), 1);
  EXPECT_EQ(fromPath.text(0), "From a file");
  EXPECT_EQ(fromPath.ownedSourceBytes(), nullptr);
  Document empty(Document::EmptyDocument{});
  EXPECT_EQ(empty.pageCount(), 0);
  EXPECT_EQ(empty.ownedSourceBytes(), nullptr);
}

TEST(Document, TwoDocumentsOfTheSameBytesKeepTheirOwnBuffers) {
  Bytes pdf = textDocument("Twice");
  Document first(pdf, "");
  Document second(pdf, "");
  EXPECT_NE(first.ownedSourceBytes()->data(), second.ownedSourceBytes()->data());
}

/// The manuals that Debian packages ship as PDF, as real-world input.
std::vector<std::filesystem::path> shippedManuals() {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  // The error code keeps the walk from throwing on a missing or unreadable directory: it ends
  // there and the paths found so far are kept.
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->path().extension() == ".pdf" && it->is_regular_file()) found.push_back(it->path());
  std::sort(found.begin(), found.end());
  return found;
}

TEST(Document, ReadsShippedManuals) {
  auto manuals = shippedManuals();
  // With an empty list the loop would check nothing and the test would pass.
  ASSERT_FALSE(manuals.empty()) << "scripts/setup --test installs a package that ships its manual as PDF";
  for (const auto& path : manuals) {
    SCOPED_TRACE(path.string());
    Document document(testing::readFile(path), "");
    ASSERT_GT(document.pageCount(), 0);
    PageSize size = document.pageSize(0);
    Image image = document.render(0, 0.5, std::nullopt, 0);
    // Half the width in single precision, rounded up so that a partial pixel is kept: 595.3 gives
    // 297.65 and so 298 pixels.
    EXPECT_EQ(image.width, int(std::ceil(0.5 * float(size.width))));
    // A real page is not blank.
    EXPECT_TRUE(std::any_of(image.pixels.begin(), image.pixels.end(), [](std::uint8_t b) { return b < 128; }));
    EXPECT_FALSE(document.text(0).empty());
    (void)document.outline({});
  }
}

}  // namespace
}  // namespace tolvo_pdf
