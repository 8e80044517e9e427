#pragma once

// Pages, marks, stories and snapshots with fixed identities for the merge's tests, and summaries of results.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/archive/catalog/CatalogArchive.h"
#include "core/base/Sha256.h"
#include "core/drawing/StickyNote.h"
#include "core/store/AnnotationMarkDigest.h"
#include "core/store/snapshot/TextDraft.h"
#include "core/sync/reconcile/ReconcileAnnotations.h"
#include "core/sync/reconcile/Reconciler.h"
#include "core/text/RichText.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::drawing::merge_test {

inline constexpr PageSize kLetter{612, 792};

/// The key of a document whose three namespace strings are 64 'a', 'b' and 'c'.
inline std::string namespaceKey() {
  return reconciliationNamespaceKey({std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c')});
}

/// An identity whose first two bytes are `high` and `low`, the rest zero.
template <typename Id>
Id fixedId(std::uint8_t high, std::uint8_t low = 0) {
  Id id;
  id.bytes[0] = high;
  id.bytes[1] = low;
  return id;
}
inline PageId pid(std::uint8_t n) { return fixedId<PageId>(0x50, n); }
inline MarkId mid(std::uint8_t n) { return fixedId<MarkId>(0x4d, n); }
inline MarkId gid(std::uint8_t n) { return fixedId<MarkId>(0x47, n); }
inline MarkId sid(std::uint8_t n) { return fixedId<MarkId>(0x53, n); }

inline CatalogPage pdfPage(PageId id, std::uint64_t index, PageSize size = kLetter) {
  return {.id = id, .size = size, .backing = PDFPageSource{sha256Hex(asBytes("source")), index}};
}

/// A straight pen stroke of three points at height `y`.
inline Mark pen(MarkId id, double y, MarkId group = {}) {
  Mark mark;
  mark.tool = Tool::pen;
  mark.id = id;
  mark.groupId = group;
  mark.points = {{0.1, y}, {0.5, y}, {0.9, y}};
  return mark;
}

inline Mark stickyNote(MarkId id, double top) {
  PaperTemplate paper{
      .kind = 1, .spacing = 24, .margin = 24, .lineWidth = 0.5, .background = {1, 1, 0.8}, .line = {0.75, 0.8, 0.9}};
  Mark note = makeStickyNote(0, {0.1, top, 0.4, top + 0.2}, {paper, 120, 120});
  note.id = id;
  return note;
}

/// A pen stroke held by the sticky note `parent`.
inline Mark onSticky(MarkId id, MarkId parent, double y) {
  Mark mark = pen(id, y);
  mark.stickyParent = parent;
  return mark;
}

inline text::RichText plain(const std::string& content) {
  return text::RichText::fromParagraphs({text::Paragraph(text::ParagraphStyle{}, {{content, {}}})});
}

/// A text box of `words` in the lower half of the page; an all-zero `id` for a box still being written.
inline Mark textBox(MarkId id, const std::string& words) {
  Mark box;
  box.tool = Tool::textBox;
  box.id = id;
  box.smoothing = InkSmoothing::straight;
  box.style.red = box.style.green = box.style.blue = 0;
  box.style.width = 1;
  box.points = {{0.1, 0.5}, {0.4, 0.5}, {0.4, 0.7}, {0.1, 0.7}};
  box.richText = std::make_shared<const text::RichText>(plain(words));
  return box;
}

/// A story flowing through the middle of each of `pages`, in order.
inline std::shared_ptr<const PageTextStory> story(MarkId id, const std::string& content, std::vector<PageId> pages) {
  std::vector<PageTextRegion> regions;
  for (PageId page : pages) regions.push_back({page, {72, 72, 300, 400}});
  return PageTextStory::make(id, plain(content), std::move(regions));
}

inline AnnotationSnapshot snapshot(std::vector<CatalogPage> pages,
                                   std::vector<AppliedAnnotationReceipt> receipts = {}) {
  return {.catalog = PageCatalog(std::move(pages), reconciliation::kMergeHistoryLimits, DrawingAdmission::complete),
          .receipts = std::move(receipts)};
}

/// A copy of `s` with its pages rebuilt by `edit`.
template <typename Edit>
AnnotationSnapshot edited(const AnnotationSnapshot& s, Edit edit) {
  std::vector<CatalogPage> pages;
  for (const CatalogPagePtr& page : s.catalog.pages()) pages.push_back(*page);
  edit(pages);
  return snapshot(std::move(pages), s.receipts);
}

inline CatalogPage* findPage(std::vector<CatalogPage>& pages, PageId id) {
  for (CatalogPage& page : pages)
    if (page.id == id) return &page;
  return nullptr;
}

inline AnnotationSnapshot merge(const AnnotationSnapshot* base, const AnnotationSnapshot& remote,
                                const AnnotationSnapshot& local) {
  return reconcileAnnotations(base, remote, local, namespaceKey());
}

inline std::vector<PageId> pageIds(const AnnotationSnapshot& s) {
  std::vector<PageId> ids;
  for (const CatalogPagePtr& page : s.catalog.pages()) ids.push_back(page->id);
  return ids;
}

inline const CatalogPage& pageOf(const AnnotationSnapshot& s, PageId id) {
  auto at = s.catalog.indexOf(id);
  if (!at) throw std::runtime_error("no such page");
  return s.catalog.page(*at);
}

inline std::vector<MarkId> markIds(const CatalogPage& page) {
  std::vector<MarkId> ids;
  for (const Mark& mark : page.marks) ids.push_back(mark.id);
  return ids;
}

inline std::vector<MarkId> markIds(const AnnotationSnapshot& s, PageId page) { return markIds(pageOf(s, page)); }

/// The content of a mark whatever its identities.
inline std::string content(const Mark& mark, PageSize size) {
  // Every mark is digested under the same identity; a box still being written has none of its own yet.
  AnnotationMarkIdentity same{fixedId<MarkId>(0x01), {}, {}};
  Mark named = mark;
  named.id = same.id;
  return annotationMarkDigest(named, size, &same);
}

/// Pages, marks, stories and order exactly; the archive is a pure function of the pages.
inline std::vector<std::uint8_t> archive(const AnnotationSnapshot& s) { return encodePageCatalog(s.catalog); }

}  // namespace tolvo_pdf::drawing::merge_test
