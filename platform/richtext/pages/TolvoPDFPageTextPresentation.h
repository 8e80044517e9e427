#pragma once

#include <QPainter>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"
#include "core/drawing/Geometry.h"
#include "core/drawing/Identity.h"
#include "core/drawing/viewer/PageLayout.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"
#include "platform/richtext/layout/TextPDFLink.h"

namespace tolvo_pdf::macos {

/// The committed page text of one page catalog, laid out and ready to draw. Every story flows through its regions
/// in an off-screen page-flow editor of its own (one container a region); the presentation then answers which
/// page shows text, which story a page belongs to and where its links are, and draws a page's text into the
/// page's view rectangle at any zoom and quarter turn.
///
/// An immutable snapshot: the host builds a new one after each catalog change, handing in the previous one, so
/// that a story object that survived the change keeps its editor and layout (editors are shared between the two).
/// A story that cannot be shown (it overflows its regions, it would pass the budget of resident layouts, or its
/// text fails to convert) is not an error of the whole: its pages become failed pages, it draws nothing and the
/// presentation reports itself `incomplete()`.
///
/// Main thread only: construction refuses other threads, and the queries, the drawing and the destructor touch
/// the editors' text objects.
class TolvoPDFPageTextPresentation {
 public:
  /// Throws "Native page text layout requires the main thread", and "Unknown native text page" when a story has
  /// a region on a page the catalog lacks.
  explicit TolvoPDFPageTextPresentation(const drawing::PageCatalog& catalog,
                                        const TolvoPDFPageTextPresentation* reusing = nullptr);
  TolvoPDFPageTextPresentation(const TolvoPDFPageTextPresentation&) = delete;
  TolvoPDFPageTextPresentation& operator=(const TolvoPDFPageTextPresentation&) = delete;

  /// The catalog's pages at construction, in catalog order.
  const drawing::CatalogPageList& pages() const { return pages_; }
  /// Throws "Unknown native text page" for an id that names no page.
  std::size_t indexOfPage(drawing::PageId id) const;
  /// The page's own story as the catalog page holds it (also when it failed to lay out); empty for none.
  /// Throws `std::out_of_range` for an index outside `pages()`.
  std::shared_ptr<const drawing::PageTextStory> storyOnPage(std::size_t page) const;

  /// True exactly when some page belongs to a story that failed to lay out.
  bool incomplete() const { return !failedPages_.empty(); }
  /// False when no page shows text and none failed to: drawing the presentation then paints and reports nothing.
  bool drawsAnything() const { return !regions_.empty() || !failedPages_.empty(); }
  bool failedTextOnPage(std::size_t page) const { return failedPages_.contains(page); }
  /// Whether the page has a laid-out region that holds at least one character.
  bool hasTextOnPage(std::size_t page) const;

  /// The link under a point (points of the unrotated page, top-left origin), or nothing.
  std::optional<QString> linkOnPage(std::size_t page, Point point) const;
  /// Every link rectangle of the page's text, in text order, with its corners in points of the page.
  std::vector<TextPDFLink> linksOnPage(std::size_t page) const;

  /// Draws one page's text into `frame` (the page's view rectangle) at a quarter-turn `rotation`; the painter is
  /// in view coordinates and is left as it was found. Nothing is drawn when the frame misses `dirty`.
  void drawPage(QPainter& painter, std::size_t page, const viewer::Box& frame, int rotation, const QRectF& dirty) const;
  /// Draws the text of every page of `layout`, in page order, leaving out the story `excluding` (the one open in
  /// an editor). Throws `std::out_of_range` when a page with text lies beyond `layout.pages` or `rotations`.
  void drawInLayout(QPainter& painter, const viewer::Layout& layout, const std::vector<int>& rotations,
                    const QRectF& dirty, std::optional<drawing::MarkId> excluding) const;

  /// The editor that holds a laid-out story's layout, or null for a story that is not laid out here.
  std::shared_ptr<const TolvoPDFRichTextEditor> editorOfStory(const drawing::PageTextStory* story) const;

 private:
  struct StoryLayout {
    std::shared_ptr<const drawing::PageTextStory> story;
    std::shared_ptr<TolvoPDFRichTextEditor> editor;
  };
  struct RegionRef {
    std::size_t story = 0;
    std::size_t region = 0;
  };
  /// The laid-out region that a page shows, with its story and the text view of its container.
  struct Shown {
    const StoryLayout& layout;
    const drawing::PageTextRegion& region;
    const TolvoPDFEditingTextView& view;
  };

  /// Lays one story out, or turns its pages into failed pages; `resident` counts the containers kept so far.
  void layOut(const std::shared_ptr<const drawing::PageTextStory>& story, const std::vector<std::size_t>& pageIndices,
              const TolvoPDFPageTextPresentation* reusing, std::size_t& resident);
  std::shared_ptr<TolvoPDFRichTextEditor> editorFor(const std::shared_ptr<const drawing::PageTextStory>& story,
                                                    const TolvoPDFPageTextPresentation* reusing) const;
  std::optional<Shown> shownOn(std::size_t page) const;

  drawing::CatalogPageList pages_;
  std::map<drawing::PageId, std::size_t> indices_;
  std::vector<StoryLayout> stories_;
  std::map<std::size_t, RegionRef> regions_;
  std::set<std::size_t> failedPages_;
};

/// Resident text containers over all stories of one presentation.
inline constexpr std::size_t kMaxResidentPageTextRegions = 256;

}  // namespace tolvo_pdf::macos
