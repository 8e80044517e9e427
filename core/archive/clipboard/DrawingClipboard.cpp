/*
 * Turns marks of one page into a self-contained byte block, reads such a block back, and fits the
 * result onto a destination page. Encoding wraps a one-page session archive in a small header;
 * decoding reads the page size from that header first, since the archive can only be decoded
 * against it. Placement then measures the selection in source points, picks one uniform scale, and
 * maps points and pencil frames into the destination's normalised units with the same transform.
 */
#include "core/archive/clipboard/DrawingClipboard.h"

#include <algorithm>
#include <cmath>

#include "core/archive/session/SessionArchive.h"
#include "core/base/Error.h"
#include "core/drawing/IdentityRemap.h"
#include "core/drawing/PageSpace.h"
#include "core/drawing/SelectionTransform.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/PencilTexture.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {

// Never destroyed: a worker that decodes a clipboard may still run while the process's statics go.
const std::string& clipboardHash = *new std::string(kSourceIdentityLength, '0');

namespace {

constexpr std::string_view kMagic = "TLVOCLIP";
constexpr std::uint32_t kVersion = 1;
// 8 bytes of magic, 4 of version and two 8-byte doubles for the page size: 8 + 4 + 16 = 28. The
// archive starts right after them.
constexpr std::size_t kFrameBytes = 28;
constexpr std::size_t kMaxClipboardBytes = kFrameBytes + kMaxSessionArchiveBytes;
constexpr int kMaxPastePage = 9999;

bool validSide(double side) { return side > 0 && side <= kMaxSessionPageSide; }  // NaN and infinity fail
bool validPage(PageSize size) { return validSide(size.width) && validSide(size.height); }
bool unit(double v) { return v >= 0 && v <= 1; }

// Where the placed selection starts on one axis, in destination points: centred on `center`, then pushed back
// inside the page.
double placedOrigin(double center, double destination, double placedSize) {
  // With center 0.9, destination 600 and placedSize 200, the origin is 540 - 100 = 440, and the
  // limit 600 - 200 = 400 pulls it back to 400. The inner max keeps that limit from going below 0
  // when the placed size exceeds the page by a rounding error.
  double origin = center * destination - placedSize / 2;
  if (origin < 0) return 0;
  return std::min(origin, std::max(destination - placedSize, 0.0));
}

}  // namespace

std::vector<std::uint8_t> encodeDrawingClipboard(std::span<const Mark> marks, PageSize pageSize) {
  require(!marks.empty() && marks.size() <= kMaxClipboardDrawings && validPage(pageSize), "No valid drawings to copy");
  Session session;
  session.source = clipboardHash;
  session.pageSizes = {pageSize};
  session.marks.assign(marks.begin(), marks.end());
  for (Mark& mark : session.marks) {
    // Compares with the caller's span, not with the copy, whose first mark has already been moved
    // to page 0 by the second round.
    require(mark.page == marks.front().page, "Copy one page at a time");
    mark.page = 0;
  }
  Bytes archive = encodeSession(session);
  ByteWriter out(kFrameBytes + archive.size());
  out.bytes(kMagic);
  out.u32(kVersion);
  out.f64(pageSize.width);
  out.f64(pageSize.height);
  out.bytes(archive);
  return out.take();
}

DrawingClipboard decodeDrawingClipboard(std::span<const std::uint8_t> bytes) {
  const char* unsupported = "Unsupported drawing clipboard";
  // The lower bound also makes the subspan at kFrameBytes below valid.
  require(bytes.size() >= kFrameBytes && bytes.size() <= kMaxClipboardBytes, unsupported);
  ByteReader in(bytes, unsupported);
  in.expect(kMagic, unsupported);
  require(in.u32() == kVersion, unsupported);
  DrawingClipboard clipboard;
  clipboard.pageSize.width = in.f64();
  clipboard.pageSize.height = in.f64();
  require(validPage(clipboard.pageSize), "Invalid clipboard page geometry");
  Session session =
      decodeSession(bytes.subspan(kFrameBytes), clipboardHash, {clipboard.pageSize}, SourceGeometryPrecision::exact);
  require(!session.marks.empty(), "Clipboard contains no drawings");
  clipboard.marks = std::move(session.marks);
  return clipboard;
}

std::vector<Mark> placeDrawingClipboard(const DrawingClipboard& clipboard, int page, PageSize pageSize, Point center) {
  require(validPage(clipboard.pageSize) && page >= 0 && page <= kMaxPastePage && validPage(pageSize) &&
              unit(center.x) && unit(center.y),
          "Invalid paste destination");
  std::vector<Mark> result = Store::rebuilt(clipboard.marks, 1, DrawingAdmission::standard);

  const TextBox bounds = selectionBounds(result);
  const PageSize source = clipboard.pageSize;
  const double width = (bounds.right - bounds.left) * source.width;
  const double height = (bounds.bottom - bounds.top) * source.height;
  // A selection without extent on one axis, such as a level line, sets no limit there and avoids a
  // division by zero.
  const double fx = width > 0 ? pageSize.width / width : 1;
  const double fy = height > 0 ? pageSize.height / height : 1;
  // One factor for both axes keeps the proportions. A selection of 800 by 300 points on a page of
  // 400 by 600 gives fx 0.5 and fy 2, so it is placed at 400 by 150; the 1.0 prevents enlargement.
  const double scale = std::min({1.0, fx, fy});

  remapDrawingIdentities(result, DrawingAdmission::standard);
  bool holdsStickyNote = std::any_of(result.begin(), result.end(), [](const Mark& m) { return m.sticky.has_value(); });
  if (!holdsStickyNote)
    for (Mark& mark : result) mark.id = MarkId{};

  const Point origin{placedOrigin(center.x, pageSize.width, scale * width),
                     placedOrigin(center.y, pageSize.height, scale * height)};
  // Factors from source-normalised to destination-normalised lengths: at scale 1, going from a
  // page 600 wide to one 1200 wide, kx is 0.5.
  const double kx = scale * source.width / pageSize.width;
  const double ky = scale * source.height / pageSize.height;
  const Point normalisedOrigin{origin.x / pageSize.width, origin.y / pageSize.height};
  for (Mark& mark : result) {
    mark.page = page;
    mark.sourceAnchor.reset();
    if (mark.pencil) {
      // The same map as for the points below, written as offset and axes: origin + (x - left) * kx
      // equals (origin - left * kx) + x * kx. The two must stay in step, or the texture would
      // shift against its stroke.
      mark.pencil->frame = transformedPencilTextureFrame(
          mark.pencil->frame, {normalisedOrigin.x - bounds.left * kx, normalisedOrigin.y - bounds.top * ky}, {kx, 0},
          {0, ky});
    }
    bool cubic = mark.smoothing == InkSmoothing::cubic;
    for (Point& p : mark.points.edit()) {
      p.x = (origin.x + (p.x - bounds.left) * source.width * scale) / pageSize.width;
      p.y = (origin.y + (p.y - bounds.top) * source.height * scale) / pageSize.height;
      // Rounding can push a point at the page edge just outside 0 to 1, so points are clamped;
      // those of cubic ink stay as computed. Bounds are taken afterwards and so match the stored
      // points.
      if (!cubic) p = {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)};
    }
    mark.bounds = cubic ? normalizedInkBounds(mark.points, InkSmoothing::cubic) : pointsBox(mark.points);
  }
  return result;
}

}  // namespace tolvo_pdf::drawing
