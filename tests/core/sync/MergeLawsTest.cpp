// Random histories: a base, two sides edited from it, and the laws every merge of them obeys.

#include <random>

#include "core/text/RichTextArchive.h"
#include "tests/core/sync/MergeFixtures.h"

namespace tolvo_pdf::drawing::merge_test {
namespace {

/// Identities unique to one author (base, remote, local), so that the sides never invent the same one.
struct Author {
  std::uint8_t prefix;
  std::uint16_t next = 0;
  // The counter goes into bytes 2 and 3, high byte first, so 0x0102 is stored as 01 02. The high
  // byte is written before the increment, so both halves come from the same number. An author can
  // hand out 65536 identities before they repeat.
  MarkId mark() {
    MarkId id = fixedId<MarkId>(prefix);
    id.bytes[2] = static_cast<std::uint8_t>(next >> 8);
    id.bytes[3] = static_cast<std::uint8_t>(next++);
    return id;
  }
  // Draws on the same counter as the marks, so a page and a mark of one author never get the same
  // bytes.
  PageId page() { return PageId{mark().bytes}; }
};

// Builds a base and edited sides of it from one seeded generator. Every draw advances the shared
// state, so a seed reproduces a history only while the calls keep their order; an added or moved
// draw changes everything after it.
class History {
 public:
  explicit History(std::uint32_t seed) : random_(seed) {}

  AnnotationSnapshot base() {
    Author author{0x10};
    std::vector<CatalogPage> pages;
    std::size_t count = 1 + below(6);
    for (std::size_t i = 0; i < count; ++i) pages.push_back(newPage(author, i));
    if (count > 1 && chance(0.4)) {
      auto shared = story(author.mark(), "flows over two", {pages[0].id, pages[1].id});
      pages[0].story = pages[1].story = shared;
    }
    // With two pages that share a story the last page already has one, so it keeps that.
    if (chance(0.4) && !pages.back().story) pages.back().story = story(author.mark(), "on one page", {pages.back().id});
    return snapshot(std::move(pages));
  }

  // The identity counter restarts at zero on each call, so edits whose results meet in one merge
  // need different prefixes, and none may reuse that of an earlier round.
  AnnotationSnapshot edit(const AnnotationSnapshot& from, std::uint8_t prefix, bool drafts = false) {
    Author author{prefix};
    AnnotationSnapshot out = edited(from, [&](std::vector<CatalogPage>& pages) {
      // Zero to five edits, so a side can also stay as it was.
      std::size_t edits = below(6);
      for (std::size_t e = 0; e < edits; ++e) editOnce(pages, author);
      if (chance(0.05))
        for (CatalogPage& page : pages) page.marks.clear();
    });
    // A text box still being written when the snapshot was taken.
    if (drafts && chance(0.3)) {
      // The page and the digest are taken from the edited catalog, so the draft names a page that
      // still exists after the edits.
      PageId page = out.catalog.page(below(out.catalog.pageCount())).id;
      out.draft = TextDraft{textDraftCatalogDigest(out.catalog),
                            TextBoxDraft{page, textBox({}, "pending " + std::to_string(prefix))},
                            {0, 0}};
    }
    return out;
  }

 private:
  // The distribution includes both ends, hence n - 1. n must be at least 1, as zero would wrap to
  // the largest size.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  double height() { return 0.05 + 0.9 * std::uniform_real_distribution<double>(0, 1)(random_); }

  CatalogPage newPage(Author& author, std::size_t index) {
    CatalogPage page = pdfPage(author.page(), index % 50);
    std::size_t marks = below(6);
    for (std::size_t k = 0; k < marks; ++k) addMark(page, author);
    return page;
  }

  void addMark(CatalogPage& page, Author& author) {
    std::size_t kind = below(4);
    if (kind == 0) {
      Mark note = stickyNote(author.mark(), 0.1 + 0.6 * std::uniform_real_distribution<double>(0, 1)(random_));
      // Copied before the note is moved into the page, because the mark placed on it needs this
      // identity as its parent.
      MarkId id = note.id;
      page.marks.push_back(std::move(note));
      page.marks.push_back(onSticky(author.mark(), id, height()));
      return;
    }
    Mark mark = pen(author.mark(), height());
    if (kind == 1) {
      // Into a group of the page, or a new one.
      for (const Mark& other : page.marks)
        if (!other.groupId.isZero() && chance(0.7)) mark.groupId = other.groupId;
      // A zero identity means no group. This is reached when the page has no grouped mark or every
      // draw above failed; if several succeed, the last one counts.
      if (mark.groupId.isZero()) mark.groupId = author.mark();
    } else if (kind == 2) {
      // The new mark is appended after the loop, so it follows its note. Without a hit it stays a
      // plain pen mark.
      for (const Mark& other : page.marks)
        if (other.sticky && chance(0.7)) mark.stickyParent = other.id;
    }
    page.marks.push_back(std::move(mark));
  }

