// One mark of the drawing-session archive. Versions 2, 3 and 5 inserted fields into the version-1 record; every
// later version appends its fields, so a reader of an older archive skips what its version lacks.

#include <algorithm>
#include <bit>
#include <memory>

#include "core/archive/session/SessionCodec.h"
#include "core/base/Error.h"
#include "core/drawing/PdfTextAnchor.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/text/RichTextArchive.h"
#include "core/text/StorageCharge.h"

namespace tolvo_pdf::drawing::detail {
namespace {

using V = SessionVersion;

constexpr std::size_t kPointBytes = 16;
constexpr std::size_t kRealBytes = 8;
// The digest has no length prefix in the archive. Reader and writer agree on these 64 bytes, so a
// digest of another length would shift every later field of the record.
constexpr std::size_t kDigestBytes = 64;

// The first version whose reader accepts `tool`; 0 for tools that are never stored.
std::uint32_t firstVersionOf(std::uint32_t tool) {
  // A number that names no stored tool falls to the default, and readHeader turns that 0 into a
  // rejection before the number is kept as a Tool.
  switch (static_cast<Tool>(tool)) {
    case Tool::pen:
    case Tool::rectangle:
    case Tool::ellipse: return V::base;
    case Tool::line:
    case Tool::arrow:
    case Tool::marker: return V::opacityAndLines;
    case Tool::textHighlight: return V::textHighlight;
    case Tool::note: return V::note;
    case Tool::tape: return V::tape;
    case Tool::pencil: return V::pencil;
    case Tool::image: return V::images;
    case Tool::textBox: return V::richText;
    case Tool::polygon: return V::polygon;
    case Tool::stickyNote: return V::stickyNotes;
    default: return 0;
  }
}

// These tools may carry cubic smoothing only from cubicShapes on; readDrawingRecord holds them to
// it.
bool isClosedShape(Tool t) { return t == Tool::rectangle || t == Tool::ellipse || t == Tool::polygon; }

// Point lists, width factors and pressures are nearly all of an archive's bytes, so they are moved in bulk: one
// bounds check and one append a run of doubles instead of one a number. The encoding is the reader's and writer's.
double loadF64(const std::uint8_t* at) {
  // The lowest byte comes first whatever the machine's own byte order. For example 1.0 has the
  // bits 0x3FF0000000000000 and is stored as six zero bytes, then F0, then 3F.
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= std::uint64_t{at[i]} << (8 * i);
  return std::bit_cast<double>(bits);
}

void storeF64(std::uint8_t* at, double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Appends `count` doubles, the i-th being `valueAt(i)`.
template <typename ValueAt>
void writeDoubles(ByteWriter& out, std::size_t count, ValueAt valueAt) {
  // The buffer stays at 4096 bytes of stack however long the list is. A count of 1300 goes out as
  // runs of 512, 512 and 276, and a count of 0 appends nothing.
  constexpr std::size_t kChunk = 512;
  std::uint8_t chunk[kChunk * kRealBytes];
  for (std::size_t done = 0; done < count;) {
    std::size_t n = std::min(kChunk, count - done);
    for (std::size_t i = 0; i < n; ++i) storeF64(chunk + i * kRealBytes, valueAt(done + i));
    out.bytes(ByteSpan(chunk, n * kRealBytes));
    done += n;
  }
}

// Reads `count` doubles into `values`; the caller has bounded `count` by the bytes left.
void readDoubles(ByteReader& in, std::vector<double>& values, std::size_t count) {
  // The product cannot overflow, because the callers compare the count with the remaining bytes
  // divided by 8 first. That check also keeps a forged count from growing the vector far beyond
  // the archive's own size.
  ByteSpan raw = in.bytes(count * kRealBytes);
  values.resize(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = loadF64(raw.data() + i * kRealBytes);
}

// Accepts only 0 and 1, so a reader that has lost its place in the record tends to fail here with
// a message naming the field, instead of taking a stray byte as true.
bool flag(ByteReader& in, const char* invalid) {
  std::uint8_t value = in.u8();
  require(value <= 1, invalid);
  return value == 1;
}

MarkId identity(ByteReader& in) { return MarkId{in.array<16>()}; }

Point point(ByteReader& in) {
  double x = in.f64();
  return {x, in.f64()};
}

// Copies by length rather than up to a terminator, so zero bytes inside the text survive. The
// encoding of the text is not checked here.
std::string text(ByteSpan bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Takes 88 bytes in the order writePencil puts them: two 4-byte integers, four doubles and three
// points. A change to one of the two functions needs the same change in the other.
PencilStrokeData pencilData(ByteReader& in) {
  PencilStrokeData data;
  PencilTextureSettings& texture = data.appearance.texture;
  texture.version = in.u32();
  texture.seed = in.u32();
  texture.scale = in.f64();
  texture.baseOpacity = in.f64();
  texture.grainOpacity = in.f64();
  data.appearance.edgeSoftness = in.f64();
  data.frame.origin = point(in);
  data.frame.xAxis = point(in);
  data.frame.yAxis = point(in);
  return data;
}

PaperColor color(ByteReader& in) {
  PaperColor c;
  c.red = in.f64();
  c.green = in.f64();
  c.blue = in.f64();
  return c;
}

// Takes 89 bytes, the kind and eleven doubles. Width and height stand between the paper's kind and
// its other fields, so the order follows writeSticky and not the grouping of the structures.
StickyNoteData stickyData(ByteReader& in) {
  StickyNoteData data;
  data.paper.kind = in.u8();
  data.width = in.f64();
  data.height = in.f64();
  data.paper.spacing = in.f64();
  data.paper.margin = in.f64();
  data.paper.lineWidth = in.f64();
  data.paper.background = color(in);
  data.paper.line = color(in);
  return data;
}

// The keys themselves are not in the archive: each has one flag byte, in the order of
// legacyMetadataKeys, followed by a length and value when the flag is set. Reordering or extending
// that list therefore changes the layout.
void readLegacyMetadata(ByteReader& in, Mark& mark, RecordBudget& budget) {
  for (std::string_view key : legacyMetadataKeys) {
    if (!flag(in, "Invalid legacy metadata flag")) continue;
    std::uint32_t length = in.u32();
    // The charge runs over all records of the archive and counts the key and a fixed amount for
    // each entry as well as the value, so many tiny values are bounded too. The check comes before
    // the value is copied.
    require(length <= kMaxLegacyMetadataValueBytes &&
                budget.legacyCharge + length + key.size() + kLegacyEntryCharge <= kMaxSessionLegacyCharge,
            "Legacy metadata budget exceeded");
    mark.legacyMetadata.emplace(key, text(in.bytes(length)));
    budget.legacyCharge += length + key.size() + kLegacyEntryCharge;
  }
}

PenStrokeData penData(ByteReader& in, std::size_t pointCount) {
  PenStrokeData pen;
  pen.version = in.u32();
  pen.style.kind = in.u8();
  pen.style.taper = in.u8();
  pen.style.simulatePressure = flag(in, "Invalid pen simulation flag");
  pen.style.sensitivity = in.f64();
  pen.style.tipSharpness = in.f64();
  std::uint32_t count = in.u32();
  // The count is stored although the points already fix it, and it must agree: a stroke of 3
  // points needs exactly 3 pressures and at least 24 bytes left. Dividing the remaining bytes
  // avoids a product that could overflow.
  require(count == pointCount && count <= in.remaining() / kRealBytes, "Invalid pen pressure count");
  readDoubles(in, pen.pressures, count);
  return pen;
}

// Tool, page and smoothing, with the checks of the record's header.
void readHeader(ByteReader& in, const RecordContext& context, Mark& mark) {
  std::uint32_t tool = in.u32();
  std::uint32_t page = in.u32();
  std::uint32_t smoothing = 0;
  // An archive without this field has smoothing 0, and no bytes may be consumed for it. Mode 2 is
  // accepted only from cubicInk on.
  if (context.version >= V::smoothing) {
    smoothing = in.u32();
    std::uint32_t highest = context.version >= V::cubicInk ? 2 : 1;
    require(smoothing <= highest, "Unsupported ink smoothing mode");
  }
  std::uint32_t since = firstVersionOf(tool);
  // A known tool is still refused when the archive is older than the tool, such as a sticky note
  // in an archive from before stickyNotes. The page is below the page count, which decodeSession
  // limits to 10000, so the signed conversion below keeps its value.
  require(since != 0 && since <= context.version && page < context.pageCount, "Invalid session drawing type or page");
  mark.tool = static_cast<Tool>(tool);
  mark.page = static_cast<std::int32_t>(page);
  mark.smoothing = static_cast<InkSmoothing>(smoothing);
}

void readPoints(ByteReader& in, const RecordContext& context, Mark& mark, RecordBudget& budget) {
  std::uint32_t count = in.u32();
  // The subtraction cannot wrap, since budget.points grows only by counts that passed this check.
  // The smoothing mode must already be set, because it decides which counts are valid. Three
  // points need 48 bytes left.
  require(count >= 1 && validInkPointCount(count, mark.smoothing) && count <= kMaxSessionPoints - budget.points &&
              count <= in.remaining() / kPointBytes,
          "Invalid session point count");
  budget.points += count;
  ByteSpan raw = in.bytes(std::size_t{count} * kPointBytes);
  std::vector<Point>& points = mark.points.edit();
  points.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    points[i] = {loadF64(raw.data() + i * kPointBytes), loadF64(raw.data() + i * kPointBytes + kRealBytes)};
  // Before offPageControls each coordinate had to lie on the page, with the edges 0 and 1
  // included. A control at x = 1.2 is thus accepted only from that version on.
  if (context.version < V::offPageControls) {
    for (const Point& p : mark.points)
      require(!(p.x < 0 || p.x > 1 || p.y < 0 || p.y > 1), "Off-page controls require session v10");
  }
}

void readImage(ByteReader& in, const RecordContext& context, Mark& mark) {
  std::uint32_t reference = in.u32();
  // References count from 1 because 0 means no image. With two assets 0, 1 and 2 are valid, and 2
  // selects assets[1]. Marks with the same reference share one asset.
  require(reference <= context.assets.size(), "Invalid image asset reference");
  if (reference != 0) mark.image = context.assets[reference - 1];
  mark.imageCrop.left = in.f64();
  mark.imageCrop.top = in.f64();
  mark.imageCrop.right = in.f64();
  mark.imageCrop.bottom = in.f64();
  mark.locked = flag(in, "Invalid image lock flag");
}

void readRichText(ByteReader& in, Mark& mark, RecordBudget& budget) {
  mark.textMode = in.i32();
  std::uint32_t length = in.u32();
  require(length <= kMaxRichTextPayloadBytes && length <= in.remaining(), "Invalid rich text payload length");
  // Length 0 is how the writer records that there is no rich text. The text mode stands before the
  // length and is kept in either case.
  if (length == 0) return;
  auto rich = std::make_shared<const text::RichText>(text::decodeRichText(in.bytes(length)));
  // The charge depends on the decoded text and not on its encoded length, so it can only be
  // checked after decoding. The length limit above bounds the work done until then.
  std::uint64_t charge = text::richTextPersistenceCharge(*rich);
  require(charge <= kMaxSessionRichTextCharge - budget.richTextCharge, "Session rich text budget exceeded");
  budget.richTextCharge += charge;
  mark.richText = std::move(rich);
}

// Keeps the low eight bits, so only values from 0 to 255 come back unchanged from the reader.
std::uint8_t byte(std::int32_t value) { return static_cast<std::uint8_t>(value); }

void writePoint(ByteWriter& out, Point p) {
  out.f64(p.x);
  out.f64(p.y);
}

void writeColor(ByteWriter& out, const PaperColor& c) {
  out.f64(c.red);
  out.f64(c.green);
  out.f64(c.blue);
}

void writePencil(ByteWriter& out, const PencilStrokeData& data) {
  const PencilTextureSettings& texture = data.appearance.texture;
  out.u32(texture.version);
  out.u32(texture.seed);
  out.f64(texture.scale);
  out.f64(texture.baseOpacity);
  out.f64(texture.grainOpacity);
  out.f64(data.appearance.edgeSoftness);
  writePoint(out, data.frame.origin);
  writePoint(out, data.frame.xAxis);
  writePoint(out, data.frame.yAxis);
}

void writeSticky(ByteWriter& out, const StickyNoteData& data) {
  out.u8(data.paper.kind);
  out.f64(data.width);
  out.f64(data.height);
  out.f64(data.paper.spacing);
  out.f64(data.paper.margin);
  out.f64(data.paper.lineWidth);
  writeColor(out, data.paper.background);
  writeColor(out, data.paper.line);
}

// The pressures must number as many as the mark's points, or penData refuses the record when it is
// read back.
void writePen(ByteWriter& out, const PenStrokeData& pen) {
  out.u32(pen.version);
  out.u8(byte(pen.style.kind));
  out.u8(byte(pen.style.taper));
  out.u8(pen.style.simulatePressure ? 1 : 0);
  out.f64(pen.style.sensitivity);
  out.f64(pen.style.tipSharpness);
  out.u32(static_cast<std::uint32_t>(pen.pressures.size()));
  writeDoubles(out, pen.pressures.size(), [&](std::size_t i) { return pen.pressures[i]; });
}

}  // namespace

// The order of the steps is the byte layout. A field the version lacks consumes nothing and keeps
// its default, and the budget carries over from one record to the next. Position is the mark's
// place in the archive and matters only when an identity has to be derived.
Mark readDrawingRecord(ByteReader& in, const RecordContext& context, std::size_t position, RecordBudget& budget) {
  const std::uint32_t v = context.version;
  Mark mark;
  readHeader(in, context, mark);
  mark.style = StrokeStyle{};
  mark.style.red = in.f64();
  mark.style.green = in.f64();
  mark.style.blue = in.f64();
  mark.style.width = in.f64();
  // Archives from before opacityAndLines hold no opacity, and their strokes are opaque.
  mark.style.opacity = 1.0;
  // readHeader lets cubic smoothing through from cubicInk on without regard to the tool, so the
  // later start for closed shapes has to be enforced here.
  require(v >= V::cubicShapes || !isClosedShape(mark.tool) || mark.smoothing != InkSmoothing::cubic,
          "Shape outline requires session v9");
  if (v >= V::opacityAndLines) mark.style.opacity = in.f64();
  if (v >= V::note) mark.text = text(in.bytes(in.count(kMaxNoteTextBytes, "Note text exceeds limit")));
  // The points must be in place before the width factors and pen pressures, whose counts are
  // checked against them.
  readPoints(in, context, mark, budget);

  if (v >= V::markIds) {
    mark.id = identity(in);
    // A zero identity stands for a missing one, so an archive that stores identities may not
    // contain it.
    require(!mark.id.isZero(), "Missing drawing identity");
  } else {
    // The identity comes from the archive's digest and the mark's position, so decoding the same
    // bytes again gives the mark the same identity.
    mark.id = migratedIdentity(context.digest, position);
  }
  if (v >= V::groups) mark.groupId = identity(in);
  if (v >= V::tape) mark.tapeRevealed = flag(in, "Invalid Tape reveal flag");
  if (v >= V::tapePattern) mark.tapePattern = static_cast<TapePattern>(in.u8());
  if (v >= V::strokePattern) {
    mark.style.pattern = in.u8();
    mark.style.dashPhase = in.f64();
  }
  if (v >= V::widthFactors) {
    std::uint32_t count = in.u32();
    // A profile is either absent, with count 0, or has one factor for each point.
    require((count == 0 || count == mark.points.size()) && count <= in.remaining() / kRealBytes,
            "Invalid session width profile count");
    readDoubles(in, mark.widthFactors, count);
  }
  // The version test must stay on the left: flag consumes a byte, and in an older archive that
  // byte would belong to the next field or record. The other optional blocks rely on the same
  // order.
  if (v >= V::pencil && flag(in, "Invalid Pencil material flag")) mark.pencil = pencilData(in);
  if (v >= V::images) readImage(in, context, mark);
  if (v >= V::richText) readRichText(in, mark, budget);
  if (v >= V::fill && flag(in, "Invalid shape fill flag")) {
    ShapeFill fill;
    fill.red = in.f64();
    fill.green = in.f64();
    fill.blue = in.f64();
    mark.fill = fill;
  }
  if (v >= V::stickyNotes) {
    if (flag(in, "Invalid sticky paper flag")) mark.sticky = stickyData(in);
    // The parent is read whether or not the mark has sticky paper of its own; the flag covers the
    // paper alone.
    mark.stickyParent = identity(in);
  }
  if (v >= V::legacyMetadata) readLegacyMetadata(in, mark, budget);
  if (v >= V::strokeCap) mark.style.cap = in.u8();
  if (v >= V::strokeJoin) mark.style.join = in.u8();
  if (v >= V::sourceAnchor && flag(in, "Invalid source anchor flag")) {
    PdfTextAnchor anchor;
    anchor.first = in.u32();
    anchor.count = in.u32();
    anchor.pageTextDigest = text(in.bytes(kDigestBytes));
    validatePdfTextAnchor(anchor);
    mark.sourceAnchor = std::move(anchor);
  }
  if (v >= V::pen && flag(in, "Invalid pen material flag")) mark.pen = penData(in, mark.points.size());
  return mark;
}

// The caller picks the version with chooseVersion, since a field newer than the version is left
// out without an error. The fields up to the tape pattern have no version test, so the version
// must be at least lowestWritten. The identity is a parameter because a mark may still have a zero
// one.
void writeDrawingRecord(ByteWriter& out, const Mark& mark, MarkId id, std::uint32_t version,
                        std::uint32_t imageReference) {
  const StrokeStyle& style = mark.style;
  out.u32(static_cast<std::uint32_t>(mark.tool));
  out.u32(static_cast<std::uint32_t>(mark.page));
  out.u32(static_cast<std::uint32_t>(mark.smoothing));
  out.f64(style.red);
  out.f64(style.green);
  out.f64(style.blue);
  out.f64(style.width);
  out.f64(style.opacity);
  out.string(mark.text);
  out.u32(static_cast<std::uint32_t>(mark.points.size()));
  // Interleaves the coordinates as readPoints expects them. Index 5, for instance, is the y of
  // point 2, because 5 / 2 is 2 and 5 is odd.
  writeDoubles(out, 2 * mark.points.size(), [&](std::size_t i) {
    const Point& p = mark.points[i / 2];
    return i % 2 == 0 ? p.x : p.y;
  });
  out.bytes(id.bytes);
  out.bytes(mark.groupId.bytes);
  out.u8(mark.tapeRevealed ? 1 : 0);
  out.u8(static_cast<std::uint8_t>(mark.tapePattern));
  if (version >= V::strokePattern) {
    out.u8(byte(style.pattern));
    out.f64(style.dashPhase);
  }
  if (version >= V::widthFactors) {
    out.u32(static_cast<std::uint32_t>(mark.widthFactors.size()));
    writeDoubles(out, mark.widthFactors.size(), [&](std::size_t i) { return mark.widthFactors[i]; });
  }
  if (version >= V::pencil) {
    out.u8(mark.pencil ? 1 : 0);
    if (mark.pencil) writePencil(out, *mark.pencil);
  }
  if (version >= V::images) {
    out.u32(imageReference);
    out.f64(mark.imageCrop.left);
    out.f64(mark.imageCrop.top);
    out.f64(mark.imageCrop.right);
    out.f64(mark.imageCrop.bottom);
    out.u8(mark.locked ? 1 : 0);
  }
  if (version >= V::richText) {
    out.i32(mark.textMode);
    if (mark.richText) {
      Bytes archive = text::encodeRichText(*mark.richText);
      out.u32(static_cast<std::uint32_t>(archive.size()));
      out.bytes(archive);
    } else {
      out.u32(0);
    }
  }
  if (version >= V::fill) {
    out.u8(mark.fill ? 1 : 0);
    if (mark.fill) {
      out.f64(mark.fill->red);
      out.f64(mark.fill->green);
      out.f64(mark.fill->blue);
    }
  }
  if (version >= V::stickyNotes) {
    out.u8(mark.sticky ? 1 : 0);
    if (mark.sticky) writeSticky(out, *mark.sticky);
    out.bytes(mark.stickyParent.bytes);
  }
  if (version >= V::legacyMetadata) {
    // Writes a flag for each listed key even when the mark has no metadata, in the order
    // readLegacyMetadata walks. An entry under an unlisted key is not written.
    for (std::string_view key : legacyMetadataKeys) {
      auto entry = mark.legacyMetadata.find(std::string(key));
      out.u8(entry != mark.legacyMetadata.end() ? 1 : 0);
      if (entry != mark.legacyMetadata.end()) out.string(entry->second);
    }
  }
  if (version >= V::strokeCap) out.u8(byte(style.cap));
  if (version >= V::strokeJoin) out.u8(byte(style.join));
  if (version >= V::sourceAnchor) {
    out.u8(mark.sourceAnchor ? 1 : 0);
    if (mark.sourceAnchor) {
      out.u32(mark.sourceAnchor->first);
      out.u32(mark.sourceAnchor->count);
      out.bytes(mark.sourceAnchor->pageTextDigest);
    }
  }
  // A new field goes after this block under its own version test, with a matching read at the end
  // of readDrawingRecord; placed earlier it would shift the fields of existing archives.
  if (version >= V::pen) {
    out.u8(mark.pen ? 1 : 0);
    if (mark.pen) writePen(out, *mark.pen);
  }
}

}  // namespace tolvo_pdf::drawing::detail
