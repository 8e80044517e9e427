#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/text/CharacterFormatting.h"
#include "core/text/Lists.h"
#include "core/text/ParagraphFormatting.h"
#include "core/text/RichText.h"
#include "platform/richtext/convert/NativeRichText.h"
#include "platform/richtext/layout/FlowLayout.h"
#include "platform/richtext/view/TextEditing.h"
#include "platform/richtext/view/TextSurface.h"

namespace tolvo_pdf::macos {

class TolvoPDFEditingTextView;

/// The controller of one rich-text edit. It holds the text in the flow text storage, converts it to and from the
/// model, keeps an undo history of its own (100 levels, named steps), reports the selection in UTF-8 bytes of the
/// model text, runs the formatting commands as single undoable steps and tells its host of every change.
///
/// Box mode: one text view whose container has a width and grows downwards. Page flow: one view per page, all
/// over one storage and one layout, so the text flows from page to page (at most 256 pages, stacked 24 points
/// apart). The mode is fixed at creation. `view()` is the widget that shows the views; the editor owns it, and
/// a host may show it inside its own widget (deleting that parent first is safe).
///
/// Main thread only: every public entry point refuses other threads. Failures throw `Error`, before anything
/// changed; the editor never catches its own errors (the text views and the hosts do).
class TolvoPDFRichTextEditor {
 public:
  explicit TolvoPDFRichTextEditor(const text::RichText& text);
  TolvoPDFRichTextEditor(const text::RichText& text, const std::vector<PageSize>& pageSizes);
  ~TolvoPDFRichTextEditor();
  TolvoPDFRichTextEditor(const TolvoPDFRichTextEditor&) = delete;
  TolvoPDFRichTextEditor& operator=(const TolvoPDFRichTextEditor&) = delete;

  // Content.
  void loadText(const text::RichText& text);
  text::RichText snapshot() const;
  text::TextRange logicalSelection() const;
  void setLogicalSelection(text::TextRange range);
  std::uint64_t contentRevision() const { return contentRevision_; }

  // Views.
  TextSurface* view() const { return surface_; }
  TolvoPDFEditingTextView* textView() const { return textView_; }
  std::vector<TolvoPDFEditingTextView*> pageTextViews() const;
  bool isPageFlow() const { return pageFlow_; }
  /// Box mode: the width of the box in points (its height follows the text).
  void setBoxWidth(double width);
  /// When a host (the toolbar overlay) sizes and places `view()` itself, the editor leaves its geometry alone.
  void setHostPlacesView(bool hosted) { hostPlacesView_ = hosted; }

  // Page flow.
  void appendPageWithSize(PageSize size);
  void trimUnusedPagesKeeping(std::size_t keep);
  void revealPageCaret();
  std::vector<CharacterRange> pageCharacterRanges() const;
  bool hasPageOverflow() const;

  // Host blocks: after each content change; after each selection change or change of the active page; for a
  // failed command in a view; for Ctrl+Return; for Escape. Each may be empty.
  std::function<void()> onChange;
  std::function<void()> onSelectionChange;
  std::function<void(const QString&)> onError;
  std::function<void()> onCommit;
  std::function<void()> onCancel;

  bool checklistShortcutEnabled() const { return checklistShortcutEnabled_; }
  void setChecklistShortcutEnabled(bool enabled) { checklistShortcutEnabled_ = enabled; }

  // Formatting commands; each is one undoable step and does nothing when it would change nothing.
  void applyCharacterStyle(const text::CharacterStylePatch& patch);
  void applyParagraphStyle(const text::ParagraphStylePatch& patch);
  void applyLinkToSelection(const std::string& link);
  void setListKind(std::int32_t kind);
  void restartNumberedListAt(std::uint32_t number);
  void setChecklistChecked(bool checked);
  void changeIndent(int direction);
  void insertParagraphBreak();
  bool insertListParagraphBreak();

  // Queries of the commands.
  CharacterRange formattingRange() const;
  std::optional<text::TextLinkTarget> linkTarget() const;
  /// The typing attributes as a model text of one empty paragraph.
  text::RichText typingModel() const;

  // Used by the text views.
  void drawListMarkersForView(const TolvoPDFEditingTextView& view, QPainter& painter, const QRectF& dirty) const;
  const SharedAttributes& listTrailingAttributes() const { return trailing_; }
  UndoManager& undoManager() { return history_; }
  TextEditing& editing() { return *editing_; }
  void activateTextView(TolvoPDFEditingTextView* view);
  bool hasMarkedText() const { return editing_->hasMarkedText(); }

 private:
  void configure(TolvoPDFEditingTextView& view, bool page);
  bool ownsView(const TolvoPDFEditingTextView* view) const;
  void ready() const;
  text::TextRange logicalRange(const QString& text, CharacterRange range) const;
  text::TextRange logicalFormattingRange() const;
  void commitNative(const NativeRichText& converted, SharedAttributes typing, CharacterRange selection,
                    const QString& name);
  void install(const AttributedString& string, SharedAttributes typing, SharedAttributes trailing,
               CharacterRange selection, const QString& name);
  void commitListValue(const text::RichText& updated, CharacterRange selection, const QString& name);
  /// One change of the model's paragraphs over the formatting range, committed unless it changes nothing.
  using ListChange = std::function<text::RichText(const text::RichText& current, text::TextRange range)>;
  void commitListChange(const QString& name, const ListChange& change);
  void restoreTrailing(SharedAttributes attributes);
  void historyDidReplay();
  void tellChange() const;  // `onChange`, then `onSelectionChange`
  void textDidChange();
  void textViewDidChangeSelection();
  bool caretAtEmptyEnd() const;
  void setTrailing(SharedAttributes trailing);
  void redisplay() const;
  SharedAttributes typingStyleWith(const text::CharacterStylePatch& patch) const;

  bool pageFlow_ = false;
  std::uint64_t contentRevision_ = 0;
  std::unique_ptr<TolvoPDFFlowTextStorage> storage_;
  std::unique_ptr<FlowLayout> layout_;
  UndoManager history_;
  std::unique_ptr<TextEditing> editing_;
  QPointer<TextSurface> surface_;
  std::vector<std::unique_ptr<TolvoPDFEditingTextView>> pageViews_;
  TolvoPDFEditingTextView* textView_ = nullptr;
  SharedAttributes trailing_;
  qsizetype observedLength_ = 0;
  bool installing_ = false;
  bool checklistShortcutEnabled_ = true;
  bool hostPlacesView_ = false;
};

// Limits of the editor.
inline constexpr std::size_t kMaxResidentTextPages = 256;
inline constexpr double kMaxTextPageSide = 65536;
inline constexpr double kTextPageGap = 24;
inline constexpr std::size_t kEditorUndoLevels = 100;
inline constexpr double kDefaultBoxWidth = 320;

}  // namespace tolvo_pdf::macos
