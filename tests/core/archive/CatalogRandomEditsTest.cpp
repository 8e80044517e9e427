// Random page list edits, copies, mark replacements, undo and redo, checked against a naive model of the pages.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "tests/core/archive/CatalogFixtures.h"

namespace tolvo_pdf::drawing::testing {
namespace {

// Runs seeded random edits on a PageCatalog and on a plain vector of page records, then requires
// both to agree. The records keep id, kind of backing, rotation, bookmark and mark ids.
// RandomEdits also stores one model per history state, so undo and redo can be checked by stepping
// through stored models. A step applies an edit to both sides, compares the reported change with
// the one the model predicts, and then compares pages, history size and undo position. A second
// test runs a table of refused and empty edits that must leave the catalog untouched.
struct ModelPage {
  PageId id;
  bool paper = false;
  std::uint32_t rotation = 0;
  bool bookmarked = false;
  std::vector<MarkId> marks;
};
using Model = std::vector<ModelPage>;

// Reads the catalog into the model's form; mark ids keep their order on the page, so a reordering
// would show up as a difference.
Model modelOf(const PageCatalog& catalog) {
  Model model;
  for (const auto& page : catalog.pages()) {
    ModelPage m{page->id, std::holds_alternative<PaperTemplate>(page->backing), page->rotation, page->bookmarked, {}};
    for (const Mark& mark : page->marks) m.marks.push_back(mark.id);
    model.push_back(m);
  }
  return model;
}

// Also serves the comparison of whole models, both in expectModel and where a move is tested for
// having no effect.
bool operator==(const ModelPage& a, const ModelPage& b) {
  return a.id == b.id && a.paper == b.paper && a.rotation == b.rotation && a.bookmarked == b.bookmarked &&
         a.marks == b.marks;
}

// Keeps the catalog and a list of models in step: states_ plays the part of the undo history and
// cursor_ marks the state the catalog shows.
class RandomEdits {
 public:
  // The history is limited to 16 steps, few enough for 150 random steps to push old states out.
  explicit RandomEdits(unsigned seed) : random_(seed), catalog_(pdfPages(6, 2), {16, 67108864}, kComplete) {
    states_.push_back(modelOf(catalog_));
  }

