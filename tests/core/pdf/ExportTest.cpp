/*
 * Exports documents to a scratch directory and checks both the written file and what else is left
 * in that directory. An export writes and flushes its data, publishes it under the final name with
 * a link, and then flushes the directory; an existing destination is refused. Faults injected into
 * single file operations show that a failure before publishing leaves nothing behind, while a
 * later one leaves the finished file. Further tests add strokes in place and check that the update
 * written for them is complete in encrypted, packed and older files.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "StructureFixtures.h"
#include "core/base/File.h"
#include "core/pdf/Document.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf {
namespace {

namespace fs = std::filesystem;

// Lists the whole directory, so a leftover temporary file shows up as an extra name. Directory
// order is unspecified, hence the sort before comparing.
std::vector<std::string> entries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Export, PublishesACompleteCopyWithTheChangesMadeInPlace) {
  testing::ScratchDirectory scratch;
  Document document(testing::textDocument("Exported text"), "");
  document.rotatePage(0, 1);
  document.exportCopy(scratch / "out.pdf");
  EXPECT_EQ(entries(scratch.path()), std::vector<std::string>{"out.pdf"});
  // The mask compares the full mode, so the file must be readable and writable by its owner and
  // closed to everyone else.
  EXPECT_EQ(fs::status(scratch / "out.pdf").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  Bytes written = testing::readFile(scratch / "out.pdf");
  std::string report;
  EXPECT_TRUE(testing::qpdfChecks(written, &report)) << report;
  EXPECT_NE(testing::popplerText(written, 0).find("Exported text"), std::string::npos);
  Document reopened(written, "");
  EXPECT_EQ(reopened.pageSize(0).width, 100) << "the rotation was saved";
}

TEST(Export, NeverReplacesAnything) {
  testing::ScratchDirectory scratch;
  Document document(testing::textDocument("x"), "");
  testing::writeFile(scratch / "file.pdf", asBytes("keep"));
  fs::create_directory(scratch / "folder");
  // A link to a missing target counts as absent for a check that follows links, yet the name is
  // taken. The export must refuse it too.
  fs::create_symlink(scratch / "missing", scratch / "dangling");
  for (const char* name : {"file.pdf", "folder", "dangling"})
    EXPECT_ERROR(document.exportCopy(scratch / name), "Export destination already exists");
  EXPECT_ERROR(document.exportCopy(""), "Export path is empty");
  EXPECT_ERROR(document.exportCopy(scratch / "absent" / "out.pdf"), "Cannot create export: No such file or directory");
  EXPECT_EQ(entries(scratch.path()), (std::vector<std::string>{"dangling", "file.pdf", "folder"}));
  EXPECT_EQ(testing::readFile(scratch / "file.pdf"), Bytes(asBytes("keep").begin(), asBytes("keep").end()));
}

TEST(Export, AnExportCutShortLeavesNoFile) {
  testing::ScratchDirectory scratch;
  std::vector<testing::PageSpec> pages(300, testing::PageSpec{200, 100, testing::textContent("Full disk", 10, 50)});
  Document document(testing::simpleDocument(pages), "");
  struct Case {
    file::Op op;
    std::uint64_t nth;
    const char* message;
  };
  // PDFium writes in several blocks: failing the last write must fail the export too.
  file::clearFaults();
  // A run without faults counts the writes of one export, which gives the number of the last write
  // to fail below. Faults are cleared first so that the count covers this export alone.
  document.exportCopy(scratch / "probe.pdf");
  std::uint64_t writes = file::callCount(file::Op::write);
  fs::remove(scratch / "probe.pdf");
  // With a single write, the first and the last case would be the same.
  ASSERT_GT(writes, 1u);
  for (const Case& c :
       {Case{file::Op::write, 1, "PDF export write failed"}, Case{file::Op::write, writes, "PDF export write failed"},
        Case{file::Op::fsync, 1, "Cannot flush PDF export"},
        Case{file::Op::link, 1, "Cannot publish PDF export: No space left on device"}}) {
    SCOPED_TRACE(c.message);
    file::clearFaults();
    file::injectFault(c.op, c.nth, ENOSPC);
    EXPECT_ERROR(document.exportCopy(scratch / "out.pdf"), c.message);
    EXPECT_TRUE(entries(scratch.path()).empty());
  }
  file::clearFaults();
  // The first fsync flushes the file and the second the directory, after the link has published
  // the name. The file is then complete and stays, so the message asks to reopen it rather than
  // reporting that nothing was written.
  file::injectFault(file::Op::fsync, 2, EIO);
  EXPECT_ERROR(document.exportCopy(scratch / "out.pdf"),
               "PDF published but directory flush failed \u2014 reopen to verify");
  EXPECT_EQ(entries(scratch.path()), std::vector<std::string>{"out.pdf"});
  file::clearFaults();
}

// Strokes added in place, and a document that already has some, for the exports below.
void strokes(Document& document, int count) {
  // Each stroke starts 0.02 below the one before, so no two coincide and a lost one changes the
  // pixels as well as the count.
  for (int i = 0; i < count; ++i) {
    double y = 0.1 + 0.02 * i;
    document.addPath(0, PathKind::ink, {{0.1, y}, {0.5, y + 0.05}, {0.9, y}}, StrokeStyle{}, InkSmoothing{0},
                     TapePattern::none, std::nullopt);
  }
}

TEST(Export, StrokesAddedInPlaceReachTheFileOfAnEncryptedDocumentToo) {
  testing::ScratchDirectory scratch;
  Bytes locked = testing::encrypted(testing::textDocument("Secret"), "pw");
  Document document(locked, "pw");
  strokes(document, 3);
  EXPECT_EQ(document.annotationCount(0), 3);
  document.exportCopy(scratch / "out.pdf");
  // The same document drawn after a render, which makes PDFium hold the strokes itself.
  Document drawn(locked, "pw");
  strokes(drawn, 3);
  Image expected = drawn.render(0, 2, std::nullopt, 0);
  Document reopened(testing::readFile(scratch / "out.pdf"), "pw");
  EXPECT_EQ(reopened.annotationCount(0), 3);
  // Readers decrypt the streams of an encrypted file, so strokes appended to it in the clear would
  // come back damaged; equal pixels rule that out where a count would not.
  EXPECT_TRUE(reopened.render(0, 2, std::nullopt, 0).pixels == expected.pixels);
  EXPECT_EQ(entries(scratch.path()), std::vector<std::string>{"out.pdf"});
}

TEST(Export, StrokesReachAFileWhoseCrossReferenceIsAStream) {
  // Most PDFs written today keep their objects in object streams and their cross-reference in a stream.
  testing::ScratchDirectory scratch;
  testing::writeFile(scratch / "plain.pdf", testing::textDocument("Packed"));
  std::string output;
  ASSERT_EQ(testing::run("qpdf --object-streams=generate " + testing::quoted(scratch / "plain.pdf") + " " +
                             testing::quoted(scratch / "packed.pdf"),
                         &output),
            0)
      << output;
  Bytes packed = testing::readFile(scratch / "packed.pdf");
  Document document(packed, "");
  strokes(document, 4);
  document.exportCopy(scratch / "out.pdf");
  Bytes written = testing::readFile(scratch / "out.pdf");
  std::string report;
  EXPECT_TRUE(testing::qpdfChecks(written, &report)) << report;
  Document drawn(packed, "");
  strokes(drawn, 4);
  Document reopened(written, "");
  EXPECT_EQ(reopened.annotationCount(0), 4);
  EXPECT_TRUE(reopened.render(0, 2, std::nullopt, 0).pixels == drawn.render(0, 2, std::nullopt, 0).pixels);
  EXPECT_NE(testing::popplerText(written, 0).find("Packed"), std::string::npos);
}

TEST(Export, TheUpdateOfStrokesDeclaresTheVersionItNeeds) {
  // The update's object and cross-reference streams came with PDF 1.5: the catalog of an earlier file declares
  // 1.5 and keeps everything else, and a file that declares as much already is left at its version.
  struct Case {
    const char* header;
    const char* declared;  ///< the catalog's version, "" for none
    const char* expected;
  };
  // What counts is the later of the header and the catalog's entry. Header 1.3 with /1.4 is still
  // too early and becomes /1.5; header 1.4 with /1.6 is late enough and stays; headers 1.5 and 1.7
  // need no entry.
  for (const Case& c : {Case{"1.4", "", "/1.5"}, Case{"1.3", "/1.4", "/1.5"}, Case{"1.4", "/1.6", "/1.6"},
                        Case{"1.5", "", ""}, Case{"1.7", "", ""}}) {
    SCOPED_TRACE(std::string(c.header) + " " + c.declared);
    testing::ScratchDirectory scratch;
    testing::LinkedDocument linked(2);
    // The language and page layout are there to be lost: a catalog written again with just its
    // version would fail the checks on them below.
    linked.catalogEntries(std::string("/Lang (en-GB) /PageLayout /OneColumn") +
                          (*c.declared ? std::string(" /Version ") + c.declared : ""));
    Bytes source = linked.build();
    // "%PDF-" takes five bytes, so the three characters of the version start at offset 5.
    // Replacing them with three others keeps the length, and the file's byte offsets stay valid.
    std::copy_n(c.header, 3, source.begin() + 5);  // "%PDF-1.7"
    Document document(source, "");
    strokes(document, 3);
    document.exportCopy(scratch / "out.pdf");
    Bytes written = testing::readFile(scratch / "out.pdf");
    std::string report;
    EXPECT_TRUE(testing::qpdfChecks(written, &report)) << report;
    std::string text(written.begin(), written.end());
    ASSERT_NE(text.find("/Type/XRef"), std::string::npos);
    std::size_t catalogs = 0;
    // Counts the catalogs in the raw bytes. An update is appended and leaves the old objects in
    // place, so a rewritten catalog appears twice and an untouched one once.
    for (std::size_t at = text.find("/Catalog"); at != std::string::npos; at = text.find("/Catalog", at + 1))
      ++catalogs;
    EXPECT_EQ(catalogs, std::string_view(c.expected) == "/1.5" ? 2u : 1u) << "written again only to declare 1.5";
    testing::Loaded out = testing::load(written);
    // The header keeps its old version, since an appended update does not touch the start of the
    // file; the newer version is declared in the catalog alone.
    EXPECT_EQ(out.qpdf->getPDFVersion(), c.header);
    QPDFObjectHandle catalog = out.qpdf->getRoot();
    EXPECT_EQ(catalog.hasKey("/Version") ? catalog.getKey("/Version").getName() : "", c.expected);
    EXPECT_EQ(catalog.getKey("/Lang").getUTF8Value(), "en-GB");
    EXPECT_EQ(catalog.getKey("/PageLayout").getName(), "/OneColumn");
    EXPECT_EQ(out.annots(0).size(), 3u);
    EXPECT_EQ(Document(written, "").annotationCount(0), 3);
  }
}

TEST(Export, AFailedWriteOfTheStrokesLeavesNoFile) {
  testing::ScratchDirectory scratch;
  Document document(testing::textDocument("Marked"), "");
  strokes(document, 5);
  file::clearFaults();
  document.exportCopy(scratch / "probe.pdf");
  std::uint64_t writes = file::callCount(file::Op::write);
  fs::remove(scratch / "probe.pdf");
  for (std::uint64_t nth : {std::uint64_t{1}, writes}) {
    file::clearFaults();
    file::injectFault(file::Op::write, nth, ENOSPC);
    EXPECT_ERROR(document.exportCopy(scratch / "out.pdf"), "PDF export write failed");
    EXPECT_TRUE(entries(scratch.path()).empty());
  }
  file::clearFaults();
  // Nothing was lost on the way: the next export holds every stroke.
  document.exportCopy(scratch / "out.pdf");
  EXPECT_EQ(Document(testing::readFile(scratch / "out.pdf"), "").annotationCount(0), 5);
}

TEST(Export, AWriteThatFailsWhileTheStrokesAreStillDeflatingLeavesNoFile) {
  // Strokes of many points, each of its own, whose update is written in several pieces while it is made.
  testing::ScratchDirectory scratch;
  Document document(testing::textDocument("Marked"), "");
  // 2000 strokes of 40 points make 80,000 points. The height moves by 0.0004 per stroke, so their
  // contents differ, and the values stay between 0 and 1: x ends at 0.83 and y at about 0.92.
  for (int i = 0; i < 2000; ++i) {
    std::vector<Point> points;
    for (int k = 0; k < 40; ++k) points.push_back({0.05 + 0.02 * k, 0.1 + 0.0004 * i + 0.01 * (k % 3)});
    document.addPath(0, PathKind::ink, points, StrokeStyle{}, InkSmoothing{1}, TapePattern::none, std::nullopt);
  }
  file::clearFaults();
  document.exportCopy(scratch / "probe.pdf");
  Bytes probe = testing::readFile(scratch / "probe.pdf");
  ASSERT_GT(probe.size(), std::size_t{2} << 20) << "an update of three writes at least";
  std::uint64_t writes = file::callCount(file::Op::write);
  fs::remove(scratch / "probe.pdf");
  // Counting starts at 1, so the last write has the number writes. These two come just before it,
  // when a part of the update is already in the file and more is to follow.
  for (std::uint64_t nth : {writes - 2, writes - 1}) {
    file::clearFaults();
    file::injectFault(file::Op::write, nth, ENOSPC);
    EXPECT_ERROR(document.exportCopy(scratch / "out.pdf"), "PDF export write failed");
    EXPECT_TRUE(entries(scratch.path()).empty());
  }
  file::clearFaults();
  document.exportCopy(scratch / "out.pdf");
  Bytes out = testing::readFile(scratch / "out.pdf");
  // Equal bytes show that the export is repeatable and that the failed attempts left no trace in
  // the document.
  EXPECT_EQ(out, probe) << "the same file once the writes succeed";
  EXPECT_EQ(Document(out, "").annotationCount(0), 2000);
}

TEST(Export, ABareNameGoesToTheCurrentDirectory) {
  testing::ScratchDirectory scratch;
  fs::path previous = fs::current_path();
  // A bare name has no directory part, so the export has to take the current one for its files and
  // its flush. The setting belongs to the whole process and is put back before the scratch
  // directory goes away.
  fs::current_path(scratch.path());
  Document(testing::textDocument("here"), "").exportCopy("bare.pdf");
  fs::current_path(previous);
  EXPECT_EQ(entries(scratch.path()), std::vector<std::string>{"bare.pdf"});
}

}  // namespace
}  // namespace tolvo_pdf
