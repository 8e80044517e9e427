/*
 * Converts rich text to a binary archive and back. Encoding picks the version, computes the exact
 * size, checks it against the limit and then writes header, paragraphs and runs in sequence.
 * Decoding reads the same sequence under running budgets, requires the data to end there, and
 * leaves value ranges and list rules to `RichText::fromParagraphs`. Records carry no field names,
 * so `Writer`, `Reader` and `archiveSize` must agree field by field.
 */
#include "core/text/RichTextArchive.h"

#include <algorithm>
#include <string_view>

#include "core/base/Bytes.h"
#include "core/base/Error.h"

namespace tolvo_pdf::text {
namespace {

constexpr std::string_view kMagic = "TXRT";
constexpr std::uint32_t kVersion1 = 1;
constexpr std::uint32_t kVersion2 = 2;  // adds each paragraph's line height multiple

constexpr const char* kSizeLimit = "Rich text archive size limit";
constexpr const char* kTruncated = "Truncated rich text archive";
constexpr const char* kStringLimit = "Rich text archive string limit";

// Fixed parts of the records, in bytes.
constexpr std::size_t kHeaderBytes = 12;
// The sum is 76 bytes, without ancestors and without the line height multiple of version 2.
constexpr std::size_t kParagraphFixedBytes = 7 * 4 + 4 + 5 * 8 + 4;  // list group and level, count, spacings, runs
constexpr std::size_t kAncestorBytes = 16;
// The sum is 72 bytes. A default text, with one empty run in "Helvetica", takes 12 + 76 + 72 + 9 =
// 169 bytes.
constexpr std::size_t kRunFixedBytes = 4 * 4 + 5 * 8 + 4 * 4;  // four lengths, size and colour, four flags

// ---- Writing

class Writer {
 public:
  explicit Writer(std::size_t size) : out_(size) {}

  void integer(std::uint32_t value) { out_.u32(value); }
  void flag(bool value) { out_.u32(value ? 1 : 0); }
  void number(double value) { out_.f64(value); }
  void string(const std::string& value) { out_.string(value); }
  // Serves both a paragraph's own level and its ancestors; `Reader::level` takes the four values
  // in the same order.
  void level(ListKind kind, std::uint32_t start, std::uint32_t listId, bool checked) {
    integer(static_cast<std::uint32_t>(kind));
    integer(start);
    integer(listId);
    flag(checked);
  }

  void header(std::uint32_t version, std::size_t paragraphs) {
    out_.bytes(kMagic);
    integer(version);
    integer(static_cast<std::uint32_t>(paragraphs));
  }

  // A paragraph's own level precedes its depth, the ancestor count and the ancestors.
  // `Reader::paragraph` depends on this order.
  void paragraph(const Paragraph& paragraph, bool version2) {
    const ParagraphStyle& style = paragraph.style;
    integer(static_cast<std::uint32_t>(style.alignment));
    integer(static_cast<std::uint32_t>(style.direction));
    level(style.listKind, style.listStart, style.listId, style.checked);
    integer(style.listLevel);
    integer(static_cast<std::uint32_t>(style.listAncestors.size()));
    for (const ListAncestor& ancestor : style.listAncestors) {
      level(ancestor.kind, ancestor.start, ancestor.listId, ancestor.checked);
    }
    number(style.headIndent);
    number(style.firstLineHeadIndent);
    number(style.lineSpacing);
    number(style.paragraphSpacingBefore);
    number(style.paragraphSpacing);
    // Left out of version 1, where a reader could not tell it from the run count that follows.
    if (version2) number(style.lineHeightMultiple);
    integer(static_cast<std::uint32_t>(paragraph.runs.size()));
    for (const Run& run : paragraph.runs) this->run(run);
  }

  void run(const Run& run) {
    const CharacterStyle& style = run.style;
    string(run.text);
    string(style.fontFamily);
    string(style.fontFace);
    string(style.link);
    number(style.fontSize);
    number(style.color.red);
    number(style.color.green);
    number(style.color.blue);
    number(style.color.alpha);
    flag(style.bold);
    flag(style.italic);
    flag(style.underline);
    flag(style.strikethrough);
  }