  // Cases 0 to 7 edit the catalog and a copy of the current model, then share the bookkeeping at
  // the end. Cases 8 and 9 are undo and redo, which move the cursor and return early, because they
  // add no state.
  void step() {
    Model model = states_[cursor_];
    std::uint64_t revision = catalog_.revision();
    std::size_t history = catalog_.historySize();
    bool changed = false;
    switch (pick(10)) {
      case 0: {  // paper before a random page, or at the end
        std::optional<PageId> before;
        std::size_t at = model.size();
        // The pick is stored in at while it selects the page, so the model inserts at the very
        // index whose id the catalog gets.
        if (pick(2)) before = model[at = pick(model.size())].id;
        PageId id = catalog_.insertPaper(kLetter, ruled(), before);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), ModelPage{id, true, 0, false, {}});
        changed = true;
        break;
      }
      case 1: {
        auto ids = subset(model);
        // With the full selection the erase must throw; changed stays false, so the checks below
        // also prove that nothing was recorded.
        if (ids.size() == model.size()) {
          EXPECT_EQ(errorOf([&] { catalog_.erase(ids); }), "Cannot remove the last catalog page");
          break;
        }
        std::set<PageId> gone(ids.begin(), ids.end());
        std::erase_if(model, [&](const ModelPage& p) { return gone.contains(p.id); });
        changed = catalog_.erase(ids);
        EXPECT_EQ(changed, !ids.empty());
        break;
      }
      case 2: {
        auto ids = subset(model);
        std::optional<PageId> before;
        if (pick(2)) before = model[pick(model.size())].id;
        std::set<PageId> moving(ids.begin(), ids.end());
        Model moved, staying;
        // Splitting in model order keeps the moved pages in catalog order, whatever the shuffled
        // order of ids.
        for (const auto& p : model) (moving.contains(p.id) ? moved : staying).push_back(p);
        // Nothing moves when no page is selected or when the target is itself among the moving
        // pages.
        bool noop = ids.empty() || (before && moving.contains(*before));
        if (!noop) {
          auto at = staying.end();
          // For pages A B C D, moving D and B before A leaves A C, and the result is B D A C.
          if (before) at = std::find_if(staying.begin(), staying.end(), [&](auto& p) { return p.id == *before; });
          staying.insert(at, moved.begin(), moved.end());
          // A move can also lead back to the old order, for example the last page moved to the
          // end, and must then report no change.
          noop = staying == model;
          model = staying;
        }
        changed = catalog_.move(ids, before);
        EXPECT_EQ(changed, !noop);
        break;
      }
      case 3: {
        std::size_t i = pick(model.size());
        bool on = pick(2);
        changed = catalog_.setBookmark(model[i].id, on);
        EXPECT_EQ(changed, model[i].bookmarked != on);
        model[i].bookmarked = on;
        break;
      }
      case 4: {
        auto ids = subset(model);
        // Gives -4 to 4 quarter turns; -4, 0 and 4 are full or empty turns and must report no
        // change.
        int turns = static_cast<int>(pick(9)) - 4;
        changed = catalog_.rotate(ids, turns);
        EXPECT_EQ(changed, !ids.empty() && turns % 4 != 0);
        // A remainder keeps the sign of the turn, so 4 is added first: rotation 0 with -3 turns
        // gives (0 + 4 - 3) % 4 = 1.
        for (auto& p : model)
          if (std::find(ids.begin(), ids.end(), p.id) != ids.end()) p.rotation = (p.rotation + 4 + turns % 4) % 4;
        break;
      }
      case 5: {
        auto ids = subset(model);
        bool any = false;
        for (auto& p : model)
          if (std::find(ids.begin(), ids.end(), p.id) != ids.end()) {
            // The clear counts as a change if at least one selected page had marks.
            any = any || !p.marks.empty();
            p.marks.clear();
          }
        changed = catalog_.clearMarks(ids);
        EXPECT_EQ(changed, any);
        break;
      }
      case 6: {  // duplicates: fresh ids for the pages and their marks
        auto ids = subset(model);
        std::optional<PageId> before;
        std::size_t at = model.size();
        if (pick(2)) before = model[at = pick(model.size())].id;
        // Duplicating can nearly double the page count, so the step is skipped when it would pass
        // 10000 pages.
        if (ids.size() + model.size() > 10000) break;
        auto copies = catalog_.duplicate(ids, before);
        ASSERT_EQ(copies.size(), ids.size());
        // The block starts as copies of the selected records in catalog order, so rotation,
        // bookmark and paper must carry over to the duplicates; the ids alone are replaced.
        Model block;
        for (const auto& p : model)
          if (std::find(ids.begin(), ids.end(), p.id) != ids.end()) block.push_back(p);
        for (std::size_t k = 0; k < block.size(); ++k) {
          const CatalogPage& copy = catalog_.page(*catalog_.indexOf(copies[k]));
          ASSERT_EQ(copy.marks.size(), block[k].marks.size());
          block[k].id = copies[k];
          for (std::size_t m = 0; m < copy.marks.size(); ++m) {
            // The block is not yet in the model, so this compares the copied mark's id with the
            // ids that existed before the duplication.
            EXPECT_TRUE(allMarks(model).count(copy.marks[m].id) == 0);
            block[k].marks[m] = copy.marks[m].id;
          }
        }
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
        changed = !ids.empty();
        break;
      }
      case 7: {  // a new stroke on one page
        std::size_t i = pick(model.size());
        std::vector<Mark> marks = catalog_.page(i).marks;
        // The value runs from 0.05 to 0.941, as pick(100) gives at most 99.
        marks.push_back(penStroke(0.05 + 0.9 * static_cast<double>(pick(100)) / 100.0));
        model[i].marks.push_back(marks.back().id);
        changed = catalog_.replaceMarks(model[i].id, marks);
        EXPECT_TRUE(changed);
        break;
      }
      case 8:
        // At the oldest state undo returns false, and the cursor and model stay where they are.
        if (catalog_.undo()) {
          --cursor_;
          model = states_[cursor_];
        }
        expectModel(model);
        return;
      default:
        if (catalog_.redo()) {
          ++cursor_;
          model = states_[cursor_];
        }
        expectModel(model);
        return;
    }
    if (changed) {
      // An edit made after undo drops the states that redo could have reached: with cursor 3 of 6
      // states, 0 to 3 stay and the new one becomes 4.
      states_.resize(cursor_ + 1);
      states_.push_back(model);
      ++cursor_;
      // Sixteen steps need 17 states, the first being the one before the oldest step. An
      // eighteenth pushes out the oldest, and the cursor moves back with it.
      if (states_.size() > 17) {
        states_.erase(states_.begin());
        --cursor_;
      }
      // A change raises the revision by exactly one, however many pages it touched.
      EXPECT_EQ(catalog_.revision(), revision + 1);
    } else {
      EXPECT_EQ(catalog_.revision(), revision);
      EXPECT_EQ(catalog_.historySize(), history);
    }
    expectModel(model);
  }

