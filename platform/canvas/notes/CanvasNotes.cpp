/*
 * Adds, edits and shows notes on the canvas, and offers stacked ones in a popup menu. A press ends
 * either in a NoteEditor owned by editor_ or in a menu tracked by menu_, whose notes are kept in
 * session_. Note text is held as UTF-8 in the store and as QString in the panel and menu. A save
 * or a menu choice comes long after the press, so it compares the document generation and drawing
 * revision taken at the start with the current ones and gives up when they differ. Deferred
 * callbacks watch alive_ weakly and stop once this object is gone.
 */
#include "platform/canvas/notes/CanvasNotes.h"

#include <unicode/ubrk.h>
#include <unicode/uloc.h>
#include <QAction>
#include <QApplication>
#include <algorithm>
#include <exception>
#include <string>

#include "core/base/Error.h"
#include "core/base/Utf8.h"
#include "core/drawing/StickyNote.h"
#include "platform/canvas/CanvasServices.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/canvas/render/NoteDrawing.h"
#include "platform/richtext/text/QtUtf8.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

namespace {

using drawing::Mark;
using drawing::MarkId;
using drawing::Tool;

// None when the bytes cannot be converted. The length is passed along, so a NUL inside the text
// does not end it.
std::optional<QString> decode(const std::string& text) {
  const std::optional<std::u16string> units = utf8::toUtf16(text);
  if (!units) return std::nullopt;
  return QString::fromUtf16(units->data(), static_cast<qsizetype>(units->size()));
}

/// Where a long preview is cut: after 96 units, or before the composed character that spans that point.
qsizetype previewCut(const QString& text) {
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, uloc_getDefault(), reinterpret_cast<const UChar*>(text.utf16()),
                                     static_cast<int32_t>(text.size()), &status);
  // Without a break iterator the cut is a plain 96 units, which may split a character.
  if (!U_SUCCESS(status) || !breaks) return kNotePreviewUnits;
  // Walked forwards: ICU's backward queries from inside a sequence are not to be trusted.
  qsizetype cut = kNotePreviewUnits;
  for (int32_t start = ubrk_first(breaks), end = ubrk_next(breaks); end != UBRK_DONE;
       start = end, end = ubrk_next(breaks)) {
    // Boundaries up to 95 are passed over; the next one decides. With boundaries at 95 and 97 the
    // character spans the limit and the cut is 95; with one at 96 the cut stays 96. A first
    // character longer than 96 units gives 0, which leaves only the ellipsis.
    if (end <= kNotePreviewUnits - 1) continue;
    if (end > kNotePreviewUnits) cut = start;
    break;
  }
  ubrk_close(breaks);
  return cut;
}

QString decimal(std::size_t value) { return QString::number(static_cast<qulonglong>(value)); }

}  // namespace

CanvasNotes::CanvasNotes(PDFCanvas& canvas, CanvasServices& services)
    : canvas_(canvas), services_(services), presentation_(std::make_shared<const TolvoPDFNoteEditorPresentation>()) {}

// The menu is a child of the canvas and its triggered connection captures this object, so it must
// not live on after it. menu_ is null when Qt has already deleted the menu.
CanvasNotes::~CanvasNotes() {
  if (menu_) delete menu_.data();
}

// ---- Adding and editing -----------------------------------------------------------------------------------------

void CanvasNotes::addNoteOnPage(std::int64_t page, const TextBox& bounds, const QString& text) {
  // The sign is tested first: a negative page would become a huge index once cast to an unsigned
  // size.
  require(page >= 0 && canvas_.hasDocument() && static_cast<std::size_t>(page) < canvas_.viewport().sizes().size(),
          "No page for note");
  const std::optional<std::string> bytes = utf8Of(text);
  require(bytes.has_value(), "Cannot encode note text");
  // The store may refuse by throwing, so the revision advances only once the note is in. The new
  // revision makes the cached groups stale and outdates an open panel or menu.
  canvas_.drawingState().store().note(static_cast<std::int32_t>(page), bounds, *bytes, std::nullopt);
  canvas_.drawingState().advanceRevision();
  canvas_.drawingState().setError(std::nullopt);
  canvas_.setNeedsDisplay();
  services_.publishDrawing();
}

