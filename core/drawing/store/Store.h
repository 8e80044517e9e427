#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

namespace detail {
struct BudgetTally;
}

/// One entry of a batch of edits: the mark `target` becomes `replacement`, or is erased when it is absent.
struct Edit {
  MarkId target;
  std::optional<Mark> replacement;
};

/// One entry of `Store::applySplices`: `target` is replaced by the marks of `replacement`, in order. None erases
/// it, one edits it, several are the fragments of a partial erase. The first keeps the target's identity.
struct Splice {
  MarkId target;
  std::vector<Mark> replacement;
};

/// How selected marks move within the stacking order of their page.
enum class StackingAction : std::uint32_t {
  bringToFront = 0,
  sendToBack = 1,
  moveForward = 2,
  moveBackward = 3,
};

/// The marks of one editing session of one document: the mark list in stacking order (index 0 is drawn first),
/// the mark being drawn, one command list for undo and redo, the identities handed out and the counters of the
/// session budgets.
///
/// Every operation checks all of its inputs and budgets before it changes anything: a thrown `Error` leaves the
/// Store exactly as it was. Each operation that changes marks records exactly one undoable command. Under
/// admission `standard` the session limits refuse; under `complete` they do not, and the undo history drops its
/// oldest commands instead.
///
/// Not safe for concurrent use: its owner calls it from one thread at a time. Marks taken out of it are copies
/// whose images and rich text are immutable, and may cross threads. A Store moves as a whole and is never copied.
class Store {
 public:
  static constexpr std::size_t maxStrokePoints = 8192;
  static constexpr std::size_t kMaxMarks = 10000;
  static constexpr std::uint64_t kMaxPoints = 500000;
  static constexpr std::uint64_t kMaxTextBytes = 1048576;
  static constexpr std::size_t kMaxImages = 128;
  static constexpr std::uint64_t kMaxEncodedImageBytes = 67108864;
  static constexpr std::uint64_t kMaxDecodedImageBytes = 134217728;
  static constexpr std::uint64_t kMaxRichTextCharge = 16777216;
  static constexpr std::uint64_t kMaxCommands = 20000;
  static constexpr std::uint64_t kMaxHistoryBytes = 67108864;
  static constexpr std::size_t kMaxPages = 10000;
  static constexpr std::int32_t kMaxDrawingPage = 9999;
  static constexpr std::size_t kMaxHighlightBoxes = 4096;
  static constexpr std::size_t kMaxPolygonSides = 32;

  /// One change of one position: an insertion has no `before`, a removal no `after`.
  struct Change {
    std::uint64_t index = 0;
    std::optional<Mark> before;
    std::optional<Mark> after;
  };

  /// One undoable step. `order` is empty except for a stacking step: position i of the list after the step
  /// holds the mark that stood at position `order[i]` before it.
  struct Command {
    std::vector<Change> changes;
    std::uint64_t bytes = 0;
    std::vector<std::uint64_t> order;
  };

  explicit Store(DrawingAdmission admission = DrawingAdmission::standard);
  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // Reading.
  const std::vector<Mark>& marks() const& { return history_; }
  /// Moves the marks out of a Store that is going away, leaving it empty (as after `clear`).
  std::vector<Mark> marks() &&;
  const std::optional<Mark>& activeMark() const { return active_; }
  DrawingAdmission admission() const { return admission_; }
  bool isComplete() const { return admission_ != DrawingAdmission::standard; }
  std::uint64_t undoCount() const { return cursor_; }
  std::uint64_t redoCount() const { return commands_.size() - cursor_; }
  const std::deque<Command>& commands() const { return commands_; }
  std::uint64_t appliedPoints() const { return appliedPoints_; }
  std::uint64_t appliedTextBytes() const { return appliedTextBytes_; }
  std::uint64_t historyBytes() const { return historyBytes_; }
  const std::set<MarkId>& allocatedIds() const { return allocatedIds_; }
  /// Position of the first mark with identity `id`; empty for the zero identity.
  std::optional<std::uint64_t> indexOf(MarkId id) const;

  // Undo history.
  bool undo();
  bool redo();
  /// Empties the Store; the admission stays.
  void clear();
  /// Forgets every command and keeps the marks. Refused while a mark is being drawn.
  void resetUndoHistory();
  /// Discards the mark being drawn and the polygon template.
  void cancel();

  // Stroke capture. A refused call leaves the mark being drawn as it was.
  void begin(Tool tool, std::int32_t page, const StrokeStyle& style, Point first, InkSmoothing smoothing,
             TapePattern tapePattern, std::optional<ShapeFill> fill);
  void beginPolygon(std::int32_t page, const StrokeStyle& style, Point first, std::uint64_t sides,
                    std::optional<ShapeFill> fill);
  void beginVariablePen(std::int32_t page, const StrokeStyle& style, Point first, double width, InkSmoothing smoothing);
  void beginPencil(std::int32_t page, const StrokeStyle& style, Point first, const PencilStrokeData& pencil,
                   InkSmoothing smoothing);
  void extend(Point point, std::optional<double> width = std::nullopt);
  bool extendTapeLine(Point point);
  /// Replaces the stroke being drawn by the shape it traces; a recognised polygon is then resized between its
  /// top-left corner and the pointer by the following `extend` calls. False when nothing is recognised.
  bool recognizeActiveShape(PageSize pageSize);
  bool straightenActiveStroke(PageSize pageSize);
  bool extendStraightenedStroke(Point point);
  void attachActiveToSticky(MarkId stickyId);
  /// Records the mark being drawn as a new mark on top; false when there is none or it is degenerate. Under
  /// admission `standard` a stroke longer than `maxStrokePoints` (see `splitsIntoRecords`) becomes consecutive
  /// marks of one new group, at most `maxStrokePoints` points each, the last two points of each the first two of
  /// the next, recorded as one command.
  bool commit();
  /// Whether a freehand stroke goes on past `maxStrokePoints` under admission `standard`, to be kept as several
  /// records by `commit`: a solid, opaque pen stroke, whose records paint what the whole stroke paints (a
  /// translucent or multiplied stroke would darken where they overlap, a pattern would restart at each). Any other
  /// stroke is refused as it reaches the limit.
  static bool splitsIntoRecords(const Mark& stroke);
  void highlight(std::int32_t page, const StrokeStyle& style, const std::vector<TextBox>& boxes);
  void note(std::int32_t page, const TextBox& box, const std::string& text, std::optional<PdfTextAnchor> anchor);