  Bytes take() { return out_.take(); }

 private:
  ByteWriter out_;
};

std::size_t archiveSize(const RichText& text, bool version2) {
  std::size_t size = kHeaderBytes;
  for (const Paragraph& paragraph : text.paragraphs()) {
    // The 8 is the line height multiple, one double per paragraph. A field added to `Writer` must
    // be added here as well.
    size += kParagraphFixedBytes + (version2 ? 8 : 0) + kAncestorBytes * paragraph.style.listAncestors.size();
    for (const Run& run : paragraph.runs) {
      const CharacterStyle& style = run.style;
      size += kRunFixedBytes + run.text.size() + style.fontFamily.size() + style.fontFace.size() + style.link.size();
    }
  }
  return size;
}

// ---- Reading

/// A cursor over the archive that keeps the running totals of the text, metadata and run budgets.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : in_(bytes, kTruncated) {}

  std::uint32_t integer() { return in_.u32(); }
  double number() { return in_.f64(); }
  bool flag() {
    std::uint32_t value = in_.u32();
    // Any value but 0 and 1 is refused, so a flag has one stored form for each state.
    require(value <= 1, "Invalid rich text flag");
    return value == 1;
  }
  ListAncestor level() {
    ListAncestor entry;
    // The cast accepts any number; an unknown kind is stored as it is and left for the model to
    // refuse.
    entry.kind = static_cast<ListKind>(integer());
    entry.start = integer();
    entry.listId = integer();
    entry.checked = flag();
    return entry;
  }

  // Must run first, because `version_` decides which fields `paragraph` reads.
  void header() {
    in_.expect(kMagic, "Unsupported rich text archive");
    version_ = integer();
    require(version_ == kVersion1 || version_ == kVersion2, "Unsupported rich text archive");
  }

  std::uint32_t paragraphCount() {
    std::uint32_t count = integer();
    require(count >= 1 && count <= kMaxParagraphs, "Rich text paragraph limit");
    // Separators use up part of the text budget before any run is read: with 3 paragraphs, 2 bytes
    // are gone and 1048574 remain for the runs. This therefore has to precede the first
    // `paragraph` call.
    textBytes_ = count - 1;  // the separators
    return count;
  }

  Paragraph paragraph() {
    Paragraph paragraph;
    // A default paragraph already has one empty run, which would otherwise stay in front of those
    // read.
    paragraph.runs.clear();
    ParagraphStyle& style = paragraph.style;
    style.alignment = static_cast<TextAlignment>(integer());
    style.direction = static_cast<TextDirection>(integer());
    ListAncestor own = level();
    style.listKind = own.kind;
    style.listStart = own.start;
    style.listId = own.listId;
    style.checked = own.checked;
    style.listLevel = integer();
    // Bounded before the loop so that a huge count cannot make it grow the vector. Whether the
    // count fits `listLevel` is not compared here.
    std::uint32_t ancestors = in_.count(kMaxListLevel, "Rich text list nesting limit");
    for (std::uint32_t i = 0; i < ancestors; ++i) style.listAncestors.push_back(level());
    style.headIndent = number();
    style.firstLineHeadIndent = number();
    style.lineSpacing = number();
    style.paragraphSpacingBefore = number();
    style.paragraphSpacing = number();
    // In version 1 the field keeps its default of 1, meaning none is set.
    if (version_ == kVersion2) style.lineHeightMultiple = number();
    std::uint32_t runs = integer();
    // `runs_` never exceeds `kMaxRuns`, as each addition passes this test first, so the
    // subtraction cannot wrap. The limit covers the whole text, not one paragraph.
    require(runs >= 1 && runs <= kMaxRuns - runs_, "Rich text run limit");
    runs_ += runs;
    for (std::uint32_t i = 0; i < runs; ++i) paragraph.runs.push_back(run());
    return paragraph;
  }