bool CanvasNotes::canPresent() const { return canvas_.hasDocument() && canvas_.isVisible(); }

void CanvasNotes::openNoteAt(Point point) {
  if (!canvas_.switches().noteEditingEnabled || editor_ || !canPresent()) return;
  const viewer::Layout& layout = canvas_.viewport().layout();
  const int page = viewer::pageAt(layout, point.y);
  if (page < 0) return;
  const viewer::Box& box = layout.pages[static_cast<std::size_t>(page)];
  // The page was found by height alone, so a point beside it is turned away here.
  if (point.x < box.x || point.x > box.x + box.width || point.y < box.y || point.y > box.y + box.height) return;
  const int rotation = canvas_.rotationForPage(page);
  const PageSize size = canvas_.viewport().sizes()[static_cast<std::size_t>(page)];
  const Point u = viewer::viewToPageUnit(box, rotation, point);

  std::optional<MarkId> existing;
  const std::vector<Mark>& marks = canvas_.drawing().store().marks();
  // Walked backwards because later marks lie on top; the first hit wins.
  for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) {
    if (mark->page != page || mark->tool != Tool::note) continue;
    if (noteViewRect(box, rotation, mark->bounds, size, canvas_.zoom()).contains(point.x, point.y)) {
      existing = mark->id;
      break;
    }
  }
  // Sizes are fractions of the page. On a page 440 points wide w is 0.05, so a press at u.x = 0.98
  // gives left 0.95 and right 1, and the note stays on the page. On a page narrower than 22 points
  // w is 1 and left is 0.
  const double w = std::min(kNewNoteWidth / size.width, 1.0);
  const double h = std::min(kNewNoteHeight / size.height, 1.0);
  TextBox bounds;
  bounds.left = u.x < 0 ? 0 : std::min(u.x, 1 - w);
  bounds.top = u.y < 0 ? 0 : std::min(u.y, 1 - h);
  bounds.right = bounds.left + w;
  bounds.bottom = bounds.top + h;
  try {
    presentEditableNoteOnPage(page, bounds, existing);
  } catch (const std::exception& error) {
    // A refusal of a press is reported like the canvas's other refusals; the press opens nothing.
    canvas_.drawingState().setError(std::string(error.what()));
    canvas_.notifyStatus();
  }
}

// The page and bounds serve a new note only; an existing one is found by its id. The checks here
// throw before a panel is made, so a refusal leaves editor_ as it was.
void CanvasNotes::presentEditableNoteOnPage(std::int64_t page, const TextBox& bounds, std::optional<MarkId> existing) {
  QString text;
  if (existing) {
    const drawing::Store& store = canvas_.drawing().store();
    const std::optional<std::uint64_t> index = store.indexOf(*existing);
    require(index.has_value(), "Note removed");
    const Mark& note = store.marks()[*index];
    require(note.tool == Tool::note && !drawing::stickyContentLocked(store.marks(), note),
            "Unlock the note before editing");
    const std::optional<QString> decoded = decode(note.text);
    require(decoded.has_value(), "Cannot decode note text");
    text = *decoded;
  }
  const std::uint64_t generation = canvas_.documentGeneration();
  const std::uint64_t revision = canvas_.drawingRevision();
  std::weak_ptr<const bool> alive = alive_;
  auto commit = [this, alive, generation, revision, page, bounds, existing](const QString& saved) {
    // alive is tested first because the tests after it read this object. A failed test throws out
    // of the save with the store untouched.
    require(!alive.expired() && canvas_.switches().noteEditingEnabled && canvas_.documentGeneration() == generation &&
                canvas_.drawingRevision() == revision,
            kNoteChangedMessage);
    if (!existing) {
      addNoteOnPage(page, bounds, saved);
      return;
    }
    drawing::Store& store = canvas_.drawingState().store();
    const std::optional<std::uint64_t> index = store.indexOf(*existing);
    require(index.has_value(), "Note removed");
    const Mark& note = store.marks()[*index];
    require(note.tool == Tool::note && !drawing::stickyContentLocked(store.marks(), note),
            "Unlock the note before editing");
    const std::optional<std::string> bytes = utf8Of(saved);
    require(bytes.has_value(), "Cannot encode note text");
    // Saving the same text advances no revision, so cached groups and an open menu stay valid.
    if (*bytes == note.text) return;
    Mark changed = note;
    changed.text = *bytes;
    store.update(*index, changed);
    canvas_.drawingState().advanceRevision();
    canvas_.drawingState().setError(std::nullopt);
    canvas_.setNeedsDisplay();
    services_.publishDrawing();
  };
  auto completion = [this, alive] {
    if (alive.expired()) return;
    // editor_ is emptied before publishing, so editingNote() is already false for whoever is told.
    releaseEditor();
    services_.publishDrawing();
  };
  present(std::make_unique<NoteEditor>(text, false, std::move(commit), std::move(completion)));
  services_.publishDrawing();
}

