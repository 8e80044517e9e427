#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"
#include "core/drawing/Mark.h"
#include "core/drawing/viewer/PageLayout.h"
#include "core/store/snapshot/TextDraft.h"
#include "core/text/RichText.h"
#include "core/text/TextToolbarConfiguration.h"
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"
#include "platform/richtext/toolbar/TextStylePreset.h"
#include "platform/richtext/toolbar/TolvoPDFRichTextOverlay.h"

namespace tolvo_pdf::macos {

class PDFCanvas;

/// The catalog owner's synchronous page-text commit: (existing story, text, regions). It commits the story and has
/// adopted the new presentation into the canvas before it returns; it refuses by throwing `Error`.
using CommitPageText = std::function<void(const std::optional<drawing::MarkId>& existing, const text::RichText& text,
                                          const std::vector<drawing::PageTextRegion>& regions)>;
/// Called once on the main thread when a continuation commit ends: no text on success, else the failure.
using PageTextCommitDone = std::function<void(const std::optional<std::string>& error)>;
/// The catalog owner's commit of page text that needs new paper pages: (existing story, text, regions, papers,
/// page to insert the papers before or none for the end, done). It may take over the regions and the papers. It
/// either throws `Error` before anything is dispatched, or returns at once and later inserts the papers, commits
/// the story, shows the document again (advancing the canvas's document generation by one) and calls `done`.
using CommitPageTextContinuation =
    std::function<void(const std::optional<drawing::MarkId>& existing, const text::RichText& text,
                       std::vector<drawing::PageTextRegion> regions, std::vector<drawing::PageTextPaper> papers,
                       const std::optional<drawing::PageId>& before, PageTextCommitDone done)>;
/// Told the outcome of a commit exactly once.
using RichTextCompletion = std::function<void(bool ok)>;

/// The rich-text edits of a canvas: at most one at a time, either a text box (alone or on a sticky note) in a box
/// editor with its text frame, or page text (a story flowing over page regions) in a page-flow editor, with
/// continuation papers shown as extra pages while the text outgrows the story's regions. It opens, places,
/// commits (text boxes into the canvas's store, page text through the catalog owner's two hooks) and tears down
/// the edit; shows the committed page text of the adopted presentation; captures and restores the open edit as a
/// text draft; and keeps the host's toolbar, preset, favourite and link settings for every overlay it opens.
///
/// An edit is bound to the drawing revision and document generation at its opening: a change of either in
/// between makes its commit refuse. Every completion handed to a commit is called exactly once. Late host replies
/// and queued reflows hold the host through a guard and check the editor they were made for. Main thread only.
class RichTextHost {
 public:
  explicit RichTextHost(PDFCanvas& canvas);
  ~RichTextHost();
  RichTextHost(const RichTextHost&) = delete;
  RichTextHost& operator=(const RichTextHost&) = delete;

  // ---- State ------------------------------------------------------------------------------------------------
  bool editingRichText() const { return overlay_ != nullptr; }
  TolvoPDFRichTextEditor* richTextEditor() const { return overlay_ ? &overlay_->editor() : nullptr; }
  /// The editor of the open rich-text edit as a weak reference; empty while none is open.
  std::weak_ptr<const TolvoPDFRichTextEditor> richTextEditorReference() const {
    return overlay_ ? std::weak_ptr<const TolvoPDFRichTextEditor>(overlay_->sharedEditor())
                    : std::weak_ptr<const TolvoPDFRichTextEditor>();
  }
  TolvoPDFRichTextOverlay* richTextOverlay() const { return overlay_; }
  bool committingPageText() const { return flowCommitPending_; }
  bool editingPageText() const { return flowDraft_ != nullptr; }
  /// The text-box mark being edited (its id is zero for a new box), while a box edit is open.
  const std::optional<drawing::Mark>& editedTextBox() const { return richDraft_; }
  /// The story being edited, while a page edit is open.
  const std::shared_ptr<const drawing::PageTextStory>& editedStory() const { return flowDraft_; }
  /// The continuation papers of the open page edit and their view boxes.
  const std::vector<drawing::PageTextPaper>& addedPapers() const { return flowAdded_; }
  const std::vector<viewer::Box>& paperRects() const { return flowPaperRects_; }
  std::uint64_t editorSerial() const { return editorSerial_; }