  void end() const { in_.expectEnd("Trailing rich text archive data"); }

 private:
  Run run() {
    Run run;
    // Text has no smaller limit per run, so field bound and budget are the same. Font names and
    // links share the separate metadata budget.
    run.text = string(kMaxTextBytes, kMaxTextBytes, textBytes_);
    CharacterStyle& style = run.style;
    style.fontFamily = string(kMaxFontFamilyBytes, kMaxMetadataBytes, metadataBytes_);
    style.fontFace = string(kMaxFontFaceBytes, kMaxMetadataBytes, metadataBytes_);
    style.link = string(kMaxLinkBytes, kMaxMetadataBytes, metadataBytes_);
    // Ranges are the model's to check, once the whole text is read.
    style.fontSize = number();
    style.color.red = number();
    style.color.green = number();
    style.color.blue = number();
    style.color.alpha = number();
    style.bold = flag();
    style.italic = flag();
    style.underline = flag();
    style.strikethrough = flag();
    return run;
  }

  /// A string bounded by its field, by the bytes after its length and by what its budget has left; a length that
  /// breaks any of them is refused before anything is allocated.
  std::string string(std::size_t fieldBound, std::uint64_t budget, std::uint64_t& used) {
    // The 4 bytes are the length in front of the string. With fewer left the bound is 0, where a
    // plain subtraction would wrap.
    std::size_t afterLength = in_.remaining() >= 4 ? in_.remaining() - 4 : 0;
    // With 100 bytes left and a fresh budget, a font family is bounded by min(256, 96, 4194304) =
    // 96. Since no string exceeds `budget - used`, `used` never passes the budget and the
    // difference stays valid.
    std::uint64_t bound = std::min<std::uint64_t>({fieldBound, afterLength, budget - used});
    std::string value = in_.string(static_cast<std::size_t>(bound), kStringLimit);
    used += value.size();
    return value;
  }

  ByteReader in_;
  std::uint32_t version_ = 0;
  std::uint64_t textBytes_ = 0;
  std::uint64_t metadataBytes_ = 0;
  std::size_t runs_ = 0;
};

}  // namespace

bool requiresRichTextV2(const RichText& text) {
  const auto& paragraphs = text.paragraphs();
  // One paragraph with another multiple makes the whole archive version 2, and then every
  // paragraph stores the field.
  return std::any_of(paragraphs.begin(), paragraphs.end(),
                     [](const Paragraph& paragraph) { return !(paragraph.style.lineHeightMultiple == 1.0); });
}

std::vector<std::uint8_t> encodeRichText(const RichText& text) {
  bool version2 = requiresRichTextV2(text);
  std::size_t size = archiveSize(text, version2);
  // Checked before the writer is created, so an oversized text fails before any output is
  // produced.
  require(size <= kMaxRichTextArchiveBytes, kSizeLimit);
  Writer writer(size);
  writer.header(version2 ? kVersion2 : kVersion1, text.paragraphs().size());
  for (const Paragraph& paragraph : text.paragraphs()) writer.paragraph(paragraph, version2);
  return writer.take();
}

RichText decodeRichText(std::span<const std::uint8_t> bytes) {
  require(bytes.size() <= kMaxRichTextArchiveBytes, kSizeLimit);
  Reader reader(bytes);
  reader.header();
  std::uint32_t count = reader.paragraphCount();
  std::vector<Paragraph> paragraphs;
  // The vector grows as records are read and is not sized from `count`, so a short archive
  // claiming many paragraphs fails at its first missing byte.
  for (std::uint32_t i = 0; i < count; ++i) paragraphs.push_back(reader.paragraph());
  // Comes before the model's checks, so leftover bytes are reported ahead of any broken style or
  // list rule.
  reader.end();
  return RichText::fromParagraphs(std::move(paragraphs));
}

}  // namespace tolvo_pdf::text