 private:
  // Needs n of at least 1, since n - 1 would wrap around at 0. Models meet this because the last
  // page cannot be erased.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  // A chance of 1 selects every page and larger values select fewer, down to none, so full and
  // empty selections both occur. The shuffle shows that results do not depend on the order of the
  // ids.
  std::vector<PageId> subset(const Model& model) {
    std::vector<PageId> ids;
    std::size_t chance = 1 + pick(4);
    for (const auto& p : model)
      if (pick(chance) == 0) ids.push_back(p.id);
    std::shuffle(ids.begin(), ids.end(), random_);
    return ids;
  }

  static std::set<MarkId> allMarks(const Model& model) {
    std::set<MarkId> out;
    for (const auto& p : model) out.insert(p.marks.begin(), p.marks.end());
    return out;
  }

  // The undo count must equal the cursor, and the history holds one step fewer than there are
  // states. A failed ASSERT leaves only this method; the loop in the test stops the run.
  void expectModel(const Model& model) {
    ASSERT_EQ(modelOf(catalog_), model);
    ASSERT_EQ(catalog_.undoCount(), cursor_);
    ASSERT_EQ(catalog_.historySize(), states_.size() - 1);
  }

  std::mt19937 random_;
  PageCatalog catalog_;
  // Models from the oldest reachable state to the newest one that redo can reach; it is never
  // empty.
  std::vector<Model> states_;
  // Index in states_ of the model that matches the catalog now.
  std::size_t cursor_ = 0;
};

TEST(CatalogRandomEdits, FollowTheNaiveModel) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    // Names the seed in a failure message, so that the same run can be repeated.
    SCOPED_TRACE(seed);
    RandomEdits edits(seed);
    // Stops after a fatal failure: once the model and the catalog differ, later steps would only
    // repeat the mismatch.
    for (int i = 0; i < 150 && !::testing::Test::HasFatalFailure(); ++i) edits.step();
  }
}

