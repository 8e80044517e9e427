#pragma once

// A document's annotations with everything a snapshot carries: PDF and paper pages, a bookmark, a story over two
// pages, a sticky note with a text box on its paper, receipts, and a draft that edits that box.

#include "core/archive/catalog/CatalogArchive.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "tests/core/archive/CatalogFixtures.h"

namespace tolvo_pdf::store_test {

using namespace tolvo_pdf::drawing;
namespace cf = drawing::testing;

inline const std::string kSnapshotSource = cf::assetKey("source");
inline const std::vector<PageSize> kSourcePages(3, cf::kLetter);

inline Mark boxOn(MarkId paper, const std::string& words) {
  Mark box = cf::textBox();
  box.id = newMarkId();
  box.textMode = 0;
  box.richText = cf::richText(words);
  box.stickyParent = paper;
  return box;
}

struct RichSnapshot {
  AnnotationSnapshot snapshot;
  PageId first, second, paper;
  MarkId note, box, story;
};

/// Three source pages in order, a paper page at the end, a story over the second and the paper page.
inline RichSnapshot richSnapshot() {
  std::vector<CatalogPage> pages = cf::pdfPages(3);
  pages.push_back(cf::paperPage(3));
  MarkId note = newMarkId();
  Mark sticky = cf::stickyNote(note);
  Mark box = boxOn(note, "On the paper");
  Mark pen = cf::penStroke(0.8, 40);
  pages[0].marks = {sticky, box, pen};
  pages[1].bookmarked = true;
  PageCatalog catalog(std::move(pages), kCatalogHistoryLimits, DrawingAdmission::standard);
  PageId second = catalog.page(1).id, paper = catalog.page(3).id;
  PageTextCommit story =
      catalog.commitPageText(std::nullopt, cf::plainText("Flowing words"),
                             {{second, cf::middleRegion()}, {paper, cf::middleRegion()}}, {}, std::nullopt);
  RichSnapshot out{{std::move(catalog), std::nullopt, {}}, {}, second, paper, note, box.id, story.story};
  out.first = out.snapshot.catalog.page(0).id;
  return out;
}

/// A draft that rewrites the text of the box on the sticky note's paper.
inline TextDraft boxDraft(const PageCatalog& catalog, PageId page, MarkId box, const std::string& words) {
  std::size_t index = *catalog.indexOf(page);
  Mark edited;
  for (const Mark& mark : catalog.page(index).marks)
    if (mark.id == box) edited = mark;
  edited.richText = cf::richText(words);
  return {textDraftCatalogDigest(catalog), TextBoxDraft{page, edited}, {0, 3}};
}

inline AppliedAnnotationReceipt receipt(std::uint8_t seed, PageId page) {
  return {cf::markId(seed), std::string(64, 'c'), page, cf::markId(static_cast<std::uint8_t>(seed + 100))};
}

}  // namespace tolvo_pdf::store_test
