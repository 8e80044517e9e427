#pragma once

#include <QPainter>
#include <QRectF>
#include <QTextLayout>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/richtext/storage/ListRecords.h"
#include "platform/richtext/storage/TolvoPDFFlowTextStorage.h"

namespace tolvo_pdf::macos {

/// A rectangle that text flows into, in points. A box that grows downwards has an unbounded height.
struct TextContainer {
  double width = 0;
  double height = std::numeric_limits<double>::infinity();
  bool operator==(const TextContainer&) const = default;
};

// Tab stops every 28 points, as the platform's text views have them.
inline constexpr double kTabInterval = 28.0;

/// One laid-out line, in the coordinates of its container (points, y downwards).
struct LineFragment {
  std::size_t container = 0;
  double top = 0;
  double height = 0;
  double baseline = 0;  // from the container's top
  qsizetype start = 0;  // characters of the paragraph
  qsizetype length = 0;
};

/// A caret or character position in a container.
struct ContainerRect {
  std::size_t container = 0;
  QRectF rect;
};

/// Where a line is: paragraph and line within it.
struct LineRef {
  std::size_t paragraph = 0;
  std::size_t line = 0;
  bool operator==(const LineRef&) const = default;
};

/// The one layout of the text system: flows a storage through a sequence of containers of any sizes, so one
/// paragraph may span pages of different widths. Each paragraph keeps a shaped `QTextLayout`, laid out at
/// kLayoutScale times the size, unhinted and with design metrics, so that line breaks ignore zoom and screen;
/// an edit re-shapes only the paragraphs it replaced, and paragraphs that merely move keep their line breaks
/// wherever the widths they meet are unchanged. The result always equals a fresh layout of the same text.
/// Main thread only; the storage must outlive the layout.
class FlowLayout {
 public:
  explicit FlowLayout(TolvoPDFFlowTextStorage& storage);
  ~FlowLayout();
  FlowLayout(const FlowLayout&) = delete;
  FlowLayout& operator=(const FlowLayout&) = delete;

  TolvoPDFFlowTextStorage& storage() const { return storage_; }

  std::size_t containerCount() const { return containers_.size(); }
  const TextContainer& container(std::size_t index) const { return containers_[index]; }
  void addContainer(TextContainer container);
  void removeLastContainer();
  void setContainer(std::size_t index, TextContainer container);

  /// The attributes of the empty last paragraph (its line's height, and whether it is a list item).
  void setTrailingAttributes(SharedAttributes trailing);
  const SharedAttributes& trailingAttributes() const { return trailing_; }

  /// Lays out what is not laid out yet; every query below calls it.
  void ensureLayout() const;

  /// The list records of the current text and trailing attributes (cached).
  const ListRecords& listRecords() const;

  /// Characters laid out in a container, line feeds of paragraphs that end there included.
  CharacterRange characterRange(std::size_t container) const;
  /// True when some text, or the empty last line, found no room.
  bool overflows() const;
  /// The container that holds the empty line after a final line feed (or of an empty text), if it has room.
  std::optional<std::size_t> extraLineContainer() const;
  /// The bottom of the last line in the container (points); 0 when it holds none.
  double usedHeight(std::size_t container) const;
  bool holdsLines(std::size_t container) const;

  /// The character position nearest to a point of a container.
  qsizetype indexAt(std::size_t container, QPointF point) const;
  /// The caret at a position; nothing when the position found no room.
  std::optional<ContainerRect> caretRect(qsizetype index) const;
  /// The rectangles that show a selected range, visually correct in mixed-direction text.
  std::vector<ContainerRect> selectionRects(CharacterRange range) const;

  std::optional<LineRef> lineOf(qsizetype index) const;
  std::optional<LineRef> lineAbove(LineRef line) const;
  std::optional<LineRef> lineBelow(LineRef line) const;
  const LineFragment& fragment(LineRef line) const;
  /// Characters of a line, in storage positions (without the line feed).
  CharacterRange lineRange(LineRef line) const;
  /// The position on a line nearest to x (points, container coordinates).
  qsizetype indexOnLine(LineRef line, double x) const;
  double caretX(qsizetype index) const;
  /// The neighbouring cursor position in visual order within the paragraph, or nothing at its visual edge.
  std::optional<qsizetype> visualNeighbour(qsizetype index, bool toRight) const;
  /// True when the paragraph holding `index` is shown right-to-left.
  bool rightToLeftAt(qsizetype index) const;

  /// Draws the text of a container with a painter set to container coordinates in points.
  void draw(QPainter& painter, std::size_t container, const QRectF& clip) const;

  /// Number of paragraphs shaped since creation (for tests of incremental layout).
  std::uint64_t shapedParagraphs() const { return shaped_; }

 private:
  struct Presentation {
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignAbsolute;
    bool rightToLeft = false;
    double headIndent = 0;
    double firstLineHeadIndent = 0;
    double lineHeightMultiple = 0;
    double lineSpacing = 0;
    double spacingBefore = 0;
    double spacingAfter = 0;
    std::optional<CharacterRange> marked;
    bool operator==(const Presentation&) const = default;
  };
  struct Cursor {
    std::size_t container = 0;
    double y = 0;
    bool operator==(const Cursor&) const = default;
  };
  struct Paragraph {
    SharedParagraph source;
    SharedAttributes emptyStyle;  // for an empty paragraph: the attributes its line takes
    Presentation presentation;
    std::unique_ptr<QTextLayout> text;
    std::vector<double> widths;  // the width each line was broken at (layout units)
    std::vector<LineFragment> lines;
    Cursor start;
    Cursor end;
    bool complete = false;
  };

  void invalidate(const StorageEdit& edit);
  Presentation presentationOf(std::size_t index, const SharedAttributes& style) const;
  void shape(Paragraph& entry, std::size_t index) const;
  bool placeKeepingBreaks(Paragraph& entry, Cursor cursor) const;
  void placeBreakingAnew(Paragraph& entry, Cursor cursor) const;
  // A QTextLine laid out again at another width keeps the tallest ascent and descent of every width it was tried at,
  // so a line that moves on to a container of another width starts afresh: the paragraph's layout restarts, lays
  // its placed lines again at their widths and positions, and gives a new line after them.
  QTextLine restartLine(Paragraph& entry) const;
  double lineWidth(const Paragraph& entry, std::size_t container, bool firstLine) const;
  double lineX(const Paragraph& entry, bool firstLine) const;
  void finishLine(Paragraph& entry, QTextLine& line, Cursor& cursor, bool firstLine) const;
  std::optional<LineRef> lineAt(std::size_t container, double y) const;

  TolvoPDFFlowTextStorage& storage_;
  int observer_ = 0;
  std::vector<TextContainer> containers_;
  SharedAttributes trailing_;
  mutable std::vector<Paragraph> paragraphs_;
  mutable std::vector<std::size_t> containerFirst_;  // first paragraph with a line in each container
  mutable bool valid_ = false;
  mutable std::uint64_t layoutGeneration_ = ~std::uint64_t{0};  // the storage state last laid out
  mutable ListRecords records_;
  mutable std::uint64_t recordsGeneration_ = ~std::uint64_t{0};
  mutable std::uint64_t shaped_ = 0;
};

}  // namespace tolvo_pdf::macos