// Every refused or empty edit leaves pages, history and revision as they were.
TEST(CatalogRandomEdits, FailuresAndNoOpsRecordNothing) {
  auto pages = pdfPages(3, 1);
  pages.push_back(paperPage());
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  // Records one real step, so the checks below compare with a history of 1 and would notice a lost
  // step as well as an added one.
  catalog.setBookmark(pages[0].id, true);
  PageId a = pages[0].id, b = pages[1].id, paper = pages[3].id, stranger = newPageId();
  // An empty message marks an edit that must return false without throwing; other cases must throw
  // that message.
  struct Case {
    const char* message;
    std::function<bool()> edit;
  } cases[] = {
      {"", [&] { return catalog.erase({}); }},
      {"Cannot remove the last catalog page", [&] { return catalog.erase(idsOf(catalog)); }},
      {"Unknown selected page",
       [&] {
         return catalog.erase({a, stranger});
       }},
      {"Duplicate selected page",
       [&] {
         return catalog.rotate({a, a}, 2);
       }},
      {"Invalid catalog selection",
       [&] {
         // Five ids for four pages are refused as a selection before the repeated ones are
         // reported.
         return catalog.clearMarks({a, b, b, a, a});
       }},
      {"", [&] { return catalog.move({a}, a); }},
      {"", [&] { return catalog.move({paper}, std::nullopt); }},
      {"Unknown catalog page", [&] { return catalog.move({a}, stranger); }},
      {"", [&] { return catalog.setBookmark(a, true); }},
      {"",
       [&] {
         // Four quarter turns bring a page back to where it was.
         return catalog.rotate({a, b}, 4);
       }},
      {"", [&] { return catalog.rotate({}, 1); }},
      {"", [&] { return catalog.clearMarks({paper}); }},
      {"", [&] { return catalog.setPaper(paper, ruled()); }},
      {"Cannot replace a PDF source with paper",
       [&] {
         // The paper alone could take the new template, but the PDF page in the selection must
         // stop the whole edit.
         return catalog.setPaper({paper, a}, ruled(2));
       }},
      {"Invalid paper template", [&] { return catalog.setPaper(paper, PaperTemplate{}); }},
      {"Only removable added paper can be deleted", [&] { return catalog.erasePaper(a); }},
      {"Only removable added paper can be deleted", [&] { return catalog.erasePaper(stranger); }},
      {"Unknown catalog page", [&] { return catalog.insertPaper(kLetter, ruled(), stranger) == PageId{}; }},
      {"Invalid paper template",
       [&] {
         // The comparison merely turns the returned id into a bool; the call is expected to throw
         // before that.
         return catalog.insertPaper({10, 10}, ruled(), std::nullopt) == PageId{};
       }},
      {"", [&] { return !catalog.duplicate({}, std::nullopt).empty(); }},
      {"", [&] { return !catalog.insertPages({}, std::nullopt).empty(); }},
      {"Duplicate catalog page identity",
       [&] {
         return !catalog.insertPages({pages[1], pages[1]}, a).empty();
       }},
      {"", [&] { return catalog.replaceMarks(b, catalog.page(1).marks); }},
      {"", [&] { return catalog.replaceProjectedMarks(catalog.project().marks); }},
      {"Projected drawing page out of range",
       [&] {
         auto marks = catalog.project().marks;
         // The four pages have indices 0 to 3, so 4 is one past the end.
         marks[0].page = 4;
         return catalog.replaceProjectedMarks(marks);
       }},
      {"",
       [&] {
         return catalog.setBackings({{a, catalog.page(0).backing}});
       }},
      {"Unknown page text story", [&] { return catalog.erasePageText(newMarkId()); }},
      {"", [&] { return setCatalogTapeRevealed(catalog, true, std::nullopt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CatalogPageList before = catalog.pages();
    std::uint64_t revision = catalog.revision();
    // Starts as true so that the check for false passes only if the edit itself returned false.
    bool result = true;
    EXPECT_EQ(errorOf([&] { result = c.edit(); }), c.message);
    if (!*c.message) {
      EXPECT_FALSE(result);
    }
    // The lists hold pointers, so this asks for the same page objects and not just equal contents.
    EXPECT_EQ(catalog.pages(), before);
    EXPECT_EQ(catalog.revision(), revision);
    EXPECT_EQ(catalog.historySize(), 1u);
    EXPECT_EQ(catalog.undoCount(), 1u);
  }
}

}  // namespace
}  // namespace tolvo_pdf::drawing::testing