void CanvasNotes::presentReadOnlyNoteText(const QString& text) {
  std::weak_ptr<const bool> alive = alive_;
  present(std::make_unique<NoteEditor>(text, true, nullptr, [this, alive] {
    if (alive.expired()) return;
    releaseEditor();
    canvas_.notifyStatus();
  }));
}

void CanvasNotes::present(std::unique_ptr<NoteEditor> editor) {
  editor_ = std::move(editor);
  if (presentation_) editor_->setPresentation(presentation_);
  editor_->presentForWindow(canvas_.window());
}

void CanvasNotes::releaseEditor() {
  // The panel ends inside its own signal: it is destroyed once that has returned.
  if (!editor_) return;
  std::shared_ptr<NoteEditor> ended(editor_.release());
  // The block does nothing but hold the panel, which dies with the last reference to it. editor_
  // is null at once, so a new panel can open before that.
  dispatchMain([ended] {});
}

bool CanvasNotes::beginEditingNote(MarkId id) {
  // Asked twice, before and after the reveal, since the answer may differ by then.
  const auto ready = [&] {
    return canvas_.switches().noteEditingEnabled && canPresent() && !QApplication::activeModalWidget() &&
           !services_.hasActiveDrawing() && !editor_ && !menu_;
  };
  if (!ready()) return false;
  const drawing::Store& store = canvas_.drawing().store();
  const std::optional<std::uint64_t> index = store.indexOf(id);
  if (!index) return false;
  // Copied, because the page and bounds are used again after the reveal, when a reference into the
  // marks might no longer hold.
  const Mark note = store.marks()[*index];
  if (note.tool != Tool::note || drawing::stickyContentLocked(store.marks(), note)) return false;
  const std::uint64_t generation = canvas_.documentGeneration();
  const std::uint64_t revision = canvas_.drawingRevision();
  const QWidget* window = canvas_.window();
  try {
    canvas_.reveal().revealAnnotationOnPage(note.page, note.bounds);
  } catch (const std::exception&) {
    return false;
  }
  // The copied note counts only if nothing moved during the reveal: same window, same document,
  // same drawings, and still no other panel or menu.
  if (!ready() || canvas_.window() != window || canvas_.documentGeneration() != generation ||
      canvas_.drawingRevision() != revision) {
    return false;
  }
  presentEditableNoteOnPage(note.page, note.bounds, id);
  return true;
}

// ---- Reading and groups -----------------------------------------------------------------------------------------

bool CanvasNotes::noteGroupsVisible() const {
  const Tool tool = canvas_.drawing().tool();
  const EditGestureState& gesture = canvas_.gestureState();
  // In navigation mode the tool does not matter; outside it the note, select and eraser tools hide
  // the badges. A running preview or erasing hides them in both cases.
  return canvas_.switches().showsCoincidentNoteGroups &&
         (canvas_.navigationMode() || (tool != Tool::note && tool != Tool::select && tool != Tool::eraser)) &&
         !gesture.editPreview && gesture.groupPreview.empty() && !gesture.erasing;
}