  // ---- Host hooks -------------------------------------------------------------------------------------------
  const CommitPageText& commitPageText() const { return commitPageText_; }
  void setCommitPageText(CommitPageText hook) { commitPageText_ = std::move(hook); }
  const CommitPageTextContinuation& commitPageTextContinuation() const { return commitPageTextContinuation_; }
  void setCommitPageTextContinuation(CommitPageTextContinuation hook) { commitPageTextContinuation_ = std::move(hook); }

  // ---- Text boxes and commits -------------------------------------------------------------------------------
  /// Opens a text-box edit: a mark with a non-zero id names a stored text box, one with a zero id is a new box that
  /// enters the store only when committed. False (with the drawing error set) when it cannot open.
  bool beginRichTextEditing(const drawing::Mark& mark);
  /// Places the open editor and its toolbar over the current layout, zoom, rotation and scroll position.
  void layoutRichTextEditor();
  /// Commits the open edit. True only when it was committed (or there was none) synchronously; `completion` runs
  /// exactly once, now or later, with the final outcome.
  bool commitRichTextEditing(RichTextCompletion completion = {});
  /// Closes the edit without saving.
  void cancelRichTextEditing();
  /// Tears the edit down without committing; waiting completions are dropped uncalled (a commit in flight still
  /// holds and answers them).
  void detachRichTextEditor();
  bool showsRichTextToolbar() const { return showsToolbar_; }
  void setShowsRichTextToolbar(bool shows);

  // ---- Page text --------------------------------------------------------------------------------------------
  const std::shared_ptr<const TolvoPDFPageTextPresentation>& pageTextPresentation() const { return presentation_; }
  /// "Text catalog page count differs from canvas", "Text catalog geometry differs from canvas"; then ends any
  /// edit, shows the presentation and advances the drawing revision.
  void adoptPageTextPresentation(std::shared_ptr<const TolvoPDFPageTextPresentation> presentation);
  /// "Text catalog page count differs from canvas", "Text catalog geometry differs from canvas".
  static void checkPresentationFits(const TolvoPDFPageTextPresentation& presentation,
                                    const std::vector<PageSize>& sizes);
  /// Forgets the presentation (the document went away); nothing else changes.
  void releasePageTextPresentation() { presentation_.reset(); }
  /// Opens page text at `point` (points of the unrotated page) of page `page`: the story there, or a new one.
  bool beginPageTextEditingOnPage(std::int64_t page, Point point);
  drawing::PageTextPaper continuationPaper() const;
  void queuePageTextLayout();
  void updatePageTextLayout();
  /// Carries `anchor`, taken in the interaction layout of the papers projected last, over to the papers needed
  /// now (`carryAnchorAcrossPapers`). True when their number changed; nothing happens without a page edit.
  bool carryAnchorToAddedPapers(viewer::ZoomAnchor& anchor) const;
  /// Adjusts a new canvas layout for the papers of an open page edit (the layout step calls it).
  void projectPageTextDraft(viewer::Layout& layout);
  void revealPageTextCaret();
  /// The layout with the papers as real pages while there are papers, else the canvas layout.
  const viewer::Layout& interactionLayout() const;
  /// The layout with the papers as real pages, or null while there are none.
  const viewer::Layout* expandedLayout() const { return flowExpandedLayout_ ? &*flowExpandedLayout_ : nullptr; }
  /// Draws the committed page text of the layout's pages, leaving out the story open in the editor.
  void drawPageText(QPainter& painter, const QRectF& dirty) const;
  void drawPageTextPaper(QPainter& painter, const QRectF& dirty) const;

  // ---- Drafts -----------------------------------------------------------------------------------------------
  /// The open edit as a draft bound to `catalogDigest`; nothing without an edit. "Text draft capture requires the
  /// main thread", "Text draft base is no longer current", "Text draft page is unavailable".
  std::optional<drawing::TextDraft> captureTextDraft(const std::string& catalogDigest) const;
  /// Reopens the draft's edit when the canvas shows exactly the catalog it was taken from. False (nothing thrown)
  /// when the edit cannot reopen as it was; the early checks throw.
  bool restoreTextDraft(const drawing::TextDraft& draft, const drawing::PageCatalog& catalog);

