#pragma once

#include <QMenu>
#include <QPointer>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/drawing/Mark.h"
#include "platform/canvas/gestures/CanvasSelection.h"
#include "platform/canvas/objects/ObjectHost.h"

namespace tolvo_pdf::macos {

constexpr std::size_t kMaxStickyPaperColors = 32;
/// Share of the page a new sticky note may take at most either way.
constexpr double kMaxStickyPageShare = 0.6;

/// A paper colour the menu offers, with the name it shows for the built-in ones.
struct NamedPaperColor {
  const char* name;
  PaperColor color;
};
/// The six colours a canvas starts with, in menu order.
extern const std::array<NamedPaperColor, 6> kDefaultStickyPaperColors;
/// The menu's title of a colour: its name when it is one of the six exactly, else "#RRGGBB".
std::string stickyPaperColorTitle(const PaperColor& color);

/// The item tags of the paper menu: the kinds 0..3, and 4 for a colour.
constexpr int kStickyColorTag = 4;

/// Sticky notes on the canvas: inserting one at a page's centre, changing the selected note's paper through a
/// menu of kinds and colours, reporting its paper, and locking its content. Each change is one undoable store
/// change and is published; failures are never thrown (the colour list's setter excepted): their message becomes
/// the drawing error. A menu choice applies only while the note, the document and the drawing revision it was
/// built for still hold. Main thread only.
class CanvasStickyNotes {
 public:
  explicit CanvasStickyNotes(const ObjectContext& context);

  /// Seen whole in the middle of what shows of the current page, or of the page that fills most of the view when
  /// the current page is cut off (`insertionTarget`); false without a current page.
  bool insertStickyNote(const drawing::StickyNoteData& data);
  bool insertStickyNote(const drawing::StickyNoteData& data, std::int64_t page, Point center);
  std::optional<drawing::StickyNoteData> selectedStickyPaper() const;
  bool applySelectedStickyPaper(const PaperTemplate& paper);
  /// Pops up the paper menu under `sender`; returns after the choice was handled.
  void showStickyPaperMenu(QWidget* sender);
  /// The menu built for the selected note, without showing it (what `showStickyPaperMenu` pops up); empty when
  /// no menu may open. The caller owns it; `changeStickyPaper` applies its items while the target holds.
  std::unique_ptr<QMenu> buildStickyPaperMenu();
  /// The action of the menu's items: the tag and, for a colour, the colour.
  void changeStickyPaper(int tag, const std::optional<PaperColor>& color);
  /// Forgets the menu's target (the menu closed).
  void endStickyPaperMenu() { menuRoot_.reset(); }
  /// "Too many sticky paper colors", "Invalid paper template"; the old list stays on failure.
  void setStickyPaperColors(const std::vector<PaperColor>& colors);
  const std::vector<PaperColor>& stickyPaperColors() const { return colors_; }
  void toggleSelectedStickyLock();

 private:
  std::vector<drawing::Mark> selected() const;

  ObjectContext context_;
  std::vector<PaperColor> colors_;
  std::optional<drawing::MarkId> menuRoot_;
  std::uint64_t menuGeneration_ = 0;
  std::uint64_t menuRevision_ = 0;
};

}  // namespace tolvo_pdf::macos