const std::vector<drawing::CoincidentNotes>& CanvasNotes::currentCoincidentNotes() {
  // The revision is the cache's key, so a change to the marks that does not advance it goes unseen
  // here. A rebuild replaces what earlier returned references show.
  if (groupsRevision_ != canvas_.drawingRevision()) {
    const std::vector<Mark>& marks = canvas_.drawing().store().marks();
    groups_ = drawing::coincidentNotes(marks);
    counts_.clear();
    for (const drawing::CoincidentNotes& group : groups_) {
      // A group with indices 2, 5 and 9 gives counts 0, 0 and 3. A mark outside the groups has no
      // entry at all.
      for (std::uint64_t index : group.indices) counts_[index] = 0;
      if (!group.indices.empty()) counts_[group.indices.back()] = group.indices.size();
    }
    groupsRevision_ = canvas_.drawingRevision();
  }
  return groups_;
}

const std::map<std::uint64_t, std::uint64_t>& CanvasNotes::noteGroupCounts() {
  // Called for its effect: it rebuilds counts_ along with the groups when the revision has moved.
  currentCoincidentNotes();
  return counts_;
}

std::optional<drawing::CoincidentNotes> CanvasNotes::noteGroupAt(Point point) {
  if (!noteGroupsVisible()) return std::nullopt;
  const viewer::Layout& layout = canvas_.viewport().layout();
  const std::vector<PageSize>& sizes = canvas_.viewport().sizes();
  const std::vector<Mark>& marks = canvas_.drawing().store().marks();
  for (const drawing::CoincidentNotes& group : currentCoincidentNotes()) {
    // A group whose last index is out of range is skipped, so callers may index the marks with the
    // last member of the group they get. The result is a copy and outlives a rebuild of the cache.
    if (group.indices.empty() || group.indices.back() >= marks.size()) continue;
    const Mark& last = marks[group.indices.back()];
    if (last.page < 0 || static_cast<std::size_t>(last.page) >= layout.pages.size() ||
        static_cast<std::size_t>(last.page) >= sizes.size()) {
      continue;
    }
    const QRectF badge =
        noteGroupViewRect(layout.pages[static_cast<std::size_t>(last.page)], canvas_.rotationForPage(last.page),
                          last.bounds, sizes[static_cast<std::size_t>(last.page)], canvas_.zoom());
    if (badge.contains(point.x, point.y)) return group;
  }
  return std::nullopt;
}

bool CanvasNotes::showExistingNoteAt(Point point) {
  if (editor_ || menu_ || !canPresent()) return false;
  // The badge is tried before the single note, so a visible group takes the click even though a
  // note lies under it.
  if (const std::optional<drawing::CoincidentNotes> group = noteGroupAt(point)) {
    ChoiceSession session;
    const std::vector<Mark>& marks = canvas_.drawing().store().marks();
    // Ids are kept rather than indices, so the menu can look each note up again in the store.
    for (std::uint64_t index : group->indices) session.ids.push_back(marks[index].id);
    session.generation = canvas_.documentGeneration();
    session.revision = canvas_.drawingRevision();
    session.at = point;
    session_ = std::move(session);
    showChoicePage();
    return true;
  }
  // The hit may be another kind of mark; that, or text that cannot be decoded, returns false and
  // opens nothing.
  const std::int64_t hit = canvas_.drawingSelection().hitDrawingAt(point, true);
  if (hit < 0) return false;
  const Mark& mark = canvas_.drawing().store().marks()[static_cast<std::size_t>(hit)];
  if (mark.tool != Tool::note) return false;
  const std::optional<QString> text = decode(mark.text);
  if (!text) return false;
  presentReadOnlyNoteText(*text);
  return true;
}

void CanvasNotes::pressNoteGroup(const drawing::CoincidentNotes& group) {
  const std::vector<Mark>& marks = canvas_.drawing().store().marks();
  if (group.indices.empty() || group.indices.back() >= marks.size()) return;
  pendingGroup_ = PendingGroup{marks[group.indices.back()].id, canvas_.documentGeneration(), canvas_.drawingRevision()};
}