  // Applies one of eleven equally likely draws; moving a mark has two of them. An edit whose
  // condition fails, such as one that needs a mark on an empty page, changes nothing.
  void editOnce(std::vector<CatalogPage>& pages, Author& author) {
    CatalogPage& page = pages[below(pages.size())];
    switch (below(11)) {
      case 0:
      case 1:
        if (!page.marks.empty()) {
          Mark& mark = page.marks[below(page.marks.size())];
          // Steps towards the middle: a first point at 0.9 goes to 0.89, one at 0.2 to 0.21. All
          // points shift by the same amount, so the shape stays.
          double dy = mark.points[0].y > 0.5 ? -0.01 : 0.01;
          for (Point& p : mark.points.edit()) p.y += dy;
        }
        break;
      case 2:
        if (!page.marks.empty()) {
          MarkId gone = page.marks[below(page.marks.size())].id;
          // Marks held by a deleted note go with it, so none is left with a parent that no longer
          // exists.
          std::erase_if(page.marks, [&](const Mark& m) { return m.id == gone || m.stickyParent == gone; });
        }
        break;
      case 3: addMark(page, author); break;
      case 4:
        if (page.marks.size() >= 2) {
          std::size_t i = below(page.marks.size() - 1);
          Mark& a = page.marks[i];
          Mark& b = page.marks[i + 1];
          // Neighbours swap unless the second is held by the first, which keeps a note ahead of
          // its marks.
          if (b.stickyParent != a.id) std::swap(a, b);
        }
        break;
      case 5:
        if (pages.size() > 1 && !page.story) {
          // Copied because `page` refers into the vector that the erase shifts.
          PageId gone = page.id;
          std::erase_if(pages, [&](const CatalogPage& p) { return p.id == gone; });
        }
        break;
      case 6: pages.push_back(newPage(author, pages.size())); break;
      case 7: std::swap(page, pages[below(pages.size())]); break;
      case 8:
        page.rotation = static_cast<std::uint32_t>(below(4));
        page.bookmarked = chance(0.5);
        break;
      case 9:
        if (page.story) {
          // A copy, not a reference: the loop overwrites page.story itself, and later pages must
          // still be compared with the former story.
          auto old = page.story;
          auto retold = PageTextStory::make(old->id, plain("retold " + std::to_string(author.next++)), old->regions);
          for (CatalogPage& p : pages)
            if (p.story == old) p.story = retold;
        } else {
          page.story = story(author.mark(), "new " + std::to_string(author.next), {page.id});
        }
        break;
      case 10:
        if (page.story) {
          auto old = page.story;
          for (CatalogPage& p : pages)
            if (p.story == old) p.story.reset();
        }
        break;
    }
  }

