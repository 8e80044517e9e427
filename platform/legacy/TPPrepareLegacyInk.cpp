/*
 * Builds an encoded annotation archive from the bytes of a PDF and a list of loosely typed record
 * dictionaries. `readLegacySource` measures the pages, and their number then bounds the page index
 * of each record. `readRecord` checks one dictionary and converts it to a `LegacyInk`, drawing on
 * a `Budgets` shared by the whole list. The order of the checks decides which message a bad input
 * gets, so moving one changes what the caller sees.
 */
#include "platform/legacy/TPPrepareLegacyInk.h"

#include <algorithm>

#include "core/base/Error.h"
#include "core/pdf/Document.h"
#include "core/pdf/StatedPages.h"
#include "platform/legacy/LegacyAnnotations.h"
#include "platform/legacy/LegacyExtras.h"
#include "platform/legacy/LegacyFields.h"
#include "platform/legacy/LegacyImage.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {
namespace {

using drawing::LegacyInk;
using drawing::Tool;

constexpr std::size_t kIdentityBytes = 16;
constexpr double kMinLegacyWidth = 0.25;
constexpr double kMaxLegacyWidth = 40;
constexpr double kMinLegacyAlpha = 0.05;

/// A legacy kind, the tool it becomes, and whether it may carry a fill.
struct LegacyKind {
  const char* name;
  Tool tool;
  bool fillable;
};
// The first entry doubles as the default for a record without a kind, so it must stay first. Some
// names share a tool, such as "image" and "multiplyImage", and the tool alone no longer tells them
// apart.
constexpr LegacyKind kKinds[] = {
    {"ink", Tool::pen, false},
    {"line", Tool::line, false},
    {"highlight", Tool::textHighlight, false},
    {"rectangle", Tool::rectangle, true},
    {"ellipse", Tool::ellipse, true},
    {"marker", Tool::marker, false},
    {"richText", Tool::textBox, false},
    {"comment", Tool::textBox, false},
    {"image", Tool::image, false},
    {"multiplyImage", Tool::image, false},
    {"textAppearance", Tool::image, false},
    {"polygon", Tool::polygon, false},
    {"arrow", Tool::arrow, false},
};

// Names must match exactly. A value that is present but not a string is refused like an unknown
// name, not treated as absent. The reference points into the constant table, so it stays valid.
const LegacyKind& kindOf(const FlutterValue& value) {
  if (value.isAbsent()) return kKinds[0];
  if (value.isString()) {
    for (const LegacyKind& kind : kKinds)
      if (value.string() == kind.name) return kind;
  }
  fail("Unsupported legacy stroke type");
}

bool identityBytes(const FlutterValue& value) { return value.isTypedData() && value.data().size() == kIdentityBytes; }

// Call only after `identityBytes` has accepted the value: the copy takes 16 bytes without looking
// at the size.
drawing::MarkId identityOf(const FlutterValue& value) {
  drawing::MarkId id;
  std::copy_n(value.data().begin(), kIdentityBytes, id.bytes.begin());
  return id;
}

/// The running totals of one preparation.
struct Budgets {
  std::uint64_t points = 0;
  std::uint64_t metadata = 0;
  // This budget raises its own totals in `admit`, whereas `readRecord` adds to the two above
  // itself.
  TPLegacyImageBudget images;
};

// The rest of `readRecord` relies on these checks when it indexes three colour components, copies
// the id and reads the point list.
void checkCoreFields(const FlutterValue& record, std::size_t pageCount) {
  const FlutterValue& points = record["points"];
  const FlutterValue& color = record["color"];
  // The subtraction is done in floating point, so zero pages give an upper bound of -1 and not a
  // huge unsigned number. Three pages allow 0 to 2.
  bool valid = TPInteger(record["page"], 0, double(pageCount) - 1) &&
               TPNumber(record["width"], kMinLegacyWidth, kMaxLegacyWidth) &&
               TPNumber(record["alpha"], kMinLegacyAlpha, 1) && points.isList() && !points.list().empty() &&
               points.list().size() <= kMaxLegacyPointsPerRecord && color.isList() && color.list().size() == 3 &&
               identityBytes(record["id"]);
  require(valid, "Invalid legacy ink data");
}

std::vector<Point> pointsOf(const FlutterValue& points) {
  std::vector<Point> result;
  result.reserve(points.list().size());
  for (const FlutterValue& point : points.list()) {
    bool valid = point.isList() && point.list().size() == 2 &&
                 TPNumber(point.list()[0], -kMaxLegacyCoordinate, kMaxLegacyCoordinate) &&
                 TPNumber(point.list()[1], -kMaxLegacyCoordinate, kMaxLegacyCoordinate);
    require(valid, "Invalid legacy coordinate");
    result.push_back({point.list()[0].doubleValue(), point.list()[1].doubleValue()});
  }
  return result;
}

LegacyInk readRecord(const FlutterValue& record, std::size_t pageCount, Budgets& budgets) {
  require(record.isMap(), "Invalid legacy record");
  checkCoreFields(record, pageCount);
  std::size_t pointCount = record["points"].list().size();
  // Charged from the list's length before any point is converted. With 195000 points used, a
  // record of 5000 still fits and one of 5001 does not.
  require(pointCount <= kMaxLegacyPreparedPoints - budgets.points, "Legacy ink budget exceeded");
  budgets.points += pointCount;
  for (const FlutterValue& component : record["color"].list())
    require(TPNumber(component, 0, 1), "Invalid legacy color");
  const LegacyKind& kind = kindOf(record["kind"]);

  LegacyInk ink;
  // The value has already passed as an integer within the page range, so the conversion loses
  // nothing.
  ink.page = std::int32_t(record["page"].doubleValue());
  ink.tool = kind.tool;
  const FlutterValue::List& color = record["color"].list();
  // The values are positional: red, green, blue, width and opacity, then zeros for the remaining
  // members.
  ink.style = StrokeStyle{color[0].doubleValue(),
                          color[1].doubleValue(),
                          color[2].doubleValue(),
                          record["width"].doubleValue(),
                          record["alpha"].doubleValue(),
                          0,
                          0,
                          0,
                          0};
  const FlutterValue& fill = record["fillColor"];
  if (!fill.isAbsent()) {
    // A fill on a kind that takes none is not even parsed; it ends in the same refusal as a
    // malformed colour.
    std::optional<text::Color> shade = kind.fillable ? legacy::fractionColor(fill) : std::nullopt;
    require(shade.has_value(), "Invalid legacy shape fill");
    ink.fill = ShapeFill{shade->red, shade->green, shade->blue};
  }
  ink.id = identityOf(record["id"]);

  const FlutterValue& metadata = record["legacyMetadata"];
  if (!metadata.isAbsent()) ink.legacyMetadata = readLegacyMetadata(metadata);
  // Computed even without metadata, for the default value, and added to the total only once the
  // whole record is accepted.
  std::uint64_t charge = drawing::legacyMetadataStorageCharge(ink.legacyMetadata);
  require(charge <= kMaxLegacyPreparedMetadata - budgets.metadata, "Legacy metadata budget exceeded");

  const FlutterValue& group = record["groupId"];
  if (!group.isAbsent()) {
    require(identityBytes(group), "Invalid legacy group identity");
    ink.groupId = identityOf(group);
    // A zero id means "no group" in `LegacyInk`, so accepting one here would silently ungroup the
    // record.
    require(!ink.groupId.isZero(), "Empty legacy group identity");
  }
  ink.points = pointsOf(record["points"]);
  TPParseLegacyExtras(record, ink);
  // Must follow the extras: no earlier step sets `ink.image`, and without an image `admit` charges
  // nothing.
  budgets.images.admit(ink);
  budgets.metadata += charge;
  return ink;
}

}  // namespace

