#pragma once

#include <QPainter>
#include <QRectF>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/drawing/Geometry.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

class PDFCanvas;

/// The most hits one search collects, across all pages.
constexpr std::size_t kMaxSearchHits = 1000;
/// The longest query, in UTF-16 units.
constexpr std::size_t kMaxSearchQueryUnits = 256;
/// Room kept left of and above a revealed hit, and above its page (view points).
constexpr double kHitRevealLeft = 40;
constexpr double kHitRevealAbove = 80;
constexpr double kPageRevealAbove = 24;
/// How long one trip of a search to its queue may go on taking pages: hits and the status come back at least this
/// often.
constexpr std::chrono::milliseconds kSearchBatchTime{10};
/// While a search runs, new hits are drawn at most this often.
constexpr std::chrono::milliseconds kSearchFrameInterval{16};

inline constexpr const char* kSearchIdleStatus = "Find in document";
inline constexpr const char* kSearchQueryRefused = "Use 1\u2013256 characters without NUL";

/// One hit: a character range of a page text, as the engine reports it, and the boxes that cover it (page units).
struct SearchHit {
  std::int32_t page = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::vector<TextBox> boxes;
};

/// Find in document: the PDF's own text searched in page order, a run of pages a trip, with at most one trip in
/// flight; a trip ends after `kSearchBatchTime`. Up to 1000 hits are kept; one is active and scrolled to; a status
/// line is published through the canvas's search callback after every trip. New hits are drawn once a frame while
/// the search runs, and at once when it ends.
///
/// Pages are searched on a queue of the search's own. The editor's worker runs the opening, saves and tile renders,
/// and a large opening leaves that thread's heap spread over many scattered free blocks, in which every page a
/// search loads costs more; a search would also wait there behind a save. Here it shares only the engine lock, taken
/// page by page, so a tile render waits at most for one page.
///
/// A search is cancelled by the search token: every start, every document change and the end of the canvas
/// advance it, and a page result that arrives for another token value, another document generation or a canvas
/// that has gone is dropped silently. Main thread, except the page search itself.
class DocumentSearch {
 public:
  explicit DocumentSearch(PDFCanvas& canvas);
  DocumentSearch(const DocumentSearch&) = delete;
  DocumentSearch& operator=(const DocumentSearch&) = delete;

  /// Cancels any running search and starts one for `query` (UTF-16).
  void startSearch(const std::u16string& query);
  /// Makes hit `index` active, scrolls to it and publishes; "Search result is unavailable" beyond the hits.
  void showSearchResultAtIndex(std::size_t index);
  /// One hit forward, or backward, wrapping around; nothing without hits.
  void findNext(bool backward);

  const std::string& searchStatus() const { return status_; }
  std::size_t searchResultCount() const { return matches_.size(); }
  bool searching() const { return searching_; }
  /// The page of every hit, in hit order.
  std::vector<std::int64_t> searchResultPages() const;
  bool searchResultLimitReached() const { return limited_; }
  const std::optional<std::string>& searchFailure() const { return error_; }
  const std::vector<SearchHit>& matches() const { return matches_; }
  /// How many of the hits, from the first, the canvas draws; the rest arrived since the last frame.
  std::size_t drawnMatchCount() const { return drawnHits_; }
  std::int64_t activeMatch() const { return active_; }
  const std::u16string& query() const { return query_; }

  /// A document was shown or closed: the search ends and its hits go (the caller advances the search token).
  void reset();
  /// The same pages came back as another document: a running search stops; its query, if any, is returned for
  /// a restart.
  std::optional<std::u16string> interrupt();
  void publishSearchStatus();
  /// The queue the page searches run on, one trip at a time.
  const std::shared_ptr<SerialQueue>& worker() const { return worker_; }

 private:
  struct PageResult;
  struct BatchResult;
  void searchOnePage();
  void deliver(const BatchResult& batch);
  void deliverPage(const PageResult& result);
  void drawFoundHits();
  void drawFoundHitsNextFrame();
  void revealSearchHit();
  std::string countText() const;

  PDFCanvas& canvas_;
  std::shared_ptr<SerialQueue> worker_ = SerialQueue::create("canvas.search");
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  std::u16string query_;
  std::vector<SearchHit> matches_;
  std::size_t drawnHits_ = 0;
  std::unique_ptr<MainTimer> frame_;
  std::int64_t active_ = -1;
  std::int64_t searchedPages_ = 0;
  std::int64_t failures_ = 0;
  std::optional<std::string> error_;
  bool searching_ = false;
  bool limited_ = false;
  std::string status_ = kSearchIdleStatus;
};

}  // namespace tolvo_pdf::macos