bool CanvasNotes::releaseNoteGroup(Point point, bool click) {
  const std::optional<PendingGroup> pending = pendingGroup_;
  // Cleared before the checks, so a release uses up the press whether or not it opens the group.
  pendingGroup_.reset();
  if (!pending || !click || pending->generation != canvas_.documentGeneration() ||
      pending->revision != canvas_.drawingRevision()) {
    return false;
  }
  const std::optional<drawing::CoincidentNotes> group = noteGroupAt(point);
  const std::vector<Mark>& marks = canvas_.drawing().store().marks();
  if (!group || group->indices.empty() || marks[group->indices.back()].id != pending->last) return false;
  return showExistingNoteAt(point);
}

QString CanvasNotes::notePreview(const std::string& text) {
  // Text that cannot be decoded gives an empty preview rather than an error. Whitespace is
  // replaced one unit for one, so the length stays the same and a line break with two units
  // becomes two spaces.
  QString preview = decode(text).value_or(QString());
  for (QChar& unit : preview) {
    if (unit.isSpace()) unit = u' ';
  }
  if (preview.size() <= kNotePreviewUnits) return preview;
  return preview.left(previewCut(preview)) + QStringLiteral("\u2026");
}

void CanvasNotes::showChoicePage() {
  const ChoiceSession& session = *session_;
  const std::size_t n = session.ids.size();
  const std::size_t end = std::min(session.start + kNoteChoicePage, n);
  auto* menu = new QMenu(&canvas_);
  menu->setObjectName(QStringLiteral("NoteChoiceMenu"));
  auto item = [&](const QString& title, std::int64_t tag) {
    QAction* action = menu->addAction(title);
    action->setData(QVariant::fromValue<qlonglong>(tag));
    action->setShortcut({});
  };
  // The label names the page before this one: with start 100 it reads 51 to 100, as 100 - 49 is
  // 51.
  if (session.start > 0) {
    item(QStringLiteral("\u2039 ") + decimal(session.start - (kNoteChoicePage - 1)) + QStringLiteral("\u2013") +
             decimal(session.start),
         kNoteChoicePrevious);
  }
  const drawing::Store& store = canvas_.drawing().store();
  for (std::size_t i = session.start; i < end; ++i) {
    const std::optional<std::uint64_t> index = store.indexOf(session.ids[i]);
    // A note that is no longer in the store keeps its number with an empty preview. The tag is its
    // position in the session, which is never negative and so cannot clash with the previous and
    // next tags.
    const QString preview = index ? notePreview(store.marks()[*index].text) : QString();
    item(decimal(i + 1) + QStringLiteral(". ") + preview, static_cast<std::int64_t>(i));
  }
  // With 120 notes and start 50, end is 100 and the label reads 101 to 120.
  if (end < n) {
    item(decimal(end + 1) + QStringLiteral("\u2013") + decimal(std::min(end + kNoteChoicePage, n)) +
             QStringLiteral(" \u203A"),
         kNoteChoiceNext);
  }
  QObject::connect(menu, &QMenu::triggered, menu, [this](QAction* action) { chooseCoincidentNote(action); });
  menu_ = menu;
  choice_ = kNoNoteChoice;
  presentNoteChoiceMenu(menu, session.at);
}

void CanvasNotes::presentNoteChoiceMenu(QMenu* menu, Point point) {
  // The choice is read once the menu has closed and its item has fired.
  std::weak_ptr<const bool> alive = alive_;
  QPointer<QMenu> tracked(menu);
  QObject::connect(menu, &QMenu::aboutToHide, menu, [this, alive, tracked] {
    dispatchMain([this, alive, tracked] {
      // Both are tested inside the block, since this object or the menu may be gone by the time it
      // runs.
      if (alive.expired() || !tracked) return;
      choiceClosed(tracked.data());
    });
  });
  // The point is in strip coordinates; taking off the viewport's origin gives canvas coordinates.
  // With the origin at y = 420, a point at y = 500 lands at 80.
  const Point origin = canvas_.viewport().origin();
  menu->popup(canvas_.mapToGlobal(QPointF(point.x - origin.x, point.y - origin.y).toPoint()));
}

