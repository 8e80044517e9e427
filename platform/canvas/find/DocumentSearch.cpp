/*
 * Runs a text search as a chain of short trips between the main thread and a search queue.
 * searchOnePage queues a batch, deliver takes its pages in on the main thread and calls
 * searchOnePage again, until the pages run out or the hit limit is reached. The members are
 * changed on the main thread only; a job works on captured copies, and its token and document
 * generation decide whether its result still counts. Repaints are gathered into frames, apart from
 * jumps to a hit, which redraw at once.
 */
#include "platform/canvas/find/DocumentSearch.h"

#include <algorithm>
#include <exception>

#include "core/base/Error.h"
#include "core/pdf/Document.h"
#include "platform/canvas/CanvasNumbers.h"
#include "platform/canvas/PDFCanvas.h"

namespace tolvo_pdf::macos {

/// What one page search found.
struct DocumentSearch::PageResult {
  std::int32_t page = 0;
  std::vector<TextMatch> matches;
  bool truncated = false;
  // Set when the page could not be searched; matches is then empty.
  std::optional<std::string> error;
};

/// What one trip to the search queue posts back to the main queue: the pages it searched, in order.
struct DocumentSearch::BatchResult {
  std::uint64_t token = 0;
  std::uint64_t generation = 0;
  std::vector<PageResult> pages;
};

DocumentSearch::DocumentSearch(PDFCanvas& canvas) : canvas_(canvas) {}

void DocumentSearch::startSearch(const std::u16string& query) {
  // Advanced first, so a batch still in flight from the previous search no longer matches when it
  // arrives.
  canvas_.tokens().search.advance();
  matches_.clear();
  drawnHits_ = 0;
  frame_.reset();
  active_ = -1;
  searchedPages_ = 0;
  failures_ = 0;
  error_.reset();
  searching_ = false;
  limited_ = false;
  query_.clear();
  canvas_.setNeedsDisplay();
  if (canvas_.hasDocument() && !query.empty()) {
    if (query.size() > kMaxSearchQueryUnits || query.find(u'\0') != std::u16string::npos) {
      // Assigned directly because query_ is still empty here, and publishSearchStatus would show
      // the idle text instead.
      status_ = kSearchQueryRefused;
      if (canvas_.callbacks().searchChanged) canvas_.callbacks().searchChanged(status_);
      return;
    }
    query_ = query;
    searching_ = true;
    publishSearchStatus();
    searchOnePage();
    return;
  }
  publishSearchStatus();
}

void DocumentSearch::searchOnePage() {
  if (!searching_ || !canvas_.hasDocument()) return;
  if (searchedPages_ < canvas_.pageCount() && matches_.size() < kMaxSearchHits) {
    GenerationToken& token = canvas_.tokens().search;
    const std::uint64_t expected = token.value();
    std::weak_ptr<const bool> alive = alive_;
    // The job gets copies of all it needs, since the members may change on the main thread while
    // it runs. The allowance is what is left of the limit: with 300 hits kept, it may add 700.
    worker_->async([this, alive, document = canvas_.document(), cancel = token.cancellation(expected), expected,
                    query = query_, first = static_cast<std::int32_t>(searchedPages_),
                    pages = static_cast<std::int32_t>(canvas_.pageCount()),
                    allowance = kMaxSearchHits - matches_.size(), generation = canvas_.documentGeneration()] {
      if (cancel()) return;
      BatchResult batch{expected, generation, {}};
      const auto until = std::chrono::steady_clock::now() + kSearchBatchTime;
      std::size_t room = allowance;
      std::int32_t page = first;
      // Searches at least one page before looking at the clock, so a page slower than the 10 ms
      // batch time still moves the search forward.
      do {
        PageResult result{page, {}, false, std::nullopt};
        try {
          PageMatches found = document->findText(page, query, room, cancel);
          result.matches = std::move(found.matches);
          result.truncated = found.truncated;
        } catch (const std::exception& error) {
          // Drops whatever was gathered before the error, so a failed page adds no hits.
          result.matches.clear();
          result.error = error.what();
        }
        // The minimum keeps the unsigned subtraction from wrapping should a page return more than
        // was asked for.
        room -= std::min(room, result.matches.size());
        batch.pages.push_back(std::move(result));
        ++page;
      } while (page < pages && room > 0 && !cancel() && std::chrono::steady_clock::now() < until);
      dispatchMain([this, alive, batch = std::move(batch)] {
        if (alive.expired()) return;
        deliver(batch);
      });
    });
    return;
  }
  // Pages remained unsearched when the hits filled up: that is a cut, whatever the engine said.
  limited_ = limited_ || (matches_.size() >= kMaxSearchHits && searchedPages_ < canvas_.pageCount());
  searching_ = false;
  drawFoundHits();
  publishSearchStatus();
}

void DocumentSearch::deliver(const BatchResult& batch) {
  // An outdated batch returns before searchOnePage is called, which also ends the old search's
  // chain.
  if (canvas_.tokens().search.value() != batch.token || canvas_.documentGeneration() != batch.generation) return;
  for (const PageResult& result : batch.pages) deliverPage(result);
  drawFoundHitsNextFrame();
  publishSearchStatus();
  // Comes last because the next trip takes its first page and its allowance from the counts just
  // updated.
  searchOnePage();
}

void DocumentSearch::deliverPage(const PageResult& result) {
  if (!result.error) {
    for (const TextMatch& match : result.matches) {
      matches_.push_back(
          {result.page, static_cast<std::uint32_t>(match.first), static_cast<std::uint32_t>(match.count), match.boxes});
    }
  } else {
    ++failures_;
    error_ = result.error;
  }
  limited_ = limited_ || result.truncated;
  // Failed pages count as well; otherwise the next trip would start on the wrong page.
  ++searchedPages_;
  // Only the first hit of a search is activated and scrolled to; later pages leave the active hit
  // alone.
  if (active_ < 0 && !matches_.empty()) {
    active_ = 0;
    revealSearchHit();
  }
}

void DocumentSearch::drawFoundHitsNextFrame() {
  // A pending timer will also cover hits that arrive before it fires, so it is not restarted.
  if (drawnHits_ == matches_.size() || (frame_ && frame_->isValid())) return;
  frame_ = MainTimer::schedule(kSearchFrameInterval, false, [this] { drawFoundHits(); });
}

void DocumentSearch::drawFoundHits() {
  frame_.reset();
  // Hits are drawn on their own page only: a page that brought none leaves the view as it was, and one out of
  // sight asks for no repaint.
  const viewer::Layout& layout = canvas_.viewport().layout();
  std::int32_t marked = -1;
  for (std::size_t i = drawnHits_; i < matches_.size(); ++i) {
    const std::int32_t page = matches_[i].page;
    // Pages arrive in order, so hits of one page are adjacent and remembering the last page is
    // enough: hits on pages 3, 3 and 5 ask for two repaints.
    if (page == marked || page < 0 || static_cast<std::size_t>(page) >= layout.pages.size()) continue;
    marked = page;
    canvas_.setNeedsDisplayInRect(layout.pages[static_cast<std::size_t>(page)]);
  }
  drawnHits_ = matches_.size();
}

// active_ counts from 0, with -1 for none: 0 among 12 hits reads "1 of 12", and -1 reads "0 of 0"
// while there are no hits.
std::string DocumentSearch::countText() const {
  return decimal(active_ >= 0 ? active_ + 1 : 0) + " of " + decimal(static_cast<std::int64_t>(matches_.size()));
}

void DocumentSearch::publishSearchStatus() {
  std::string status;
  if (query_.empty()) {
    status = kSearchIdleStatus;
  } else if (searching_) {
    status =
        countText() + " \u00B7 Searching " + decimal(searchedPages_) + "/" + decimal(canvas_.pageCount()) + "\u2026";
  } else if (limited_) {
    status = countText() + " \u00B7 Result limit reached";
  } else if (matches_.empty()) {
    status = "No matches \u2014 text layer only";
  } else {
    status = countText();
  }
  // Counts all failed pages but quotes only the latest error.
  if (failures_ > 0) status += " \u00B7 " + decimal(failures_) + " page(s) failed: " + error_.value_or("");
  status_ = status;
  if (canvas_.callbacks().searchChanged) canvas_.callbacks().searchChanged(status_);
}

void DocumentSearch::showSearchResultAtIndex(std::size_t index) {
  require(index < matches_.size(), "Search result is unavailable");
  active_ = static_cast<std::int64_t>(index);
  revealSearchHit();
  publishSearchStatus();
}

void DocumentSearch::findNext(bool backward) {
  const auto n = static_cast<std::int64_t>(matches_.size());
  if (n == 0) return;
  // Adding n keeps the backward step from going negative: with 5 hits, 0 goes back to (0 + 4) % 5
  // = 4, and forward from 4 gives 0.
  active_ = backward ? (active_ + n - 1) % n : (active_ + 1) % n;
  revealSearchHit();
  publishSearchStatus();
}

void DocumentSearch::revealSearchHit() {
  canvas_.tokens().sourceNavigation.advance();
  if (active_ < 0 || active_ >= static_cast<std::int64_t>(matches_.size())) return;
  const SearchHit& hit = matches_[static_cast<std::size_t>(active_)];
  const viewer::Layout& layout = canvas_.viewport().layout();
  if (hit.boxes.empty() || hit.page < 0 || static_cast<std::size_t>(hit.page) >= layout.pages.size()) return;
  const viewer::Box& page = layout.pages[static_cast<std::size_t>(hit.page)];
  const int rotation = canvas_.rotationForPage(hit.page);
  double x0 = 0, y0 = 0;
  // Marks the first box, because a minimum started from 0 would stay at 0 for boxes at positive
  // positions.
  bool first = true;
  for (const TextBox& box : hit.boxes) {
    const viewer::Box view = viewer::textBoxToView(page, rotation, box);
    x0 = first ? view.x : std::min(x0, view.x);
    y0 = first ? view.y : std::min(y0, view.y);
    first = false;
  }
  const double inset = canvas_.topOverlayInset();
  // Scrolls to 80 above the hit, but no higher than 24 above its page. Without an inset and with
  // the page at 1000, a hit at 1500 gives 1420, while one at 1010 gives 976 rather than 930.
  canvas_.scrollTo({std::max(x0 - kHitRevealLeft, 0.0),
                    std::max(std::max(page.y - kPageRevealAbove - inset, 0.0), y0 - kHitRevealAbove - inset)});
  canvas_.schedule();
  // The whole view is repainted, so all hits so far count as drawn and a pending frame skips them.
  drawnHits_ = matches_.size();
  canvas_.setNeedsDisplay();
}

std::vector<std::int64_t> DocumentSearch::searchResultPages() const {
  std::vector<std::int64_t> pages;
  pages.reserve(matches_.size());
  for (const SearchHit& hit : matches_) pages.push_back(hit.page);
  return pages;
}

// Publishes nothing and leaves status_ as it was, so the caller has to publish if the line should
// change.
void DocumentSearch::reset() {
  query_.clear();
  matches_.clear();
  drawnHits_ = 0;
  frame_.reset();
  active_ = -1;
  searching_ = false;
  failures_ = 0;
  limited_ = false;
  error_.reset();
}

// Keeps the hits and the active one in place. A search that has already finished yields nothing,
// so only an unfinished one is offered for a restart.
std::optional<std::u16string> DocumentSearch::interrupt() {
  std::optional<std::u16string> running;
  if (searching_) running = query_;
  searching_ = false;
  return running;
}

}  // namespace tolvo_pdf::macos
