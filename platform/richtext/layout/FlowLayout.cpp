/*
 * Flows the paragraphs of a storage through a row of containers and answers questions about lines,
 * carets and selections. Edits and setters only mark the layout as stale; ensureLayout does the
 * work when a query needs it. It first shapes each changed paragraph into a QTextLayout, then
 * places its lines from the cursor where the paragraph before ended, moving finished lines where
 * it can and breaking them anew where it must. `paragraphs_` runs parallel to the storage's
 * paragraphs. QTextLayout works in units of kLayoutScale per point, while line fragments and
 * results are in points relative to their container.
 */
#include "platform/richtext/layout/FlowLayout.h"

#include <QTextCharFormat>

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"

namespace tolvo_pdf::macos {
namespace {

// Marks a container in which no paragraph has been placed.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr double kFitTolerance = 1e-6;  // points: a line that ends exactly at the bottom fits

// Used where attributes name no font; created once, at the first call.
const TextFont& defaultFont() {
  static const TextFont font = fonts::systemFont(kDefaultMarkerSize);
  return font;
}

QColor qtColor(const std::optional<TextColor>& color) {
  if (!color) return QColor(Qt::black);
  return QColor::fromRgbF(static_cast<float>(color->red), static_cast<float>(color->green),
                          static_cast<float>(color->blue), static_cast<float>(color->alpha));
}

QTextCharFormat charFormat(const TextAttributes& attributes) {
  QTextCharFormat format;
  // The font is set first because setFont with FontPropertiesAll also writes underline and
  // strikeout, which the lines below must override.
  format.setFont(attributes.font ? attributes.font->layoutFont() : defaultFont().layoutFont(),
                 QTextCharFormat::FontPropertiesAll);
  format.setForeground(qtColor(attributes.color));
  // A missing style counts as 0, and every other value draws the same plain line.
  format.setFontUnderline(attributes.underline.value_or(0) != 0);
  format.setFontStrikeOut(attributes.strikethrough.value_or(0) != 0);
  return format;
}

// AlignAbsolute keeps left at the left: without it Qt swaps left and right in right-to-left text.
// Natural alignment follows the paragraph's direction.
Qt::Alignment qtAlignment(TextAlignment alignment, bool right) {
  switch (alignment) {
    case TextAlignment::left: return Qt::AlignLeft | Qt::AlignAbsolute;
    case TextAlignment::right: return Qt::AlignRight | Qt::AlignAbsolute;
    case TextAlignment::center: return Qt::AlignHCenter;
    case TextAlignment::justified: return Qt::AlignJustify;
    case TextAlignment::natural: break;
  }
  return (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
}

}  // namespace

// Starts with one blank entry per stored paragraph; from then on the observer keeps the two lists
// in step.
FlowLayout::FlowLayout(TolvoPDFFlowTextStorage& storage) : storage_(storage) {
  paragraphs_.resize(storage_.paragraphCount());
  observer_ = storage_.addObserver([this](const StorageEdit& edit) { invalidate(edit); });
}

// The observer holds `this`, so it must not outlive the layout.
FlowLayout::~FlowLayout() { storage_.removeObserver(observer_); }

// Swaps only the entries of the edited paragraphs, so the others keep their shaping. Splitting
// paragraph 3 (one removed, two inserted) moves old entry 4 to 5 with its lines. The new entries
// have no text yet, which makes ensureLayout shape them.
void FlowLayout::invalidate(const StorageEdit& edit) {
  auto first = paragraphs_.begin() + static_cast<std::ptrdiff_t>(edit.firstParagraph);
  paragraphs_.erase(first, first + static_cast<std::ptrdiff_t>(edit.removed));
  // The entries are moved in, since each owns its QTextLayout.
  std::vector<Paragraph> fresh(edit.inserted);
  paragraphs_.insert(paragraphs_.begin() + static_cast<std::ptrdiff_t>(edit.firstParagraph),
                     std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  valid_ = false;
}

// Paragraphs already complete can stay where they are; the new room serves those that had found
// none.
void FlowLayout::addContainer(TextContainer container) {
  containers_.push_back(container);
  valid_ = false;
}

void FlowLayout::removeLastContainer() {
  require(!containers_.empty(), "No text container to remove");
  containers_.pop_back();
  valid_ = false;
}

void FlowLayout::setContainer(std::size_t index, TextContainer container) {
  if (containers_.at(index) == container) return;
  containers_[index] = container;
  valid_ = false;
}

void FlowLayout::setTrailingAttributes(SharedAttributes trailing) {
  // An absent style and a present one count as different even where sameAttributes takes them as
  // equal.
  if (sameAttributes(trailing, trailing_) && (trailing == nullptr) == (trailing_ == nullptr)) return;
  trailing_ = std::move(trailing);
  valid_ = false;
  // The trailing style feeds the list records but does not change the storage's generation, so the
  // cached records are made stale by a generation the storage does not have.
  recordsGeneration_ = ~std::uint64_t{0};
}

// Rebuilt once per storage generation. The qualified name reaches the free function that this
// method would otherwise hide.
const ListRecords& FlowLayout::listRecords() const {
  if (!records_ || recordsGeneration_ != storage_.generation()) {
    records_ = macos::listRecords(storage_, trailing_);
    recordsGeneration_ = storage_.generation();
  }
  return records_;
}

// Gathers what shaping and placing need to know besides the text itself. ensureLayout compares the
// result with the stored one and shapes the paragraph again on a difference.
FlowLayout::Presentation FlowLayout::presentationOf(std::size_t index, const SharedAttributes& style) const {
  static const ParagraphFormat kDefault;
  const ParagraphFormat& format = style && style->paragraph ? *style->paragraph : kDefault;
  const StoredParagraph& paragraph = *storage_.paragraph(index);
  Presentation result;
  result.rightToLeft = naturalFlowAlignment(paragraph.content.string(), &format) == TextAlignment::right;
  result.alignment = qtAlignment(format.alignment, result.rightToLeft);
  result.headIndent = format.headIndent;
  result.firstLineHeadIndent = format.firstLineHeadIndent;
  if (!format.textLists.empty()) {
    const auto& records = *listRecords();
    qsizetype start = storage_.paragraphStart(index);
    // A binary search, so the records must be in text order. The start must then match exactly, as
    // the search may land on the record of a later paragraph.
    auto found = std::lower_bound(records.begin(), records.end(), start, [](const ListRecord& record, qsizetype at) {
      return record.paragraphRange.location < at;
    });
    if (found != records.end() && found->paragraphRange.location == start) {
      // Both indents grow by the marker's room, so wrapped lines stay aligned with the first
      // line's text relative to the indents given.
      double room = listMarkerRoom(*found);
      result.headIndent += room;
      result.firstLineHeadIndent += room;
    }
  }
  result.lineHeightMultiple = format.lineHeightMultiple;
  result.lineSpacing = format.lineSpacing;
  // No space above the first paragraph of the text. One that becomes first, or stops being it, may
  // get a new presentation and be shaped again.
  result.spacingBefore = index == 0 ? 0 : format.paragraphSpacingBefore;
  result.spacingAfter = format.paragraphSpacing;
  if (const auto& marked = storage_.markedRange()) {
    CharacterRange range = storage_.paragraphRange(index, false);
    // Cuts the composition's range to this paragraph and makes it relative: marked {12, 6} in a
    // paragraph {10, 5} gives from 12 and to 15, stored as {2, 3}.
    qsizetype from = std::max(marked->location, range.location);
    qsizetype to = std::min(marked->end(), range.end());
    if (from < to) result.marked = CharacterRange{from - range.location, to - from};
  }
  return result;
}

// Reads the entry's source, presentation and empty style, so these must be set before the call. It
// drops the old lines and clears `complete`, which forces the paragraph to be placed again.
void FlowLayout::shape(Paragraph& entry, std::size_t) const {
  const StoredParagraph& paragraph = *entry.source;
  auto text = std::make_unique<QTextLayout>(paragraph.content.string());
  QTextOption option;
  option.setAlignment(entry.presentation.alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTabStopDistance(kTabInterval * kLayoutScale);
  option.setTextDirection(entry.presentation.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  // Design metrics keep glyph widths independent of the screen's pixel grid, so line breaks do not
  // depend on it.
  option.setUseDesignMetrics(true);
  text->setTextOption(option);
  // The base font gives an empty paragraph's line its height, as no run is there to do so.
  const TextAttributes* base = entry.emptyStyle            ? entry.emptyStyle.get()
                               : paragraph.content.empty() ? nullptr
                                                           : paragraph.content.attributesAt(0).get();
  text->setFont(base && base->font ? base->font->layoutFont() : defaultFont().layoutFont());
  QList<QTextLayout::FormatRange> formats;
  for (std::size_t i = 0; i < paragraph.content.runs().size(); ++i) {
    const auto& runs = paragraph.content.runs();
    // A run stores only its start; it ends where the next one starts or where the content does.
    // Starts 0 and 4 in 9 characters give lengths 4 and 5.
    qsizetype end = i + 1 < runs.size() ? runs[i + 1].start : paragraph.content.length();
    formats.push_back(
        {static_cast<int>(runs[i].start), static_cast<int>(end - runs[i].start), charFormat(*runs[i].attributes)});
  }
  if (const auto& marked = entry.presentation.marked) {
    // This format sets the underline alone and overlaps the runs, so the text keeps its fonts and
    // colours during composition.
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    formats.push_back({static_cast<int>(marked->location), static_cast<int>(marked->length), underline});
  }
  text->setFormats(formats);
  // Keeps the shaped glyphs after endLayout, since lines are queried, moved and drawn later.
  text->setCacheEnabled(true);
  entry.text = std::move(text);
  entry.widths.clear();
  entry.lines.clear();
  entry.complete = false;
  ++shaped_;
}

// The width left beside the indent, in layout units. An indent wider than the container gives 0,
// not a negative width.
double FlowLayout::lineWidth(const Paragraph& entry, std::size_t container, bool firstLine) const {
  double indent = firstLine ? entry.presentation.firstLineHeadIndent : entry.presentation.headIndent;
  return std::max(containers_[container].width - indent, 0.0) * kLayoutScale;
}

// For right-to-left text the indent lies on the right, and lineWidth has already taken it off:
// with width 320 and indent 20 the line covers 0 to 300.
double FlowLayout::lineX(const Paragraph& entry, bool firstLine) const {
  if (entry.presentation.rightToLeft) return 0;
  return firstLine ? entry.presentation.firstLineHeadIndent : entry.presentation.headIndent;
}

namespace {

struct LineMetrics {
  double height;  // points, with the line height multiple
  double textTop;
  double ascent;
};

// The extra height of a multiple goes above the text. Ascent 12, descent 4, no leading and
// multiple 1.5 give natural 16, height 24 and textTop 8, so the baseline is 20 below the line's
// top. A multiple of zero or less counts as 1, and negative leading is ignored.
LineMetrics metricsOf(const QTextLine& line, double multiple) {
  double ascent = line.ascent() / kLayoutScale;
  double natural = (line.ascent() + line.descent() + std::max(0.0, line.leading())) / kLayoutScale;
  double height = natural * (multiple > 0 ? multiple : 1.0);
  return {height, height - natural, ascent};
}

}  // namespace

void FlowLayout::finishLine(Paragraph& entry, QTextLine& line, Cursor& cursor, bool firstLine) const {
  LineMetrics metrics = metricsOf(line, entry.presentation.lineHeightMultiple);
  double top = cursor.y;
  // The position is relative to the container, not to the paragraph, which is why draw can use a
  // zero origin.
  line.setPosition(QPointF(lineX(entry, firstLine) * kLayoutScale, (top + metrics.textTop) * kLayoutScale));
  entry.lines.push_back({cursor.container, top, metrics.height, top + metrics.textTop + metrics.ascent,
                         line.textStart(), line.textLength()});
  // Line spacing follows every line, the paragraph's last one included.
  cursor.y = top + metrics.height + entry.presentation.lineSpacing;
}

// Returns a fresh line in place of one already laid out at another width. A new beginLayout
// discards all lines, so the finished ones are first replayed at their recorded widths, which
// makes them break at the same characters, and put back at positions read beforehand. `widths` and
// `lines` must be equally long here.
QTextLine FlowLayout::restartLine(Paragraph& entry) const {
  QTextLayout& text = *entry.text;
  std::vector<QPointF> positions;
  positions.reserve(entry.lines.size());
  for (std::size_t i = 0; i < entry.lines.size(); ++i) positions.push_back(text.lineAt(static_cast<int>(i)).position());
  text.endLayout();
  text.beginLayout();
  for (std::size_t i = 0; i < entry.lines.size(); ++i) {
    QTextLine line = text.createLine();
    line.setLineWidth(entry.widths[i]);
    line.setPosition(positions[i]);
  }
  return text.createLine();
}

// Breaks the paragraph line by line from `cursor`. Each line goes into the first container from
// there on that has height for it, and the cursor does not go back to a container it has left.
void FlowLayout::placeBreakingAnew(Paragraph& entry, Cursor cursor) const {
  QTextLayout& text = *entry.text;
  entry.lines.clear();
  entry.widths.clear();
  entry.start = cursor;
  entry.complete = false;
  Cursor at = cursor;
  at.y += entry.presentation.spacingBefore;
  text.beginLayout();
  for (bool firstLine = true;; firstLine = false) {
    QTextLine line = text.createLine();
    // An empty text still yields one line before this stops, and that line is where its caret
    // stands.
    if (!line.isValid()) break;
    bool placed = false;
    std::optional<double> laidAt;  // the width the line is laid out at
    while (at.container < containers_.size()) {
      double width = lineWidth(entry, at.container, firstLine);
      // The line is laid out again only if the next container offers another width. Moving from a
      // width of 320 to another 320 keeps it; moving to 200 restarts it.
      if (laidAt != width) {
        if (laidAt) line = restartLine(entry);
        line.setLineWidth(width);
        laidAt = width;
      }
      // Measured after the width is set, because the height depends on which characters the line
      // took.
      double height = metricsOf(line, entry.presentation.lineHeightMultiple).height;
      if (at.y + height <= containers_[at.container].height + kFitTolerance) {
        entry.widths.push_back(width);
        placed = true;
        break;
      }
      ++at.container;
      // A new container starts at its top, so the space before a paragraph is dropped when its
      // first line moves on.
      at.y = 0;
    }
    // The containers are used up. The lines placed so far stay, `complete` stays false, and the
    // QTextLayout may hold one line more than `entry.lines`.
    if (!placed) {
      text.endLayout();
      entry.end = at;
      return;
    }
    finishLine(entry, line, at, firstLine);
  }
  text.endLayout();
  at.y += entry.presentation.spacingAfter;
  entry.end = at;
  entry.complete = true;
}

// Moves a finished paragraph without breaking its text again, for example when an edit above
// pushed it down. It returns false if a container on the way offers a line another width. Until
// the second loop it works on copies, so a refusal leaves the entry unchanged.
bool FlowLayout::placeKeepingBreaks(Paragraph& entry, Cursor cursor) const {
  if (!entry.complete || entry.widths.size() != static_cast<std::size_t>(entry.text->lineCount())) return false;
  std::vector<LineFragment> lines;
  lines.reserve(entry.lines.size());
  Cursor at = cursor;
  at.y += entry.presentation.spacingBefore;
  for (std::size_t i = 0; i < entry.widths.size(); ++i) {
    double height = entry.lines[i].height;
    while (true) {
      // These steps must follow the same rules as placeBreakingAnew, or a paragraph would stand
      // elsewhere depending on which of the two placed it.
      if (at.container >= containers_.size()) return false;
      if (lineWidth(entry, at.container, i == 0) != entry.widths[i]) return false;
      if (at.y + height <= containers_[at.container].height + kFitTolerance) break;
      ++at.container;
      at.y = 0;
    }
    LineFragment moved = entry.lines[i];
    double shift = at.y - moved.top;
    moved.container = at.container;
    moved.top += shift;
    moved.baseline += shift;
    lines.push_back(moved);
    at.y = moved.top + height + entry.presentation.lineSpacing;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    QTextLine line = entry.text->lineAt(static_cast<int>(i));
    QPointF position = line.position();
    // Shifts only y, by the change of the top within the container: a line going from top 32 to 48
    // moves by 16 points. The x stays, as the presentation is the same.
    line.setPosition(QPointF(position.x(), position.y() + (lines[i].top - entry.lines[i].top) * kLayoutScale));
  }
  entry.lines = std::move(lines);
  at.y += entry.presentation.spacingAfter;
  entry.start = cursor;
  entry.end = at;
  return true;
}

void FlowLayout::ensureLayout() const {
  if (valid_ && layoutGeneration_ == storage_.generation()) return;
  listRecords();
  Cursor cursor;
  containerFirst_.assign(containers_.size(), kNone);
  bool room = !containers_.empty();
  // Goes through the paragraphs in order, because each one starts at the cursor the one before
  // left.
  for (std::size_t p = 0; p < storage_.paragraphCount(); ++p) {
    Paragraph& entry = paragraphs_[p];
    const SharedParagraph& source = storage_.paragraph(p);
    SharedAttributes emptyStyle;
    // An empty paragraph takes its style from its line feed, and the last one, which has none,
    // from the trailing attributes.
    if (source->content.empty()) emptyStyle = source->terminator ? source->terminator : trailing_;
    SharedAttributes style = source->content.empty() ? emptyStyle : source->content.attributesAt(0);
    Presentation presentation = presentationOf(p, style);
    bool sameEmptyStyle = sameAttributes(entry.emptyStyle, emptyStyle);
    // The source is compared by pointer, not by content, so the check costs the same for any
    // length of text.
    if (entry.source != source || !entry.text || !(entry.presentation == presentation) || !sameEmptyStyle) {
      entry.source = source;
      entry.presentation = presentation;
      entry.emptyStyle = emptyStyle;
      shape(entry, p);
    }
    // Once one paragraph has not fitted, those after it are shaped but get no lines, even if a
    // short one could fit. Clearing `complete` has them placed when there is room again.
    if (!room) {
      entry.lines.clear();
      entry.widths.clear();
      entry.complete = false;
      entry.start = entry.end = cursor;
      continue;
    }
    if (!(entry.complete && entry.start == cursor)) {
      if (!placeKeepingBreaks(entry, cursor)) placeBreakingAnew(entry, cursor);
    }
    if (!entry.lines.empty()) {
      // A paragraph can span containers, so it is entered for each of them; the earliest paragraph
      // keeps the place. Queries start their walk there instead of at the first paragraph.
      for (std::size_t c = entry.lines.front().container; c <= entry.lines.back().container; ++c) {
        if (containerFirst_[c] == kNone) containerFirst_[c] = p;
      }
    }
    cursor = entry.end;
    if (!entry.complete) room = false;
  }
  valid_ = true;
  layoutGeneration_ = storage_.generation();
}

// Joins the container's lines into one range, which is sound because lines follow the text's
// order. A container without lines gives an empty range, and an index out of range throws.
CharacterRange FlowLayout::characterRange(std::size_t container) const {
  ensureLayout();
  std::size_t first = containerFirst_.at(container);
  if (first == kNone) return {};
  qsizetype from = -1;
  qsizetype to = 0;
  for (std::size_t p = first; p < paragraphs_.size(); ++p) {
    const Paragraph& entry = paragraphs_[p];
    // Containers only rise along the text, so the first paragraph that begins in a later one, or
    // has no lines, ends the search.
    if (entry.lines.empty() || entry.lines.front().container > container) break;
    qsizetype start = storage_.paragraphStart(p);
    for (std::size_t i = 0; i < entry.lines.size(); ++i) {
      const LineFragment& line = entry.lines[i];
      if (line.container != container) continue;
      if (from < 0) from = start + line.start;
      to = start + line.start + line.length;
      // The line feed belongs to the container of the paragraph's last line. "ab" with a line
      // feed, starting at 10, ends at 13. While lines are still missing it is not counted.
      bool last = i + 1 == entry.lines.size() && entry.complete;
      if (last && entry.source->terminator) to = start + entry.source->content.length() + 1;
    }
  }
  return from < 0 ? CharacterRange{} : CharacterRange{from, to - from};
}

bool FlowLayout::overflows() const {
  ensureLayout();
  // The last paragraph answers for all: if an earlier one had not fitted, it would have no lines
  // either.
  return paragraphs_.empty() || !paragraphs_.back().complete;
}

// The empty line after a final line feed, or the only line of an empty text. No value means that
// there is no such line or that it found no room.
std::optional<std::size_t> FlowLayout::extraLineContainer() const {
  ensureLayout();
  const Paragraph& last = paragraphs_.back();
  if (!last.source->content.empty() || !last.complete || last.lines.empty()) return std::nullopt;
  return last.lines.front().container;
}

bool FlowLayout::holdsLines(std::size_t container) const {
  ensureLayout();
  return containerFirst_.at(container) != kNone;
}

// Measures to the bottom of the lowest line; spacing below that line is not counted.
double FlowLayout::usedHeight(std::size_t container) const {
  ensureLayout();
  std::size_t first = containerFirst_.at(container);
  double bottom = 0;
  if (first == kNone) return 0;
  for (std::size_t p = first; p < paragraphs_.size(); ++p) {
    const Paragraph& entry = paragraphs_[p];
    if (entry.lines.empty() || entry.lines.front().container > container) break;
    for (const LineFragment& line : entry.lines) {
      if (line.container == container) bottom = std::max(bottom, line.top + line.height);
    }
  }
  return bottom;
}

// The reference points into the layout's own lines, so it must not be kept across an edit or a new
// layout.
const LineFragment& FlowLayout::fragment(LineRef line) const {
  ensureLayout();
  return paragraphs_.at(line.paragraph).lines.at(line.line);
}

CharacterRange FlowLayout::lineRange(LineRef line) const {
  const LineFragment& fragment = this->fragment(line);
  qsizetype start = storage_.paragraphStart(line.paragraph) + fragment.start;
  qsizetype length = fragment.length;
  // A line feed is not part of the last line's characters.
  const StoredParagraph& paragraph = *storage_.paragraph(line.paragraph);
  qsizetype contentEnd = storage_.paragraphStart(line.paragraph) + paragraph.content.length();
  length = std::min(length, contentEnd - start);
  return {start, length};
}

std::optional<LineRef> FlowLayout::lineOf(qsizetype index) const {
  ensureLayout();
  std::size_t p = storage_.paragraphIndex(std::clamp<qsizetype>(index, 0, storage_.length()));
  const Paragraph& entry = paragraphs_[p];
  if (entry.lines.empty()) return std::nullopt;
  qsizetype local = index - storage_.paragraphStart(p);
  // Finds the last line that starts at or before the index, so a position at a wrap belongs to the
  // lower line. With lines {0, 10} and {10, 5}, index 10 is on the second, and so is 15, the end
  // of the content.
  auto after = std::upper_bound(entry.lines.begin(), entry.lines.end(), local,
                                [](qsizetype at, const LineFragment& line) { return at < line.start; });
  std::size_t i = after == entry.lines.begin() ? 0 : static_cast<std::size_t>(after - entry.lines.begin() - 1);
  const LineFragment& line = entry.lines[i];
  if (local > line.start + line.length) return std::nullopt;  // beyond the lines that found room
  return LineRef{p, i};
}

std::optional<LineRef> FlowLayout::lineAbove(LineRef line) const {
  ensureLayout();
  if (line.line > 0) return LineRef{line.paragraph, line.line - 1};
  // The decrement sits in the test because the index is unsigned and must stop at 0.
  for (std::size_t p = line.paragraph; p-- > 0;) {
    if (!paragraphs_[p].lines.empty()) return LineRef{p, paragraphs_[p].lines.size() - 1};
  }
  return std::nullopt;
}

std::optional<LineRef> FlowLayout::lineBelow(LineRef line) const {
  ensureLayout();
  if (line.line + 1 < paragraphs_[line.paragraph].lines.size()) return LineRef{line.paragraph, line.line + 1};
  for (std::size_t p = line.paragraph + 1; p < paragraphs_.size(); ++p) {
    if (!paragraphs_[p].lines.empty()) return LineRef{p, 0};
    // Nothing after an incomplete paragraph has lines, so the search can end.
    if (!paragraphs_[p].complete) break;
  }
  return std::nullopt;
}

// Expects a current layout; indexAt sees to that. A point in a gap takes the line above it: with
// lines at 0 to 16 and 24 to 40, y 20 gives the first. Above all lines it gives the first, below
// them the last.
std::optional<LineRef> FlowLayout::lineAt(std::size_t container, double y) const {
  std::size_t first = containerFirst_.at(container);
  if (first == kNone) return std::nullopt;
  std::optional<LineRef> best;
  for (std::size_t p = first; p < paragraphs_.size(); ++p) {
    const Paragraph& entry = paragraphs_[p];
    if (entry.lines.empty() || entry.lines.front().container > container) break;
    for (std::size_t i = 0; i < entry.lines.size(); ++i) {
      const LineFragment& line = entry.lines[i];
      if (line.container != container) continue;
      if (!best || y >= line.top) best = LineRef{p, i};
      if (y < line.top + line.height) return best;
    }
  }
  return best;
}

qsizetype FlowLayout::indexOnLine(LineRef ref, double x) const {
  const Paragraph& entry = paragraphs_.at(ref.paragraph);
  QTextLine line = entry.text->lineAt(static_cast<int>(ref.line));
  qsizetype local = line.xToCursor(x * kLayoutScale);
  const LineFragment& fragment = entry.lines[ref.line];
  qsizetype end = fragment.start + fragment.length;
  bool lastLine = ref.line + 1 == entry.lines.size();
  // A wrapped line's end is the next line's start: stay before the space that the line broke at.
  if (!lastLine && local >= end && end > fragment.start) {
    // If "hello " wraps after its space, a click far to the right yields 6, which is already the
    // next line. The space at 5 makes the answer 5, so the caret stays on the clicked line. A word
    // broken in the middle has no such place and keeps the end.
    QChar before = entry.source->content.string()[end - 1];
    local = before.isSpace() ? end - 1 : end;
  }
  return storage_.paragraphStart(ref.paragraph) + local;
}

qsizetype FlowLayout::indexAt(std::size_t container, QPointF point) const {
  ensureLayout();
  if (auto line = lineAt(container, point.y())) return indexOnLine(*line, point.x());
  // A container without lines answers with the end of the nearest earlier one that has text, or 0.
  for (std::size_t c = container; c-- > 0;) {
    if (containerFirst_[c] != kNone) {
      CharacterRange range = characterRange(c);
      return range.end();
    }
  }
  return 0;
}

// A rectangle of no width and the full line height. It has no value for text that found no room,
// where caretX gives 0.
std::optional<ContainerRect> FlowLayout::caretRect(qsizetype index) const {
  auto ref = lineOf(index);
  if (!ref) return std::nullopt;
  const Paragraph& entry = paragraphs_[ref->paragraph];
  const LineFragment& fragment = entry.lines[ref->line];
  QTextLine line = entry.text->lineAt(static_cast<int>(ref->line));
  int local = static_cast<int>(index - storage_.paragraphStart(ref->paragraph));
  double x = line.cursorToX(local) / kLayoutScale;
  return ContainerRect{fragment.container, QRectF(x, fragment.top, 0, fragment.height)};
}

double FlowLayout::caretX(qsizetype index) const {
  auto rect = caretRect(index);
  return rect ? rect->rect.x() : 0;
}

std::optional<qsizetype> FlowLayout::visualNeighbour(qsizetype index, bool toRight) const {
  ensureLayout();
  std::size_t p = storage_.paragraphIndex(index);
  const Paragraph& entry = paragraphs_[p];
  if (!entry.text) return std::nullopt;
  int local = static_cast<int>(index - storage_.paragraphStart(p));
  // Moves by what is seen, so in right-to-left text a step to the right lowers the index. No value
  // at the paragraph's edge leaves the crossing to the caller.
  int next = toRight ? entry.text->rightCursorPosition(local) : entry.text->leftCursorPosition(local);
  if (next == local) return std::nullopt;
  return storage_.paragraphStart(p) + next;
}

bool FlowLayout::rightToLeftAt(qsizetype index) const {
  ensureLayout();
  return paragraphs_[storage_.paragraphIndex(index)].presentation.rightToLeft;
}

std::vector<ContainerRect> FlowLayout::selectionRects(CharacterRange range) const {
  ensureLayout();
  std::vector<ContainerRect> rects;
  if (range.length <= 0) return rects;
  std::size_t first = storage_.paragraphIndex(range.location);
  // A selection that ends at a paragraph's start reaches this paragraph with `to` 0, which adds no
  // rectangle.
  std::size_t last = storage_.paragraphIndex(range.end());
  for (std::size_t p = first; p <= last; ++p) {
    const Paragraph& entry = paragraphs_[p];
    qsizetype start = storage_.paragraphStart(p);
    qsizetype from = range.location - start;
    qsizetype to = range.end() - start;
    qsizetype contentLength = entry.source->content.length();
    bool coversTerminator = entry.source->terminator && to > contentLength;
    for (std::size_t i = 0; i < entry.lines.size(); ++i) {
      const LineFragment& fragment = entry.lines[i];
      qsizetype lineEnd = fragment.start + fragment.length;
      // `from` and `to` may lie outside the paragraph; cutting them to each line takes care of
      // that.
      qsizetype a = std::max(from, fragment.start);
      qsizetype b = std::min(to, lineEnd);
      bool lastLine = i + 1 == entry.lines.size();
      QTextLine line = entry.text->lineAt(static_cast<int>(i));
      auto add = [&](double x1, double x2) {
        // In right-to-left text a character's leading edge is at its right.
        if (x2 < x1) std::swap(x1, x2);
        rects.push_back({fragment.container, QRectF(x1, fragment.top, x2 - x1, fragment.height)});
      };
      if (a < b) {
        if (a == fragment.start && b == lineEnd) {
          QRectF natural = line.naturalTextRect();
          add(natural.left() / kLayoutScale, natural.right() / kLayoutScale);
        } else {
          // A partly selected line is built up character by character, because in text of mixed
          // direction the selected characters need not stand side by side.
          for (qsizetype c = a; c < b;) {
            qsizetype next = entry.text->nextCursorPosition(static_cast<int>(c));
            // Ensures progress where the cursor position does not advance, as at the end of the
            // text.
            if (next <= c) next = c + 1;
            add(line.cursorToX(static_cast<int>(c), QTextLine::Leading) / kLayoutScale,
                line.cursorToX(static_cast<int>(c), QTextLine::Trailing) / kLayoutScale);
            c = next;
          }
        }
      }
      // A selected line feed shows as the rest of the line.
      if (lastLine && coversTerminator && from <= contentLength) {
        QRectF natural = line.naturalTextRect();
        double width = containers_[fragment.container].width;
        // With width 320 and text ending at 100, the band runs from 100 to 320; for right-to-left
        // text it runs from 0 to the text's left edge. An empty paragraph shows this band alone.
        if (entry.presentation.rightToLeft) {
          add(0, natural.left() / kLayoutScale);
        } else {
          add(natural.right() / kLayoutScale, width);
        }
      }
    }
  }
  return rects;
}

void FlowLayout::draw(QPainter& painter, std::size_t container, const QRectF& clip) const {
  ensureLayout();
  std::size_t first = containerFirst_.at(container);
  if (first == kNone) return;
  painter.save();
  // The lines are positioned in layout units, so the painter is scaled back to points. The clip
  // test below needs no scaling, as fragments are kept in points.
  painter.scale(1.0 / kLayoutScale, 1.0 / kLayoutScale);
  for (std::size_t p = first; p < paragraphs_.size(); ++p) {
    const Paragraph& entry = paragraphs_[p];
    if (entry.lines.empty() || entry.lines.front().container > container) break;
    for (std::size_t i = 0; i < entry.lines.size(); ++i) {
      const LineFragment& fragment = entry.lines[i];
      if (fragment.container != container) continue;
      if (fragment.top > clip.bottom() || fragment.top + fragment.height < clip.top()) continue;
      entry.text->lineAt(static_cast<int>(i)).draw(&painter, QPointF(0, 0));
    }
  }
  painter.restore();
}

}  // namespace tolvo_pdf::macos