  // Edits of existing marks.
  void update(std::uint64_t index, const Mark& mark);
  void updateById(MarkId id, const Mark& mark);
  void erase(std::uint64_t index);
  void eraseById(MarkId id);
  bool applyEdits(const std::vector<Edit>& edits);
  bool group(std::span<const MarkId> ids);
  bool ungroup(std::span<const MarkId> ids);
  bool reorder(std::span<const MarkId> ids, StackingAction action);

  // Several marks in one step.
  bool applySplices(const std::vector<Splice>& splices);
  /// Appends `marks` on top as one command and returns their identities in order.
  std::vector<MarkId> insert(const std::vector<Mark>& marks, std::size_t pageCount);

  /// Makes `marks` the whole content, checking every record and rebuilding it through the capture operations.
  /// `pageCount` is the number of pages of the document.
  void replace(const std::vector<Mark>& marks, std::size_t pageCount);

  /// `replace` for marks that a Store of this admission has rebuilt already, a page at a time: the marks of a page
  /// catalog's projection. The same checks of the whole list and of every record, the same messages in the same
  /// order and the same content; under admission `complete`, where no budget depends on what came before, a
  /// record that passes its checks is taken as the rebuilt mark it already is instead of being replayed.
  void replaceRebuilt(const std::vector<Mark>& marks, std::size_t pageCount);

  /// The marks that `replace` would make the content of a Store of `admission`: the same checks, budgets,
  /// messages and rebuilt marks. The undo commands that `replace` records are charged against the budgets but
  /// not kept, for callers that want checked marks rather than a Store.
  static std::vector<Mark> rebuilt(const std::vector<Mark>& marks, std::size_t pageCount, DrawingAdmission admission);

 private:
  // `after` is moved from only once the change is recorded: a refused call leaves it as it was.
  void record(std::uint64_t index, std::optional<Mark>&& after);
  void apply(std::uint64_t index, std::optional<Mark> mark);
  void validateImageBudget(std::span<const Change> changes) const;
  void pruneIdentities(const Command& command);
  void trimUndo();
  std::vector<Mark> changedSnapshot(const Command& command, bool undo) const;
  void installSnapshot(std::vector<Mark> marks);
  void checkList(const std::vector<Mark>& marks, std::size_t pageCount) const;
  void replaceRecords(const std::vector<Mark>& marks, std::size_t pageCount);
  Store rebuiltStore(const std::vector<Mark>& marks, std::size_t pageCount, bool keepCommands,
                     bool replay = true) const;
  void rebuildRecord(const Mark& record);
  /// Records `record`, a mark that a replay made, as a replay of it makes it again.
  void adoptRecord(const Mark& record);
  void carryOver(const Mark& record);
  void commitCommand(Command command, std::vector<Mark> marks, std::optional<std::set<MarkId>> identities);
  /// `commit` of a stroke longer than one record holds: its records in one group, as one command.
  bool commitRecords();
  MarkId freshGroupIdentity() const;
  void insertAt(std::uint64_t index, Mark mark);
  void requireUndoRoom(std::uint64_t bytes) const;
  void requireListRoom(std::uint64_t index, const std::optional<Mark>& after) const;
  std::uint64_t keptHistoryBytes() const;
  MarkId freshIdentity(const std::set<MarkId>& taken) const;
  void discardGesture();
  /// Runs `capture`, which begins and commits a mark of its own, with the gesture in progress set aside; puts the
  /// gesture back when `capture` throws.
  void captureAside(const std::function<void()>& capture);

  DrawingAdmission admission_;
  bool restoring_ = false;
  std::vector<Mark> history_;
  std::deque<Command> commands_;
  std::optional<Mark> active_;
  std::optional<Mark> polygonTemplate_;
  Point polygonStart_;
  std::uint64_t polygonSides_ = 3;
  std::set<MarkId> allocatedIds_;
  std::uint64_t cursor_ = 0;
  std::uint64_t appliedPoints_ = 0;
  std::uint64_t appliedTextBytes_ = 0;
  std::uint64_t historyBytes_ = 0;
  // Set only while a whole list is rebuilt: the image and rich text totals of the list, kept as it grows so that
  // rebuilding n images or text boxes costs n checks instead of n walks over the list.
  std::unique_ptr<detail::BudgetTally> tally_;
  // Set only while a listed record with an identity is rebuilt: the identity it keeps, already allocated, which
  // the recording step takes instead of drawing a fresh one only to give it up again.
  std::optional<MarkId> restoredIdentity_;
  // False only in a scratch store that rebuilds a list (so with `tally_`) for marks that leave it, while its undo
  // list would be thrown away: each command is then charged to `cursor_` and `historyBytes_` as usual, but not
  // kept. With the tally, the budget checks never read the kept commands.
  bool keepsCommands_ = true;
};

}  // namespace tolvo_pdf::drawing