LegacySource readLegacySource(ByteSpan pdf) {
  require(!pdf.empty() && pdf.size() <= kMaxLegacyPdfBytes, "Cannot read legacy PDF geometry");
  // Optional so that the document can be built inside the `try` and still be used after it.
  std::optional<Document> document;
  StatedPages stated;
  try {
    document.emplace(Bytes(pdf.begin(), pdf.end()), "");
    stated = statedPages(pdf);
  } catch (const Error&) {
    // An `Error` from either reader becomes this one message; other exceptions pass through
    // unchanged.
    fail("Unsupported legacy PDF");
  }
  int pages = document->pageCount();
  // The two page counts must agree, because the loop below indexes `rotations` by the document's
  // page number. `std::max` keeps a negative count from becoming a huge unsigned one.
  require(!stated.encrypted && stated.rotations.size() == std::size_t(std::max(pages, 0)), "Unsupported legacy PDF");
  require(pages >= 1 && pages <= kMaxLegacyPdfPages, "Invalid legacy page count");

  LegacySource source;
  source.digest = TPHash(pdf);
  source.geometries.reserve(std::size_t(pages));
  source.pageSizes.reserve(std::size_t(pages));
  for (int page = 0; page < pages; ++page) {
    Rect box = document->pageBoundingBox(page);
    // The order is minX, minY, maxX, maxY, so bottom comes before top, as y points upward in PDF
    // user space.
    source.geometries.push_back({box.left, box.bottom, box.right, box.top, stated.rotations[std::size_t(page)]});
    source.pageSizes.push_back(document->pageSize(page));
  }
  return source;
}

std::vector<LegacyInk> readLegacyRecords(const FlutterValue& records, std::size_t pageCount) {
  require(records.isList(), "Invalid legacy record");
  std::vector<LegacyInk> result;
  result.reserve(records.list().size());
  // One set of totals for the whole list: the limits hold for all records together, not for each.
  Budgets budgets;
  for (const FlutterValue& record : records.list()) result.push_back(readRecord(record, pageCount, budgets));
  return result;
}

Bytes TPPrepareLegacyInk(ByteSpan pdf, const FlutterValue& records) {
  LegacySource source = readLegacySource(pdf);
  // The page limit is the number of geometries just read, so an accepted page number also indexes
  // `geometries` and `pageSizes`.
  std::vector<LegacyInk> prepared = readLegacyRecords(records, source.geometries.size());
  // The trial encoding of the preparation is the archive itself: encoding is pure, so a second pass would only
  // repeat it byte for byte.
  Bytes archive =
      drawing::prepareEncodedLegacyAnnotations(prepared, source.geometries, source.digest, source.pageSizes).encoded;
  require(archive.size() <= kMaxLegacyArchiveBytes, "Legacy archive budget exceeded");
  return archive;
}

}  // namespace tolvo_pdf::macos
