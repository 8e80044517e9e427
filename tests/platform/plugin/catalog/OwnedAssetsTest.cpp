// Adopting PDF assets, editing the owned document, and snapshots of its pages.

#include "CatalogFixture.h"
#include "core/archive/catalog/PDFAssets.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::CatalogPage;
using drawing::PageCatalog;
using drawing::PageId;

class OwnedAssetsTest : public CatalogTest {
 protected:
  void SetUp() override {
    pdf = samplePdf(2);
    asset = drawing::PDFAsset::load(pdf, "");
    std::vector<CatalogPage> pages = pdfPages(pdf);
    pages.push_back({.id = drawing::newPageId(), .size = kPaperPage, .backing = ruledPaper()});
    doc.open(catalogOf(std::move(pages)), pdf);
  }
  const PageCatalog& catalog() const { return *doc.controller->catalog(); }

  Bytes pdf;
  drawing::PDFAssetPtr asset;
  OpenDocument doc;
};

TEST_F(OwnedAssetsTest, ABareCatalogOwnsNothingUntilItAdoptsAssetsThatCoverItsHistory) {
  EXPECT_FALSE(doc.controller->hasOwnedDocument());
  EXPECT_ERROR(doc.controller->ownedSnapshot(), "This page controller does not own PDF assets");
  EXPECT_ERROR(doc.controller->performOwnedEdit([](drawing::OwnedPageDocument&) {}),
               "Owned page edit requires an owned controller and action");
  EXPECT_EQ(doc.controller->omissions(), PageTransferOmissions{});
  doc.controller->setOwnedPDF(std::make_shared<const Bytes>(pdf));

  // A PDF page that only undo can bring back still needs its asset.
  const PageId first = catalog().page(0).id;
  doc.controller->performEdit([first](PageCatalog& held) { held.erase({first}); });
  ASSERT_TRUE(doc.settle());
  const std::uint64_t epoch = doc.controller->stateEpoch();
  EXPECT_ERROR(doc.controller->adoptAssets(drawing::PDFAssets(), std::nullopt, {}), "Referenced PDF asset is missing");
  EXPECT_ERROR(doc.controller->adoptAssets(drawing::PDFAssets({asset}), std::string(64, 'a'), {}),
               "Referenced PDF asset is missing");
  EXPECT_FALSE(doc.controller->hasOwnedDocument());
  EXPECT_EQ(doc.controller->stateEpoch(), epoch);

  // Adoption while an edit is in flight is refused too.
  {
    QueueHold hold(*doc.worker);
    doc.controller->performEdit([](PageCatalog& held) { held.setBookmark(held.page(0).id, true); });
    EXPECT_ERROR(doc.controller->adoptAssets(drawing::PDFAssets({asset}), std::nullopt, {}),
                 "Cannot change page ownership during this action");
  }
  ASSERT_TRUE(doc.settle());

  const std::size_t undo = catalog().undoCount();
  doc.controller->adoptAssets(drawing::PDFAssets({asset}), std::nullopt, {});
  EXPECT_TRUE(doc.controller->hasOwnedDocument());
  EXPECT_EQ(catalog().undoCount(), undo);
  EXPECT_EQ(doc.controller->stateEpoch(), epoch + 2);
  EXPECT_ERROR(doc.controller->setOwnedPDF(std::make_shared<const Bytes>(pdf)),
               "Use an owned page edit to update PDF assets");
  EXPECT_ERROR(doc.controller->adoptAssets(drawing::PDFAssets({asset}), std::nullopt, {}),
               "Cannot change page ownership during this action");

  // The owned document now composes the background itself: undo (of the bookmark, then of the removal) brings the
  // PDF page back from its asset.
  for (int step = 0; step < 2; ++step) {
    doc.canvas->undoDrawing();
    ASSERT_TRUE(doc.settle());
  }
  ASSERT_FALSE(doc.controller->error()) << *doc.controller->error();
  EXPECT_EQ(catalog().page(0).id, first);
  EXPECT_EQ(doc.background->pageCount(), 3);

  doc.controller->invalidate();
  EXPECT_ERROR(doc.controller->performOwnedEdit({}), "Owned page edit requires an owned controller and action");
}

TEST_F(OwnedAssetsTest, OwnedEditsKeepTrimmingOnAndSnapshotsCarryWhatThePagesAndPrimaryUse) {
  const drawing::PDFAssetPtr spare = drawing::PDFAsset::load(samplePdf(1, "Spare"), "");
  doc.controller->adoptAssets(drawing::PDFAssets({asset, spare}), spare->key(), {});

  // An owned edit that installs a catalog without trimming: the published one trims again.
  doc.controller->performOwnedEdit([](drawing::OwnedPageDocument& owned) {
    PageCatalog replaced = owned.catalog();
    replaced.setTrimsHistory(false);
    replaced.setBookmark(replaced.page(2).id, true);
    owned.update(std::move(replaced));
  });
  ASSERT_TRUE(doc.settle());
  ASSERT_FALSE(doc.controller->error()) << *doc.controller->error();
  EXPECT_TRUE(catalog().page(2).bookmarked);
  EXPECT_TRUE(catalog().trimsHistory());

  // The primary asset stays in a snapshot though no page uses it; an asset only the history needs does not.
  const PageId first = catalog().page(0).id;
  const PageId second = catalog().page(1).id;
  doc.controller->performOwnedEdit([&](drawing::OwnedPageDocument& owned) {
    PageCatalog edited = owned.catalog();
    edited.erase({first, second});
    owned.update(std::move(edited));
  });
  ASSERT_TRUE(doc.settle());
  ASSERT_FALSE(doc.controller->error()) << *doc.controller->error();
  const drawing::OwnedPageSnapshot snapshot = doc.controller->ownedSnapshot();
  EXPECT_EQ(snapshot.pages.size(), 1u);
  EXPECT_EQ(snapshot.primary, spare->key());
  EXPECT_TRUE(snapshot.assets.contains(spare->key()));
  EXPECT_FALSE(snapshot.assets.contains(asset->key()));

  // An owned edit that throws changes nothing and reports through the error.
  doc.controller->performOwnedEdit([](drawing::OwnedPageDocument&) { throw Error("Owned PDF page geometry differs"); });
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(doc.controller->error(), "Owned PDF page geometry differs");
  EXPECT_EQ(catalog().pageCount(), 1u);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