  std::mt19937 random_;
};

// Either a result with an empty error, or no result and the message of the refusal.
struct Outcome {
  std::optional<AnnotationSnapshot> result;
  std::string error;
};

Outcome attempt(const AnnotationSnapshot* base, const AnnotationSnapshot& remote, const AnnotationSnapshot& local) {
  try {
    return {merge(base, remote, local), {}};
  } catch (const Error& e) {
    return {std::nullopt, e.what()};
  }
}

// Receipts are added in their stored order, so the same receipts in another order make the texts
// differ.
std::string same(const AnnotationSnapshot& s) {
  std::string text;
  for (std::uint8_t byte : archive(s)) text += static_cast<char>(byte);
  for (const AppliedAnnotationReceipt& r : s.receipts)
    text += reconciliation::hex(r.applicationId) + r.sourceTag + reconciliation::hex(r.page) +
            reconciliation::hex(r.outputId);
  return text;
}

/// Mark contents and story texts regardless of identities, a pending text box included.
std::set<std::string> contentsOf(const AnnotationSnapshot& s) {
  std::set<std::string> out;
  // A pending box is entered as a mark, so law 2 accepts it in the result either as a draft or as
  // a mark on a page.
  if (s.draft)
    if (const auto* box = std::get_if<TextBoxDraft>(&s.draft->content))
      out.insert("mark " + content(box->mark, pageOf(s, box->page).size));
  for (const CatalogPagePtr& page : s.catalog.pages()) {
    for (const Mark& mark : page->marks) out.insert("mark " + content(mark, page->size));
    if (page->story && page->story->text.textBytes() > 0) {
      auto bytes = text::encodeRichText(page->story->text);
      out.insert("text " + std::string(bytes.begin(), bytes.end()));
    }
  }
  return out;
}

/// Each page with its attributes and its marks in identity order: what a merge decides besides the orders.
std::set<std::string> pagesOf(const AnnotationSnapshot& s) {
  std::set<std::string> out;
  for (const CatalogPagePtr& page : s.catalog.pages()) {
    // The sorted set removes the order of the marks, and the outer set that of the pages.
    std::set<std::string> marks;
    for (const Mark& mark : page->marks) marks.insert(annotationMarkDigest(mark, page->size, nullptr));
    std::string text = reconciliation::hex(page->id) + std::to_string(page->rotation) + (page->bookmarked ? "b" : "-");
    if (page->story) text += reconciliation::hex(page->story->id) + std::to_string(page->story->text.textBytes());
    for (const std::string& m : marks) text += m;
    out.insert(text);
  }
  return out;
}

std::set<std::string> receiptsOf(const AnnotationSnapshot& s) {
  // Leaves out the receipt's page and the order of the receipts.
  std::set<std::string> out;
  for (const AppliedAnnotationReceipt& r : s.receipts)
    out.insert(reconciliation::hex(r.applicationId) + r.sourceTag + reconciliation::hex(r.outputId));
  return out;
}

// Law 3 is checked only where this holds. After a mass deletion the merge may restore what a side
// dropped, and so would not give that side back.
bool guardHolds(const AnnotationSnapshot& b, const AnnotationSnapshot& r, const AnnotationSnapshot& l) {
  std::uint64_t count = reconciliation::Reconciler::contentCount(b);
  return reconciliation::massDeletionGuard(&count, reconciliation::Reconciler::contentCount(r),
                                           reconciliation::Reconciler::contentCount(l));
}

constexpr std::uint32_t kHistories = 400;

TEST(MergeLaws, HoldForRandomHistories) {
  // `merged` counts first rounds only, while `refused` counts both rounds, so a seed can add to
  // each.
  std::size_t merged = 0, refused = 0;
  for (std::uint32_t seed = 0; seed < kHistories; ++seed) {
    SCOPED_TRACE(seed);
    History history(seed);
    const AnnotationSnapshot base = history.base();
    const AnnotationSnapshot remote = history.edit(base, 0x20);
    const AnnotationSnapshot local = history.edit(base, 0x30);
    // Taken before any merge, to show afterwards that the inputs did not change.
    const std::string inputs = same(base) + same(remote) + same(local);

    // 1. Equal inputs give equal outputs or the same error, and stay unchanged.
    Outcome first = attempt(&base, remote, local);
    Outcome again = attempt(&base, remote, local);
    ASSERT_EQ(first.error, again.error);
    if (first.result) {
      ASSERT_EQ(same(*first.result), same(*again.result));
    }
    ASSERT_EQ(same(base) + same(remote) + same(local), inputs);
    if (!first.result) {
      // A refused history has still passed law 1; the other laws need a result.
      ++refused;
      continue;
    }
    ++merged;

    // 2. Nothing new is lost.
    std::set<std::string> had = contentsOf(base), out = contentsOf(*first.result);
    for (const AnnotationSnapshot* side : {&remote, &local})
      for (const std::string& c : contentsOf(*side))
        if (!had.contains(c)) {
          // Only content the base lacks is required, since the other side may rightly have deleted
          // what the base had.
          EXPECT_TRUE(out.contains(c)) << c.substr(0, 60);
        }

    // 3. Merging a snapshot with itself, or with the base on one side, gives it back.
    EXPECT_EQ(same(merge(&base, base, base)), same(base));
    for (const AnnotationSnapshot* side : {&remote, &local}) {
      if (!guardHolds(base, base, *side)) continue;
      EXPECT_EQ(same(merge(&base, base, *side)), same(*side));
      EXPECT_EQ(same(merge(&base, *side, base)), same(*side));
    }

    // 4. Swapping the sides gives the same pages and receipts.
    Outcome swapped = attempt(&base, local, remote);
    // Since the first merge succeeded, the swapped one must too.
    ASSERT_TRUE(swapped.result) << swapped.error;
    EXPECT_EQ(pagesOf(*swapped.result), pagesOf(*first.result));
    EXPECT_EQ(receiptsOf(*swapped.result), receiptsOf(*first.result));

    // A second round over the result, whose receipts now name what the first round derived, and with pending
    // text boxes: laws 1 and 2.
    const AnnotationSnapshot& next = *first.result;
    // New prefixes, because 0x20 and 0x30 would recreate identities that the first result may
    // already hold.
    const AnnotationSnapshot nextRemote = history.edit(next, 0x40, true);
    const AnnotationSnapshot nextLocal = history.edit(next, 0x50, true);
    Outcome second = attempt(&next, nextRemote, nextLocal);
    Outcome secondAgain = attempt(&next, nextRemote, nextLocal);
    ASSERT_EQ(second.error, secondAgain.error);
    if (!second.result) {
      ++refused;
      continue;
    }
    ASSERT_EQ(same(*second.result), same(*secondAgain.result));
    std::set<std::string> nextHad = contentsOf(next), nextOut = contentsOf(*second.result);
    for (const AnnotationSnapshot* side : {&nextRemote, &nextLocal})
      for (const std::string& c : contentsOf(*side))
        if (!nextHad.contains(c)) {
          EXPECT_TRUE(nextOut.contains(c)) << c.substr(0, 60);
        }
  }
  // The histories must mostly merge, or the laws above would prove little.
  EXPECT_GT(merged, kHistories * 9 / 10);
  // Refusals are only reported here. The check above needs more than 360 of the 400 first rounds
  // to merge, so up to 39 may be refused.
  RecordProperty("refused", static_cast<int>(refused));
}

}  // namespace
}  // namespace tolvo_pdf::drawing::merge_test
