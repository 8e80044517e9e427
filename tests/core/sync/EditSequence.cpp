/*
 * Builds sample marks of many kinds and applies random edits to a snapshot. A step draws one edit,
 * lets it change the catalog, the draft or the receipts, and then binds the draft to the resulting
 * catalog. The choices come from one seeded generator, while a shared counter varies the geometry
 * and texts. Edits may also be called directly, but then a draft set earlier is not bound again.
 * The snapshot needs at least one page, because most edits draw a page index below the page count.
 */
#include "EditSequence.h"

#include <algorithm>

#include "core/drawing/StickyNote.h"
#include "tests/core/archive/CatalogFixtures.h"
#include "tests/core/sync/SyncFixtures.h"

namespace tolvo_pdf::drawing::sync_test {
namespace {

using namespace drawing::testing;

// Replaces whatever id the fixture gave, so that marks built from the same fixture can stand side
// by side in one catalog.
Mark fresh(Mark mark) {
  mark.id = newMarkId();
  return mark;
}

// Shifts y by 0 to 0.0288 in steps of 0.0003, repeating every 97 variations: variation 100 gives 3
// steps, 0.0009.
Mark offset(Mark mark, std::uint32_t variation) {
  double dy = 0.0003 * static_cast<double>(variation % 97);
  for (Point& p : mark.points.edit()) p.y += dy;
  return mark;
}

// x runs from 0.1 to just short of 0.9, and y climbs in a sawtooth of seven samples from 0.3 to
// about 0.343. The variation only shifts the phase, so variations 7 apart give the same points. A
// count of 0 gives no points and never divides.
std::vector<Point> wave(std::size_t count, std::uint32_t variation) {
  std::vector<Point> points;
  for (std::size_t i = 0; i < count; ++i) {
    double t = static_cast<double>(i) / static_cast<double>(count);
    points.push_back({0.1 + 0.8 * t, 0.3 + 0.05 * static_cast<double>((i + variation) % 7) / 7});
  }
  return points;
}

}  // namespace

std::vector<Mark> marksOfKind(std::size_t kind, std::uint32_t variation) {
  // Cases 0 to 20 and the default make up the 22 kinds, so 21 reaches the long stroke and 22 wraps
  // to case 0. A new case needs kMarkKinds raised with it, or it is never reached.
  switch (kind % kMarkKinds) {
    case 0: return {fresh(offset(pen(), variation))};
    case 1: {
      // Between 40 and 239 samples, with one width factor for each; the first differs so that the
      // factors are not all equal.
      Mark m = stroke(Tool::pen, wave(40 + variation % 200, variation));
      m.widthFactors.assign(m.points.size(), 0.75);
      m.widthFactors[0] = 0.25;
      return {fresh(m)};
    }
    case 2: {
      // Profiled pen data has no stored form yet; a straight dotted stroke stands in.
      Mark m = pen();
      m.smoothing = InkSmoothing::straight;
      m.style.pattern = 2;
      return {fresh(offset(m, variation))};
    }
    case 3: return {fresh(offset(shape(Tool::rectangle), variation))};
    case 4: {
      Mark m = shape(Tool::ellipse);
      m.fill = ShapeFill{0.2, 0.4, 0.6};
      return {fresh(offset(m, variation))};
    }
    case 5: {
      Mark m = shape(Tool::line);
      m.style.cap = 1;
      m.style.pattern = 1;
      m.style.dashPhase = 0.5;
      return {fresh(offset(m, variation))};
    }
    case 6: return {fresh(offset(shape(Tool::arrow), variation))};
    case 7: return {fresh(offset(stroke(Tool::marker, {{0.1, 0.9}, {0.2, 0.95}}), variation))};
    case 8: return {fresh(offset(highlight(), variation))};
    case 9: {
      Mark m = note();
      // addMarks drops this anchor again when the page it adds to is not backed by a PDF.
      m.sourceAnchor = PdfTextAnchor{3, 5, std::string(64, 'b')};
      m.legacyMetadata = {{"title", "Margin"}, {"creationdate", "D:20200101"}};
      return {fresh(m)};
    }
    case 10: return {fresh(tape(TapePattern::grid))};
    case 11: return {fresh(offset(pencil(), variation))};
    // The cast keeps the low eight bits, so variations 2 and 258 ask for the same asset.
    case 12: return {fresh(image(imageAsset(static_cast<std::uint8_t>(variation))))};
    case 13: return {fresh(textBox())};
    case 14: return {fresh(polygon())};
    case 15: {
      Mark a = fresh(offset(pen(), variation));
      Mark b = fresh(offset(shape(Tool::ellipse), variation));
      // One new id is given to both marks, which is what makes them a group; their own ids stay
      // distinct.
      a.groupId = b.groupId = newMarkId();
      return {a, b};
    }
    case 16: {
      Mark sticky = makeStickyNote(
          0, {0.5, 0.5, 0.9, 0.9},
          {.paper = {.kind = 1, .spacing = 24, .margin = 0, .lineWidth = 1, .background = {1, 0.95, 0.6}},
           .width = 200,
           .height = 180});
      Mark held = fresh(stroke(Tool::pen, {{0.6, 0.7}, {0.8, 0.7}}));
      // The link needs the sticky note's final id, so the note is built first and does not go
      // through fresh() afterwards.
      held.stickyParent = sticky.id;
      return {sticky, held};
    }
    case 17: {
      Mark m = shape(Tool::rectangle);
      m.style.join = 1;
      m.style.red = 0.25;
      m.style.width = 3;
      m.style.opacity = 0.5;
      return {fresh(m)};
    }
    case 18: {
      Mark m = stroke(Tool::pen, {{0.2, 0.2}, {0.3, 0.5}, {0.5, 0.5}, {0.5, 0.2}});
      m.smoothing = InkSmoothing::cubic;
      return {fresh(m)};
    }
    case 19: {
      Mark m = image(imageAsset(7));
      m.locked = false;
      m.imageCrop = {0, 0, 1, 1};
      return {fresh(m)};
    }
    case 20: {
      Mark m = tape(TapePattern::none);
      m.tapeRevealed = false;
      return {fresh(m)};
    }
    default: {
      // Long enough for its samples to come in several batches.
      Mark m = stroke(Tool::pen, wave(3000, variation));
      return {fresh(m)};
    }
  }
}

std::string EditSequence::step(AnnotationSnapshot& snapshot) {
  // The name tells which edit was drawn, not that something changed: several edits return early,
  // for example on a page without marks.
  std::string name = edit(snapshot);
  // The editor binds a pending draft to the catalog it is saved with.
  if (snapshot.draft) snapshot.draft->baseCatalogDigest = textDraftCatalogDigest(snapshot.catalog);
  return name;
}

std::string EditSequence::edit(AnnotationSnapshot& snapshot) {
  // Of the 20 draws, 13 to 19 add marks, so 35 percent of the steps do, and content tends to grow.
  // Receipts, mark changes and mark erasures get two draws each, the rest one.
  switch (below(20)) {
    case 0: addPaper(snapshot); return "paper";
    case 1: erasePage(snapshot); return "erase page";
    case 2: movePage(snapshot); return "move page";
    case 3: toggleBookmarkOrRotate(snapshot); return "bookmark or rotation";
    case 4: addStory(snapshot); return "story";
    case 5: changeStory(snapshot); return "story text";
    case 6: setDraft(snapshot); return "draft";
    case 7:
    case 8: addReceipt(snapshot); return "receipt";
    case 9:
    case 10: changeMark(snapshot); return "change mark";
    case 11:
    case 12: eraseMark(snapshot); return "erase mark";
    default:
      // Only the first eight pages get marks this way, so that they gather on few pages in a long
      // catalog.
      addMarks(snapshot, below(std::min<std::size_t>(snapshot.catalog.pageCount(), 8)), below(kMarkKinds));
      return "marks";
  }
}

void EditSequence::addMarks(AnnotationSnapshot& snapshot, std::size_t page, std::size_t kind) {
  const CatalogPage& target = snapshot.catalog.page(page);
  // The page is const, so the edit works on a copy of its marks and hands the whole list back
  // through replaceMarks.
  std::vector<Mark> marks = target.marks;
  for (Mark& mark : marksOfKind(kind, ++counter_)) {
    if (mark.sourceAnchor && !std::holds_alternative<PDFPageSource>(target.backing)) mark.sourceAnchor.reset();
    marks.push_back(std::move(mark));
  }
  snapshot.catalog.replaceMarks(target.id, std::move(marks));
}

void EditSequence::changeMark(AnnotationSnapshot& snapshot) {
  const CatalogPage& target = snapshot.catalog.page(below(snapshot.catalog.pageCount()));
  if (target.marks.empty()) return;
  std::vector<Mark> marks = target.marks;
  Mark& mark = marks[below(marks.size())];
  // Gives a red of n/255, for example 51 gives 0.2. The draw can hit the value already there.
  mark.style.red = static_cast<double>(below(256)) / 255;
  if (mark.tool == Tool::pen && !mark.points.empty())
    mark.points.edit().back().x = 0.5 + 0.001 * static_cast<double>(below(100));
  snapshot.catalog.replaceMarks(target.id, std::move(marks));
}

void EditSequence::eraseMark(AnnotationSnapshot& snapshot) {
  const CatalogPage& target = snapshot.catalog.page(below(snapshot.catalog.pageCount()));
  if (target.marks.empty()) return;
  // Marks held by the erased sticky note go with it, so none is left naming a parent that is gone.
  // The other mark of a group stays.
  MarkId gone = target.marks[below(target.marks.size())].id;
  std::vector<Mark> marks;
  for (const Mark& mark : target.marks)
    if (mark.id != gone && mark.stickyParent != gone) marks.push_back(mark);
  snapshot.catalog.replaceMarks(target.id, std::move(marks));
}

void EditSequence::addPaper(AnnotationSnapshot& snapshot) {
  const auto& pages = snapshot.catalog.pages();
  std::optional<PageId> before;
  // Half of the calls name an existing page to insert before; the others pass no position.
  if (below(2) == 0) before = pages[below(pages.size())]->id;
  snapshot.catalog.insertPaper(
      kLetter,
      {.kind = 1, .spacing = 24, .margin = 24, .lineWidth = 0.5, .background = {1, 1, 1}, .line = {0.75, 0.8, 0.9}},
      before);
}

void EditSequence::erasePage(AnnotationSnapshot& snapshot) {
  // The last page is never erased: later edits call below() with the page count, and for 0 its
  // upper bound would wrap round to the largest size_t.
  if (snapshot.catalog.pageCount() < 2) return;
  const CatalogPage& page = snapshot.catalog.page(below(snapshot.catalog.pageCount()));
  // A page named by the draft or by a story that also flows elsewhere stays.
  if (page.story && page.story->regions.size() > 1) return;
  // Any draft blocks the erasure, whichever page it names.
  if (snapshot.draft) return;
  snapshot.catalog.erase({page.id});
}

void EditSequence::movePage(AnnotationSnapshot& snapshot) {
  const auto& pages = snapshot.catalog.pages();
  // Both ids are copied out before the move reorders the list. The two draws can name the same
  // page, always so in a catalog of one page, and then nothing moves.
  PageId moved = pages[below(pages.size())]->id;
  PageId before = pages[below(pages.size())]->id;
  if (moved != before) snapshot.catalog.move({moved}, before);
}

void EditSequence::toggleBookmarkOrRotate(AnnotationSnapshot& snapshot) {
  const CatalogPage& page = snapshot.catalog.page(below(snapshot.catalog.pageCount()));
  if (below(2) == 0) {
    snapshot.catalog.setBookmark(page.id, !page.bookmarked);
  } else {
    snapshot.catalog.rotate({page.id}, 1);
  }
}

void EditSequence::addStory(AnnotationSnapshot& snapshot) {
  // A draft may hold text for a page that has no story yet, as setDraft makes them, and a new
  // story could take that page.
  if (snapshot.draft) return;
  std::vector<PageTextRegion> regions;
  for (const CatalogPagePtr& page : snapshot.catalog.pages()) {
    if (page->story) continue;
    regions.push_back({page->id, {72, 72, 300, 400}});
    // The limit is drawn again after each page added: half of the time the story stops at one
    // region, a quarter of the time at two. Past two the limit cannot match, so the story then
    // takes every remaining page without a story.
    if (regions.size() == 1 + below(2)) break;
  }
  if (regions.empty()) return;
  snapshot.catalog.createPageText(testing::plainText("Story " + std::to_string(++counter_)), std::move(regions));
}

void EditSequence::changeStory(AnnotationSnapshot& snapshot) {
  if (snapshot.draft) return;
  // Only the first story in page order is touched: erased one time in three, otherwise given new
  // text.
  for (const CatalogPagePtr& page : snapshot.catalog.pages()) {
    if (!page->story) continue;
    if (below(3) == 0) {
      snapshot.catalog.erasePageText(page->story->id);
    } else {
      snapshot.catalog.replacePageText(page->story->id, testing::plainText("Edited " + std::to_string(++counter_)));
    }
    // Leaves the loop at once, as the edit has just changed the catalog whose pages it walks.
    return;
  }
}

void EditSequence::setDraft(AnnotationSnapshot& snapshot) {
  // With a draft pending, half of the calls drop it and the other half go on to replace it.
  if (snapshot.draft && below(2) == 0) {
    snapshot.draft.reset();
    return;
  }
  TextDraft draft;
  // Binds the draft here too, so that it also fits the catalog when setDraft is called without
  // step().
  draft.baseCatalogDigest = textDraftCatalogDigest(snapshot.catalog);
  const CatalogPage& page = snapshot.catalog.page(below(snapshot.catalog.pageCount()));
  if (below(2) == 0) {
    Mark box = framed(Tool::textBox);
    box.richText = richText("Draft " + std::to_string(++counter_));
    draft.content = TextBoxDraft{page.id, box};
  } else if (!page.story) {
    draft.content = PageTextDraft{std::nullopt, testing::plainText("Flowing draft"), {{page.id, {72, 72, 200, 200}}}};
  } else {
    // A page that has a story gets a draft of that story, with its id and its present regions; the
    // branch above leaves the id empty for text that has no story yet.
    draft.content = PageTextDraft{page.story->id, testing::plainText("Flowing draft"), page.story->regions};
  }
  draft.selection = {1, 2};
  snapshot.draft = std::move(draft);
}

void EditSequence::addReceipt(AnnotationSnapshot& snapshot) {
  // Receipts only accumulate here, and the counter gives each one a different number even when the
  // same page is drawn again.
  snapshot.receipts.push_back(receiptOn(snapshot.catalog.page(below(snapshot.catalog.pageCount())).id, ++counter_));
}

}  // namespace tolvo_pdf::drawing::sync_test
