#pragma once

// A document's annotations with everything a snapshot carries: PDF and paper pages, a bookmark, a story over two
// pages, a sticky note with a text box on its paper, receipts, and a draft that edits that box.

#include "core/archive/catalog/CatalogArchive.h"
#include "core/base/Sha256.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "tests/core/archive/SessionFixtures.h"

namespace tolvo_pdf::store_test {

using namespace tolvo_pdf::drawing;

// The session fixtures' marks, and the few catalog pages these tests need.
namespace cf {
using namespace drawing::testing;
inline constexpr PageSize kLetter{612, 792};
inline std::string assetKey(std::string_view name) { return sha256Hex(asBytes(name)); }
inline CatalogPage pdfPage(std::uint64_t index) {
  return {.id = newPageId(), .size = kLetter, .backing = PDFPageSource{assetKey("source"), index}};
}
inline CatalogPage paperPage(std::uint8_t kind) {
  PaperTemplate paper{
      .kind = kind, .spacing = 24, .margin = 24, .lineWidth = 0.5, .background = {1, 1, 1}, .line = {0.75, 0.8, 0.9}};
  return {.id = newPageId(), .size = kLetter, .backing = paper};
}
inline Mark penStroke(double y, std::size_t count) {
  Mark mark = stroke(Tool::pen, {});
  mark.id = newMarkId();
  for (std::size_t i = 0; i < count; ++i) mark.points.push_back({0.1 + 0.8 * double(i) / double(count), y});
  return mark;
}
inline std::vector<CatalogPage> pdfPages(std::size_t count, std::size_t marksPerPage = 0) {
  std::vector<CatalogPage> pages;
  for (std::size_t i = 0; i < count; ++i) {
    pages.push_back(pdfPage(i));
    for (std::size_t k = 0; k < marksPerPage; ++k) pages.back().marks.push_back(penStroke(0.2 + 0.1 * double(k), 3));
  }
  return pages;
}
inline text::RichText plainText(const std::string& content) { return *richText(content); }
inline text::FlowRegion middleRegion() { return {72, 72, 300, 400}; }
}  // namespace cf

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
