/*
 * Runs the steps of opening a document against a small two-page PDF and a temporary store, and
 * checks what each hands to the next. The identity gives the hash and recovery paths, the source
 * gives the page sizes, and the annotations are loaded against both before the presentation is
 * prepared. The tests open the same request again after changing it or the store, so the order of
 * openings inside a test matters. The last test stands apart and checks how rendered pixels become
 * a bitmap.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>

#include "core/base/Error.h"
#include "platform/plugin/editor/open/OpeningSteps.h"
#include "platform/plugin/storage/AnnotationSession.h"
#include "platform/plugin/storage/RecoveryFile.h"
#include "platform/system/channel/ChannelArguments.h"
#include "tests/core/archive/SessionFixtures.h"
#include "tests/platform/plugin/editor/EditorWorkerFixture.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos {
namespace {

using drawing::AnnotationSnapshot;

class OpeningSteps : public testing::EditorWorkerFixture {
 protected:
  // The request passes through the same argument check as one from the host. Tests then set fields
  // on the result directly, which skips that check.
  OpenRequest legacyRequest() const {
    FlutterValue::Map map{{"bytes", FlutterValue::bytes(pdf_)}, {"memberId", "member-a"}, {"documentId", "doc-a"}};
    return checkOpenRequest(FlutterValue(map), EditorDocument{});
  }

  std::string data() const { return directory_.path().string(); }

  /// An archive of the source's pages with one pen stroke on the second page.
  Bytes strokeArchive(const std::string& hash, const std::vector<PageSize>& sizes) const {
    // The hash and sizes go both into the session and into the encoder, so the archive and the
    // catalog inside it describe one source.
    drawing::Session session;
    session.source = hash;
    session.pageSizes = sizes;
    // The argument is a page index counted from zero, so 1 is the second page.
    session.marks = {drawing::testing::pen(1)};
    AnnotationSnapshot snapshot{drawing::PageCatalog::fromSession(session, {128, 67108864}), std::nullopt, {}};
    std::vector<std::uint8_t> bytes = drawing::encodeAnnotationSnapshot(snapshot, hash, sizes, true);
    return Bytes(bytes.begin(), bytes.end());
  }

  struct Opened {
    OpeningIdentity identity;
    OpenedSource source;
    LoadedAnnotations loaded;
    OpeningPresentation presentation;
  };

  // The order is fixed by the data: loading needs the hash from the identity and the sizes from
  // the source, and the presentation needs the loaded snapshot. The fresh snapshot is what loading
  // falls back on when it finds no annotations.
  Opened open(const OpenRequest& request) {
    Opened opened;
    opened.identity = identifyOpening(request, data());
    opened.source = openSource(request);
    opened.loaded = loadAnnotations(request, opened.identity, opened.source,
                                    freshSnapshot(opened.identity.hash, opened.source.sizes));
    opened.presentation = prepareOpeningPresentation(*opened.loaded.snapshot, opened.source, opened.loaded.sourceSizes,
                                                     opened.identity.hash);
    return opened;
  }

  // The two pages differ in size, so a test can tell them apart: page index 1 must come back 300
  // wide.
  Bytes pdf_ = tolvo_pdf::testing::simpleDocument({{200, 100}, {300, 150}});
};

TEST_F(OpeningSteps, LegacyAnnotationsComeFromTheSealedSnapshotElseTheHostsArchiveElseNothing) {
  OpenRequest request = legacyRequest();
  // The store is still empty and the request carries no archive, so loading ends at the fresh
  // snapshot.
  Opened fresh = open(request);
  EXPECT_EQ(fresh.loaded.origin, "new");
  EXPECT_EQ(fresh.presentation.drawings->marks().size(), 0u);
  // The catalog is the source's own page sequence: the canvas shows the source document, not a composition.
  EXPECT_EQ(fresh.presentation.background, fresh.source.document);
  ASSERT_EQ(fresh.presentation.sizes.size(), 2u);
  EXPECT_EQ(fresh.presentation.sizes[1].width, 300);
  struct stat folder {};
  ASSERT_EQ(::stat(fresh.identity.recoveryDirectory.c_str(), &folder), 0);
  // The mask drops the file type bits and leaves the permissions, which must give access to the
  // owner alone.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // Built from the hash and sizes of the first opening, so the archive belongs to the source that
  // is opened again.
  Bytes archive = strokeArchive(fresh.identity.hash, fresh.source.sizes);
  request.initialSnapshot = std::make_shared<const Bytes>(archive);
  Opened remote = open(request);
  EXPECT_EQ(remote.loaded.origin, "remote");
  ASSERT_EQ(remote.presentation.drawings->marks().size(), 1u);
  EXPECT_EQ(remote.presentation.drawings->marks()[0].page, 1);

  // What a checkpoint sealed wins over the host's archive.
  AnnotationSnapshot empty = freshSnapshot(fresh.identity.hash, fresh.source.sizes);
  // The sealed snapshot has no marks while the host's archive, still set on the request, has one.
  // The mark count therefore shows which of the two was loaded, besides the origin.
  std::vector<std::uint8_t> sealed =
      drawing::encodeAnnotationSnapshot(empty, fresh.identity.hash, fresh.source.sizes, true);
  // Path and context come from the identity of the earlier opening, and the member is the one in
  // the request, so the next opening looks for this file and can unseal it.
  writeSealed(ByteSpan(sealed.data(), sealed.size()), fresh.identity.archivePath, "member-a",
              fresh.identity.archive.context);
  Opened local = open(request);
  EXPECT_EQ(local.loaded.origin, "local");
  EXPECT_EQ(local.presentation.drawings->marks().size(), 0u);

  // A preview reads no local recovery, so it cannot honour a demand for one.
  request.preview = true;
  // The sealed file written above is still there, so it is the preview flag that makes recovery
  // unavailable.
  request.requireLocalRecovery = true;
  EXPECT_THROW(
      {
        try {
          // The inner catch checks the message and rethrows, so that the outer macro can still
          // check the type.
          open(request);
        } catch (const Error& error) {
          EXPECT_STREQ(error.what(), "Selected local recovery is unavailable; original notes were preserved");
          throw;
        }
      },
      Error);
}

TEST_F(OpeningSteps, ACatalogThatIsNoLongerTheSourceShowsAComposedBackground) {
  OpenRequest request = legacyRequest();
  Opened opened = open(request);
  // A reference into the loaded snapshot, not a copy: the edits below must reach the presentation
  // prepared from that snapshot.
  drawing::PageCatalog& catalog = opened.loaded.snapshot->catalog;
  EXPECT_TRUE(showsSourcePages(catalog, opened.loaded.sourceSizes, opened.identity.hash));
  // Quarter turns do not matter; a page inserted does.
  catalog.rotate({catalog.pages()[0]->id}, 1);
  EXPECT_TRUE(showsSourcePages(catalog, opened.loaded.sourceSizes, opened.identity.hash));
  PaperTemplate paper;
  paper.spacing = 24;
  paper.margin = 8;
  paper.lineWidth = 0.65;
  paper.background = {1, 1, 1};
  // Two source pages and one of paper make the three pages expected of the composed background.
  catalog.insertPaper({200, 100}, paper, std::nullopt);
  EXPECT_FALSE(showsSourcePages(catalog, opened.loaded.sourceSizes, opened.identity.hash));
  OpeningPresentation composed = prepareOpeningPresentation(*opened.loaded.snapshot, opened.source,
                                                            opened.loaded.sourceSizes, opened.identity.hash);
  EXPECT_NE(composed.background, opened.source.document);
  EXPECT_EQ(composed.background->pageCount(), 3);
  EXPECT_TRUE(catalog.trimsHistory());
}

TEST_F(OpeningSteps, ObjectModeUsesThePreparedSessionOfThisDocumentOnly) {
  // The middle part is the hash of the same bytes the session receives.
  drawing::AnnotationNamespace scope{std::string(64, '1'), TPHash(ByteSpan(pdf_)), std::string(64, '2')};
  // Member and document match those of the legacy request, which an opening through a session
  // requires; the end of this test changes one of them.
  auto session = std::make_shared<AnnotationSession>(std::make_shared<const Bytes>(pdf_), FlutterValue("member-a"),
                                                     FlutterValue("doc-a"), FlutterValue(), scope, data());
  OpenRequest request = legacyRequest();
  request.session = session;
  Opened first = open(request);
  // With a session the origin is local even before this test has written a checkpoint.
  EXPECT_EQ(first.loaded.origin, "local");
  EXPECT_EQ(first.source.document, session->sourceDocument());

  // A checkpoint written through the session is what the next opening of the store finds.
  AnnotationSnapshot marked = *first.loaded.snapshot;
  drawing::Session withStroke;
  withStroke.source = first.identity.hash;
  withStroke.pageSizes = first.source.sizes;
  withStroke.marks = {drawing::testing::pen(0)};
  // Replaces just the catalog and keeps the rest of the loaded snapshot as it was.
  marked.catalog = drawing::PageCatalog::fromSession(withStroke, {128, 67108864});
  session->checkpoint(marked);
  // The first session is retired before a second one is made over the same scope and directory.
  session->retire();
  session.reset();
  auto reopened = std::make_shared<AnnotationSession>(std::make_shared<const Bytes>(pdf_), FlutterValue("member-a"),
                                                      FlutterValue("doc-a"), FlutterValue(), scope, data());
  request.session = reopened;
  Opened second = open(request);
  ASSERT_EQ(second.presentation.drawings->marks().size(), 1u);

  // The session was prepared for doc-a, so the mismatch is refused while identifying, before a
  // source is opened.
  request.documentId = "doc-b";
  EXPECT_THROW(identifyOpening(request, data()), Error);
}

TEST(OpeningBitmap, KeepsTheRenderedColoursAndTheirAlphaUnpremultiplied) {
  // Blue, green, red, alpha as the renderer writes them: a translucent pixel catches a premultiplied reading, and
  // unequal red and blue catch channels taken in the wrong order.
  Image image{2, 1, {}};
  // The first pixel's bytes 10, 20, 200, 255 must read as red 200, green 20, blue 10. In the
  // second, alpha is 128: a premultiplied reading would turn green 100 into about 199.
  image.pixels = {10, 20, 200, 255, 200, 100, 0, 128};
  QImage bitmap = openingBitmap(std::move(image));
  ASSERT_EQ(bitmap.size(), QSize(2, 1));
  EXPECT_EQ(bitmap.pixelColor(0, 0), QColor(200, 20, 10, 255));
  EXPECT_EQ(bitmap.pixelColor(1, 0), QColor(0, 100, 200, 128));

  Image truncated{2, 2, {}};
  // Four pixels of four bytes need 16 bytes; with 8 the result must be a null image instead of a
  // read past the end.
  truncated.pixels.assign(8, 0);
  EXPECT_TRUE(openingBitmap(std::move(truncated)).isNull());
}

}  // namespace
}  // namespace tolvo_pdf::macos
