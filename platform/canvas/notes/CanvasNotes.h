#pragma once

#include <QMenu>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/Identity.h"
#include "core/store/snapshot/AnnotationIndex.h"
#include "platform/canvas/input/PointerReceiver.h"
#include "platform/richtext/notes/NoteEditor.h"
#include "platform/richtext/notes/TolvoPDFNoteEditorPresentation.h"

namespace tolvo_pdf::macos {

class PDFCanvas;
class CanvasServices;

/// A new note's size in points, each at most the whole page.
constexpr double kNewNoteWidth = 22;
constexpr double kNewNoteHeight = 24;
/// Notes listed in one page of the choice menu.
constexpr std::size_t kNoteChoicePage = 50;
/// A note's preview in the choice menu, in UTF-16 units before the ellipsis.
constexpr qsizetype kNotePreviewUnits = 96;
/// Tags of the choice menu beside the members' positions.
constexpr std::int64_t kNoteChoicePrevious = -1;
constexpr std::int64_t kNoteChoiceNext = -2;
constexpr std::int64_t kNoNoteChoice = std::numeric_limits<std::int64_t>::max();

inline constexpr const char* kNoteChangedMessage =
    "Document or drawings changed \u2014 cancel and create the note again";

/// Notes on the canvas: small boxes of plain text (tool 8), shown as icons, read and edited in the note panel.
/// Notes that lie exactly on top of one another are drawn as one numbered badge while navigating, and a click on
/// it offers them in a menu of 50 a page.
///
/// A panel or menu captures the document generation and the drawing revision when it opens and changes nothing
/// when either moved meanwhile: a save then fails and the panel keeps the user's text. At most one panel and one
/// menu are open. The menu is tracked without a nested event loop; its choice is read once it has closed. The
/// canvas's receiver for presses of the note tool. Main thread.
class CanvasNotes final : public PointerReceiver {
 public:
  CanvasNotes(PDFCanvas& canvas, CanvasServices& services);
  ~CanvasNotes() override;
  CanvasNotes(const CanvasNotes&) = delete;
  CanvasNotes& operator=(const CanvasNotes&) = delete;

  /// "No page for note", "Cannot encode note text", and the store's refusals.
  void addNoteOnPage(std::int64_t page, const TextBox& bounds, const QString& text);
  /// The note tool's press: the topmost note under the point, or a new one there. Failures become the drawing
  /// error.
  void openNoteAt(Point point);
  /// Opens the panel for an existing note after revealing it; false when it could not.
  bool beginEditingNote(drawing::MarkId id);
  /// Shows the note under the point read-only, or offers the group there in the menu; true when either was found.
  bool showExistingNoteAt(Point point);
  /// "Note removed", "Unlock the note before editing", "Cannot decode note text".
  void presentEditableNoteOnPage(std::int64_t page, const TextBox& bounds, std::optional<drawing::MarkId> existing);
  void presentReadOnlyNoteText(const QString& text);

  /// The visible group whose badge holds the point.
  std::optional<drawing::CoincidentNotes> noteGroupAt(Point point);
  /// The groups of the current marks (rebuilt when the marks changed).
  const std::vector<drawing::CoincidentNotes>& currentCoincidentNotes();
  /// For every member of a group its mark index: 0, or the group's size for the last member (drawn as the badge).
  const std::map<std::uint64_t, std::uint64_t>& noteGroupCounts();
  bool noteGroupsVisible() const;

  void setShowsCoincidentNoteGroups(bool shows);
  void setNoteEditingEnabled(bool enabled);
  /// Null stands for the default presentation; it reaches an open panel at once.
  void setNoteEditorPresentation(std::shared_ptr<const TolvoPDFNoteEditorPresentation> presentation);
  const std::shared_ptr<const TolvoPDFNoteEditorPresentation>& noteEditorPresentation() const { return presentation_; }

  /// Shows `menu` at the strip point; its choice is handled once it closes.
  void presentNoteChoiceMenu(QMenu* menu, Point point);
  /// The action of every item of the choice menu.
  void chooseCoincidentNote(QAction* item);
  /// Closes the choice menu without a choice; safe at any time.
  void cancelNoteChoice();

  NoteEditor* noteEditor() const { return editor_.get(); }
  bool editingNote() const { return editor_ != nullptr; }
  QMenu* noteChoiceMenu() const { return menu_; }
  /// A press in navigation mode on a group: remembered until its release, which opens the group when it is a
  /// click, nothing changed meanwhile and the same group (by its last note) is still there.
  void pressNoteGroup(const drawing::CoincidentNotes& group);
  /// True when the release opened the group. `click`: the pointer stayed within the click distance.
  bool releaseNoteGroup(Point point, bool click);
  /// The pointer moved too far: the press is no longer a click.
  void forgetPendingNoteGroup() { pendingGroup_.reset(); }
  /// A document was shown: the menu closes and an open panel ends.
  void documentShown();

  /// The preview of a note's text in the menu: whitespace as spaces, cut at 96 units on a character boundary.
  static QString notePreview(const std::string& text);

  // PointerReceiver: a press of the note tool opens a panel; nothing is dragged.
  void begin(const Press& press) override { openNoteAt(press.point); }
  void extend(Point, bool) override {}
  void end(Point, bool) override {}
  bool active() const override { return false; }
  void cancel() override {}

 private:
  struct ChoiceSession {
    std::vector<drawing::MarkId> ids;
    std::uint64_t generation = 0;
    std::uint64_t revision = 0;
    std::size_t start = 0;
    Point at;
  };
  void showChoicePage();
  void choiceClosed(QMenu* menu);
  bool canPresent() const;
  void present(std::unique_ptr<NoteEditor> editor);
  void releaseEditor();

  PDFCanvas& canvas_;
  CanvasServices& services_;
  std::unique_ptr<NoteEditor> editor_;
  std::shared_ptr<const TolvoPDFNoteEditorPresentation> presentation_;
  QPointer<QMenu> menu_;
  std::int64_t choice_ = kNoNoteChoice;
  std::optional<ChoiceSession> session_;
  struct PendingGroup {
    drawing::MarkId last;
    std::uint64_t generation = 0;
    std::uint64_t revision = 0;
  };
  std::optional<PendingGroup> pendingGroup_;
  std::vector<drawing::CoincidentNotes> groups_;
  std::map<std::uint64_t, std::uint64_t> counts_;
  std::uint64_t groupsRevision_ = 0;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace tolvo_pdf::macos
