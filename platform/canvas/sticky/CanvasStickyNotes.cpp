/*
 * Inserts sticky notes, restyles and locks the selected one, and runs the paper menu. Edits
 * resolve the selection against the store's marks, check that no gesture is active, change the
 * store and publish, while a failed check ends as the drawing error. The menu works in two steps:
 * building it records the note, the document generation and the drawing revision, and a chosen
 * item is compared with that record before it reaches the same restyling path as a direct call.
 */
#include "platform/canvas/sticky/CanvasStickyNotes.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/StickyNote.h"
#include "core/drawing/geometry/PaperTemplate.h"

namespace tolvo_pdf::macos {
namespace {

using drawing::Mark;
using drawing::Tool;

constexpr std::array<const char*, 4> kPaperKindNames = {"Blank", "Ruled", "Grid", "Dots"};
constexpr double kMenuDrop = 42;
constexpr int kSwatchSide = 20;
constexpr double kSwatchRadius = 4;
/// The plain sheet an offered colour is checked on.
constexpr double kProbeSheetSide = 200;
// Only the background is replaced before validation, so the result depends on the colour being
// checked.
const PaperTemplate kProbePaper{0, 24, 24, 0.5, {}, {0.75, 0.8, 0.9}};

// False for NaN as well, because both comparisons fail.
bool unitCoordinate(double value) { return value >= 0 && value <= 1; }

// Exact comparison without tolerance: a colour that differs in the last bit from a built-in one
// loses its name and its check mark.
bool sameColor(const PaperColor& a, const PaperColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Covers the size as well as the paper, so a restyling that altered either counts as a change.
bool sameData(const drawing::StickyNoteData& a, const drawing::StickyNoteData& b) {
  return a.paper.kind == b.paper.kind && a.paper.spacing == b.paper.spacing && a.paper.margin == b.paper.margin &&
         a.paper.lineWidth == b.paper.lineWidth && sameColor(a.paper.background, b.paper.background) &&
         sameColor(a.paper.line, b.paper.line) && a.width == b.width && a.height == b.height;
}

// The pixmap has 40 by 40 pixels at ratio 2, so drawing uses 20 by 20 units and stays sharp on
// dense screens. The ratio must be set before the painter is opened. The one-unit inset keeps the
// outline from being cut off.
QIcon swatch(const PaperColor& color) {
  QPixmap pixmap(kSwatchSide * 2, kSwatchSide * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(QApplication::palette().color(QPalette::Mid), 1));
  painter.setBrush(QColor::fromRgbF(color.red, color.green, color.blue));
  painter.drawRoundedRect(QRectF(1, 1, kSwatchSide - 2, kSwatchSide - 2), kSwatchRadius, kSwatchRadius);
  return QIcon(pixmap);
}

// Expects a component within 0..1: 0.94 gives 239.7, rounded to 240, which the title shows as F0.
int byte(double component) { return static_cast<int>(std::round(component * 255)); }

}  // namespace

const std::array<NamedPaperColor, 6> kDefaultStickyPaperColors = {{
    {"Yellow", {1.0, 0.94, 0.65}},
    {"Rose", {1.0, 0.82, 0.83}},
    {"Blue", {0.8, 0.9, 1.0}},
    {"Green", {0.82, 0.94, 0.82}},
    {"Lavender", {0.88, 0.83, 1.0}},
    {"White", {1.0, 1.0, 1.0}},
}};

std::string stickyPaperColorTitle(const PaperColor& color) {
  for (const NamedPaperColor& named : kDefaultStickyPaperColors) {
    if (sameColor(named.color, color)) return named.name;
  }
  // std::round takes halves away from zero: 127.5 is 0x80.
  return QString::asprintf("#%02X%02X%02X", byte(color.red), byte(color.green), byte(color.blue)).toStdString();
}

CanvasStickyNotes::CanvasStickyNotes(const ObjectContext& context) : context_(context) {
  for (const NamedPaperColor& named : kDefaultStickyPaperColors) colors_.push_back(named.color);
}

std::vector<Mark> CanvasStickyNotes::selected() const {
  return context_.selection.selection.resolve(context_.drawing.store().marks());
}

// Without a target this returns false and leaves the drawing error as it was, unlike the overload
// below, which reports its failures.
bool CanvasStickyNotes::insertStickyNote(const drawing::StickyNoteData& data) {
  const std::optional<PageTarget> target = insertionTarget(context_.viewport, context_.host.shownCurrentPage());
  if (!target) return false;
  return insertStickyNote(data, target->page, target->center);
}

bool CanvasStickyNotes::insertStickyNote(const drawing::StickyNoteData& data, std::int64_t page, Point center) {
  try {
    const auto& sizes = context_.viewport.sizes();
    require(page >= 0 && page < static_cast<std::int64_t>(sizes.size()) && context_.canvas.documentShown() &&
                !context_.canvas.hasActiveDrawing(),
            "Finish the current gesture and select a page before adding a sticky note");
    require(unitCoordinate(center.x) && unitCoordinate(center.y), "Invalid sticky insertion center");
    // The unit rectangle is provisional: the note's points and bounds are replaced below once its
    // size on this page is known.
    Mark note = drawing::makeStickyNote(static_cast<std::int32_t>(page), {0, 0, 1, 1}, data);
    const PageSize size = sizes[static_cast<std::size_t>(page)];
    // Never enlarged, at most 60 % of the page either way, keeping the note's aspect.
    const double scale =
        std::min({kMaxStickyPageShare * size.width / data.width, kMaxStickyPageShare * size.height / data.height, 1.0});
    // The size is converted to fractions of the page. On a 600 by 800 page a 400 by 400 note gets
    // the smallest of 360/400, 480/400 and 1, so 0.9; it is placed 360 by 360, which is 0.6 of the
    // width and 0.45 of the height.
    const TextBox placed = placedBox(center, data.width * scale / size.width, data.height * scale / size.height);
    // Corners run from top left over top right and bottom right to bottom left, and `bounds` must
    // describe the same box.
    note.points = {{placed.left, placed.top},
                   {placed.right, placed.top},
                   {placed.right, placed.bottom},
                   {placed.left, placed.bottom}};
    note.bounds = placed;
    insertAndSelect(context_, {note});
    return true;
  } catch (const std::exception& error) {
    return reportFailure(context_, error);
  }
}

// A pure query: a selection that cannot be resolved counts as no note, and the drawing error is
// left alone.
std::optional<drawing::StickyNoteData> CanvasStickyNotes::selectedStickyPaper() const {
  try {
    const std::vector<Mark> marks = selected();
    const std::optional<drawing::MarkId> note = drawing::selectedStickyNote(marks);
    if (!note) return std::nullopt;
    for (const Mark& mark : marks) {
      if (mark.id == *note && mark.sticky) return mark.sticky;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

bool CanvasStickyNotes::applySelectedStickyPaper(const PaperTemplate& paper) {
  try {
    require(!context_.canvas.hasActiveDrawing(), "Finish the current interaction before changing paper");
    const std::vector<Mark> marks = selected();
    const std::optional<drawing::MarkId> id = drawing::selectedStickyNote(marks);
    // The test of `id` inside the predicate lets a missing note end in the message below instead
    // of reading an empty optional.
    const auto note = std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return id && m.id == *id; });
    require(note != marks.end() && note->sticky, "Select one sticky note to change its paper");
    require(!note->locked, "Select an unlocked sticky note to change its paper");
    const Mark restyled = drawing::restyledStickyNote(*note, paper);
    // Choosing the paper the note already has writes nothing to the store and keeps the revision,
    // so it adds no undo step. The call still succeeds, clears the old error and publishes.
    if (!sameData(*restyled.sticky, *note->sticky)) {
      context_.drawing.store().updateById(restyled.id, restyled);
      context_.drawing.advanceRevision();
      // The shown frame belongs to the new revision too: the note has not moved.
      if (context_.selection.frame) context_.selection.frameRevision = context_.drawing.revision();
    }
    context_.drawing.setError(std::nullopt);
    context_.canvas.setNeedsDisplay();
    context_.canvas.publishDrawing();
    return true;
  } catch (const std::exception& error) {
    return reportFailure(context_, error);
  }
}

std::unique_ptr<QMenu> CanvasStickyNotes::buildStickyPaperMenu() {
  const std::optional<drawing::StickyNoteData> data = selectedStickyPaper();
  if (!data || context_.canvas.hasActiveDrawing()) return nullptr;
  // The same lookup has just succeeded inside `selectedStickyPaper`. Together with the generation
  // and revision below it forms the target that `changeStickyPaper` compares.
  menuRoot_ = drawing::selectedStickyNote(selected());
  menuGeneration_ = context_.host.shownGeneration();
  menuRevision_ = context_.drawing.revision();

  auto menu = std::make_unique<QMenu>("Sticky paper");
  menu->setTitle("Sticky paper");
  for (int kind = 0; kind < static_cast<int>(kPaperKindNames.size()); ++kind) {
    QAction* item = menu->addAction(kPaperKindNames[static_cast<std::size_t>(kind)]);
    item->setCheckable(true);
    item->setChecked(data->paper.kind == kind);
    // The item holds a plain `this`, so this object must outlive the returned menu.
    QObject::connect(item, &QAction::triggered, [this, kind] { changeStickyPaper(kind, std::nullopt); });
  }
  if (!colors_.empty()) {
    menu->addSeparator();
    QMenu* colors = menu->addMenu("Paper color");
    colors->setTitle("Paper color");
    for (const PaperColor& color : colors_) {
      QAction* item = colors->addAction(swatch(color), QString::fromStdString(stickyPaperColorTitle(color)));
      item->setCheckable(true);
      item->setChecked(sameColor(color, data->paper.background));
      item->setData(QColor::fromRgbF(color.red, color.green, color.blue));
      // The colour is captured by value, so replacing the colour list does not alter a menu that
      // is already built.
      QObject::connect(item, &QAction::triggered, [this, color] { changeStickyPaper(kStickyColorTag, color); });
    }
  }
  return menu;
}

void CanvasStickyNotes::showStickyPaperMenu(QWidget* sender) {
  std::unique_ptr<QMenu> menu = buildStickyPaperMenu();
  if (!menu) return;
  const QPoint at = sender ? sender->mapToGlobal(QPoint(0, static_cast<int>(kMenuDrop)))
                           : context_.host.canvasWidget().mapToGlobal(QPoint(0, 0));
  // `exec` blocks until the menu closes and a chosen item fires within it, so the target may be
  // forgotten only afterwards.
  menu->exec(at);
  endStickyPaperMenu();
}

// A stale choice is dropped silently, without a drawing error. A choice that changes the paper
// advances the revision, so a further item of the same menu no longer matches and does nothing
// until the menu is built again.
void CanvasStickyNotes::changeStickyPaper(int tag, const std::optional<PaperColor>& color) {
  if (!menuRoot_ || menuGeneration_ != context_.host.shownGeneration() ||
      menuRevision_ != context_.drawing.revision()) {
    return;
  }
  std::optional<drawing::MarkId> current;
  try {
    current = drawing::selectedStickyNote(selected());
  } catch (const std::exception&) {
    return;
  }
  if (current != menuRoot_) return;
  const std::optional<drawing::StickyNoteData> data = selectedStickyPaper();
  if (!data) return;
  // Starting from the current paper keeps what was not chosen: picking "Grid" leaves the colour,
  // and picking a colour leaves the kind and spacing.
  PaperTemplate paper = data->paper;
  if (tag >= 0 && tag < static_cast<int>(kPaperKindNames.size())) {
    paper.kind = static_cast<std::uint8_t>(tag);
  } else if (tag == kStickyColorTag && color) {
    paper.background = *color;
  } else {
    // Reached by an unknown tag, and by the colour tag when no colour came with it.
    return;
  }
  applySelectedStickyPaper(paper);
}

// All colours are checked before the assignment, so one bad entry rejects the whole list. An empty
// list is accepted, and the menu then has no colour submenu.
void CanvasStickyNotes::setStickyPaperColors(const std::vector<PaperColor>& colors) {
  require(colors.size() <= kMaxStickyPaperColors, "Too many sticky paper colors");
  for (const PaperColor& color : colors) {
    PaperTemplate probe = kProbePaper;
    probe.background = color;
    validatePaperTemplate(probe, kProbeSheetSide, kProbeSheetSide);
  }
  colors_ = colors;
}

void CanvasStickyNotes::toggleSelectedStickyLock() {
  try {
    const std::vector<Mark> marks = selected();
    const auto note =
        std::find_if(marks.begin(), marks.end(), [](const Mark& m) { return m.tool == Tool::stickyNote; });
    // The selection may hold the note along with marks attached to it, but no unrelated mark. The
    // test against `end()` comes first because the predicate reads `note`.
    const bool onlyNote = note != marks.end() && std::all_of(marks.begin(), marks.end(), [&](const Mark& m) {
                            return m.id == note->id || m.stickyParent == note->id;
                          });
    require(!context_.canvas.hasActiveDrawing() && onlyNote, "Select one sticky note to lock or unlock");
    toggleLocked(context_, *note);
  } catch (const std::exception& error) {
    context_.drawing.setError(error.what());
  }
  // Runs after success and failure alike, so that a new error message is shown and published too.
  context_.canvas.setNeedsDisplay();
  context_.canvas.publishDrawing();
}

}  // namespace tolvo_pdf::macos