  // ---- Toolbar, favourites and links ------------------------------------------------------------------------
  text::TextToolbarConfiguration textToolbarConfiguration() const { return toolbarConfiguration_; }
  void setTextToolbarConfiguration(const text::TextToolbarConfiguration& configuration);
  void setTextToolbarIconProvider(TolvoPDFRichTextOverlay::IconProvider provider);
  const std::optional<std::vector<TextStylePreset>>& textStylePresets() const { return presets_; }
  void setTextStylePresets(const std::vector<TextStylePreset>& presets);
  std::vector<text::CharacterStyle> textFavorites() const { return favorites_; }
  void setTextFavorites(const std::vector<text::CharacterStyle>& favorites);
  /// Told the new favourites after a change made in a toolbar.
  std::function<void(const std::vector<text::CharacterStyle>&)> textFavoritesChanged;
  const std::function<void(const std::string&)>& openTextLink() const { return openTextLink_; }
  void setOpenTextLink(std::function<void(const std::string&)> open);

 private:
  struct Batch;
  struct Finisher;

  // Opening.
  /// Sets `message` as the drawing error and answers true while the user is in the middle of something.
  bool refusedWhileBusy(const char* message);
  void configureTextFavorites(TolvoPDFRichTextOverlay& overlay);
  void configureTextLink(TolvoPDFRichTextOverlay& overlay);
  void installOverlay(TolvoPDFRichTextOverlay& overlay, bool pageText);
  void failOpen(TolvoPDFRichTextOverlay* opened, std::uint64_t generation, const std::string& message);
  // Committing.
  /// The stored story of the open page edit; none for a new one.
  std::optional<drawing::MarkId> editedStoryId() const;
  /// Puts the open text box into the store; false when its text did not change.
  bool commitTextBox(const text::RichText& snapshot);
  /// Hands page text that fits its regions to the catalog owner; false when its text did not change.
  bool commitPageTextInPlace(const text::RichText& snapshot);
  /// Hands page text with its continuation papers to the catalog owner, who answers later. `started` holds the
  /// batch of waiting completions from the moment it exists, so that a hook that throws still has it answered.
  void commitOverPapers(const text::RichText& snapshot, const std::shared_ptr<Finisher>& finisher,
                        TolvoPDFRichTextEditor* editor, std::uint64_t generation, std::shared_ptr<Batch>& started);
  bool finishSynchronously(bool changed, std::uint64_t generation);
  void failCommit(const std::shared_ptr<Finisher>& finisher, const std::shared_ptr<Batch>& started,
                  std::uint64_t generation, TolvoPDFRichTextEditor* editor, const std::string& message);
  void continuationDone(const std::shared_ptr<Batch>& batch, TolvoPDFRichTextEditor* editor, std::uint64_t generation,
                        std::optional<viewer::ZoomAnchor> anchor, double zoom, const std::optional<std::string>& error);
  void reportFailure(const std::string& message);
  // Page text.
  void placePageEdit(const QRectF& visible);
  void placeBoxEdit(const QRectF& visible);
  std::size_t pageOfRegion(const drawing::PageTextRegion& region) const;
  bool editorCurrent(TolvoPDFRichTextEditor* editor, std::uint64_t generation, std::uint64_t serial) const;

  PDFCanvas& canvas_;
  /// Blocks queued on the main queue and host replies hold this: the host is gone once it is.
  std::shared_ptr<RichTextHost*> alive_;
  QPointer<TolvoPDFRichTextOverlay> overlay_;
  std::optional<drawing::Mark> richDraft_;
  std::shared_ptr<const drawing::PageTextStory> flowDraft_;
  bool flowExisting_ = false;
  std::vector<drawing::PageTextPaper> flowAdded_;
  std::vector<viewer::Box> flowPaperRects_;
  std::optional<viewer::Layout> flowBaseLayout_;
  std::optional<viewer::Layout> flowExpandedLayout_;
  bool flowLayoutQueued_ = false;
  bool flowUpdating_ = false;
  std::uint64_t richRevision_ = 0;
  std::uint64_t richGeneration_ = 0;
  std::uint64_t editorSerial_ = 0;
  bool flowCommitPending_ = false;
  std::shared_ptr<Batch> flowCommitCompletions_;
  bool showsToolbar_ = false;
  CommitPageText commitPageText_;
  CommitPageTextContinuation commitPageTextContinuation_;
  std::shared_ptr<const TolvoPDFPageTextPresentation> presentation_;

  text::TextToolbarConfiguration toolbarConfiguration_;
  TolvoPDFRichTextOverlay::IconProvider iconProvider_;
  std::optional<std::vector<TextStylePreset>> presets_;
  std::vector<text::CharacterStyle> favorites_;
  std::function<void(const std::string&)> openTextLink_;
};

/// Completions that may wait for one page-text commit in flight.
inline constexpr std::size_t kMaxWaitingTextCompletions = 64;

}  // namespace tolvo_pdf::macos