void CanvasNotes::chooseCoincidentNote(QAction* item) {
  // An item that does not belong to the current menu is ignored. The tag is only noted here;
  // choiceClosed acts on it.
  if (!menu_ || !item || !menu_->actions().contains(item)) return;
  choice_ = item->data().toLongLong();
}

void CanvasNotes::choiceClosed(QMenu* menu) {
  // Deleted later even when the choice was cancelled, so a closed menu does not pile up under the
  // canvas.
  menu->deleteLater();
  if (menu_ != menu || !session_) return;  // cancelled meanwhile
  menu_ = nullptr;
  if (canvas_.documentGeneration() != session_->generation) {
    session_.reset();
    return;
  }
  const std::int64_t choice = choice_;
  choice_ = kNoNoteChoice;
  if (canvas_.drawingRevision() != session_->revision) {
    session_.reset();
    return;
  }
  const std::size_t n = session_->ids.size();
  if (choice == kNoteChoicePrevious && session_->start > 0) {
    // start is unsigned, and the smaller of it and 50 is taken off, so it stops at 0 instead of
    // wrapping. Paging keeps the session, with its first generation and revision, and opens a
    // fresh menu.
    session_->start -= std::min(session_->start, kNoteChoicePage);
    showChoicePage();
    return;
  }
  if (choice == kNoteChoiceNext) {
    session_->start = std::min(session_->start + kNoteChoicePage, n);
    showChoicePage();
    return;
  }
  // No choice is the largest 64-bit value: not negative, but beyond n, so it gives the empty id
  // and nothing opens. The id is read before the session is dropped.
  const MarkId chosen = choice >= 0 && static_cast<std::uint64_t>(choice) < n
                            ? session_->ids[static_cast<std::size_t>(choice)]
                            : MarkId{};
  session_.reset();
  if (chosen == MarkId{}) return;
  const drawing::Store& store = canvas_.drawing().store();
  if (const std::optional<std::uint64_t> index = store.indexOf(chosen)) {
    const Mark& note = store.marks()[*index];
    if (note.tool != Tool::note) return;
    if (const std::optional<QString> text = decode(note.text)) presentReadOnlyNoteText(*text);
  }
}

void CanvasNotes::cancelNoteChoice() {
  // The members are cleared before the menu closes. Closing still queues choiceClosed, which then
  // finds menu_ changed and does no more than delete the menu.
  QPointer<QMenu> open = menu_;
  menu_ = nullptr;
  session_.reset();
  choice_ = kNoNoteChoice;
  pendingGroup_.reset();
  if (open) open->close();
}

// ---- Settings ---------------------------------------------------------------------------------------------------

void CanvasNotes::setShowsCoincidentNoteGroups(bool shows) {
  if (shows == canvas_.switches().showsCoincidentNoteGroups) return;
  // An open choice menu or a remembered press belongs to the old setting, so both are dropped
  // before it flips.
  cancelNoteChoice();
  canvas_.switches().showsCoincidentNoteGroups = shows;
  canvas_.setNeedsDisplay();
}

void CanvasNotes::setNoteEditingEnabled(bool enabled) {
  canvas_.switches().noteEditingEnabled = enabled;
  // This ends a read-only panel too, as both kinds share editor_.
  if (!enabled && editor_) editor_->cancel();
}

void CanvasNotes::setNoteEditorPresentation(std::shared_ptr<const TolvoPDFNoteEditorPresentation> presentation) {
  // presentation_ is never left null, so noteEditorPresentation() has an object to return.
  presentation_ = presentation ? std::move(presentation) : std::make_shared<const TolvoPDFNoteEditorPresentation>();
  if (editor_) editor_->setPresentation(presentation_);
}

void CanvasNotes::documentShown() {
  cancelNoteChoice();
  if (editor_) editor_->cancel();
}

}  // namespace tolvo_pdf::macos
