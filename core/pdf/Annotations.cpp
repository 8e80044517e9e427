/*
 * Writes rectangle, highlight, ink and note annotations into a page through PDFium, along with the
 * number formatting their appearance streams need. An adder checks its arguments before it takes
 * the engine lock, then opens the page, flushes it, creates an Annotation, fills it in and commits
 * it as the last step. If a require throws before that, the Annotation's destructor takes the
 * half-made entry off the page again. This relies on declaration order: lock, page, annotation, so
 * that the annotation is destroyed while the page is open and the lock is held.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/drawing/geometry/NoteIcon.h"
#include "core/pdf/AnnotationWriting.h"
#include "core/pdf/DocumentImpl.h"
#include "core/pdf/PageGeometry.h"
#include "core/pdf/Runtime.h"

namespace tolvo_pdf {
namespace pdfium {
namespace {

constexpr double kMaxStrokeWidth = 1000;
constexpr std::size_t kMaxInkPoints = 1'000'000;
constexpr std::size_t kMaxHighlightBoxes = 4096;
constexpr int kAnnotationColor = 0;   // FPDFANNOT_COLORTYPE_Color
constexpr int kNormalAppearance = 0;  // FPDF_ANNOT_APPEARANCEMODE_NORMAL
constexpr int kAppearanceDecimals = 5;
constexpr std::size_t kNumberChars = 320;

bool usable(double value) { return std::isfinite(value) && std::fabs(value) <= kMaxPageCoordinate; }

}  // namespace

namespace {

/// `value` in fixed notation with five decimals, exactly as `std::to_chars` writes it, for the values whose
/// rounding a product with 100,000 decides: the scaled value is far enough from a halfway point that the product's
/// rounding error cannot move it across one. False for every other value (and writes nothing).
constexpr std::size_t kQuickChars = 24;  // a sign, seven digits, the point and five decimals, with room to spare

// Zero counts as one digit, which gives 0.5 its leading zero.
std::size_t digitCount(std::uint64_t value) {
  std::size_t count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

// Returns the length written, or 0 if the caller must use std::to_chars instead. `out` needs room
// for kQuickChars: rounding up can reach eight digits before the point, as 9999999.999999 becomes
// 10000000.00000. For -0.5 the scaled value is 50000, split into whole 0 and decimals 50000, and
// the 8 characters are "-0.50000".
std::size_t quickFixed(char* out, double value) {
  constexpr double kScale = 100000;
  constexpr double kLimit = 1e12;  // |value| × 100,000 stays well inside the exact integers of a double
  double magnitude = std::fabs(value);
  if (!(magnitude < kLimit / kScale)) return 0;  // also NaN
  double scaled = magnitude * kScale;
  auto below = static_cast<std::uint64_t>(scaled);
  double fraction = scaled - static_cast<double>(below);
  // The product is within half an ulp of the exact scaled value; keep well clear of the halfway point.
  if (std::fabs(fraction - 0.5) <= scaled * 0x1p-50 + 0x1p-60) return 0;
  // With halfway cases gone, a plain comparison rounds to nearest: 0.123456 scales to 12345.6 and
  // becomes 12346 units, written 0.12346.
  std::uint64_t units = fraction > 0.5 ? below + 1 : below;
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445464748495051525354"
      "55565758596061626364656667686970717273747576777879808182838485868788899091929394959697989900";
  auto decimals = static_cast<unsigned>(units % 100000);
  std::uint64_t whole = units / 100000;
  // The exact length has to be known first, because the digits are filled in from the end and must
  // finish at `out`. The sign comes from signbit rather than value < 0, so that -0.0 and tiny
  // negatives keep the minus that std::to_chars writes.
  std::size_t length = (std::signbit(value) ? 1 : 0) + digitCount(whole) + 1 + kAppearanceDecimals;
  char* at = out + length;
  // Five decimals are two table pairs and one single digit: 12346 is stored as 46, then 23, then
  // 1.
  for (int i = 0; i < 2; ++i) {
    at -= 2;
    std::memcpy(at, kPairs + 2 * (decimals % 100), 2);
    decimals /= 100;
  }
  *--at = static_cast<char>('0' + decimals);
  *--at = '.';
  while (whole >= 100) {
    at -= 2;
    std::memcpy(at, kPairs + 2 * (whole % 100), 2);
    whole /= 100;
  }
  // 0 to 99 is left here. A value below 10 takes one character, since a pair would add a leading
  // zero that `length` does not count.
  if (whole >= 10) {
    at -= 2;
    std::memcpy(at, kPairs + 2 * whole, 2);
  } else {
    *--at = static_cast<char>('0' + whole);
  }
  if (std::signbit(value)) *--at = '-';
  return length;
}

}  // namespace

// The room is made first because quickFixed writes straight into the buffer behind the content.
// size_ moves only on success, so a refused value leaves the content as it was.
Commands& Commands::operator<<(double value) {
  room(kQuickChars);
  if (std::size_t length = quickFixed(text_.get() + size_, value); length != 0) {
    size_ += length;
    return *this;
  }
  // Any double fits: 309 digits before the point at most, the sign, the point and five decimals.
  char digits[kNumberChars];
  const auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, kAppearanceDecimals);
  return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
}

Commands& Commands::operator<<(int value) {
  char digits[kNumberChars];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
}

// Doubling keeps the copying cost of many small appends low, while size_ + more covers a single
// long one: 250 characters in a buffer of 256 grow to 512 for 10 more, but to 1250 for 1000 more.
// An empty Commands has no buffer yet, hence the guarded copy.
void Commands::grow(std::size_t more) {
  std::size_t capacity = std::max({2 * capacity_, size_ + more, std::size_t{256}});
  auto text = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(text.get(), text_.get(), size_);
  text_ = std::move(text);
  capacity_ = capacity;
}

void validateRect(const Rect& r) {
  require(usable(r.left) && usable(r.bottom), "Invalid coordinate");
  require(usable(r.right) && usable(r.top), "Invalid coordinate");
  require(r.right > r.left && r.top > r.bottom, "Rectangle must have positive dimensions");
}

// PDFium appends the new annotation, so the count taken before creation is its index. If a check
// fails here the destructor does not run, and nothing has been created that would need removing.
Annotation::Annotation(const Api& api, FPDF_PAGE page, Subtype subtype)
    : api_(api), page_(page), index_(api.FPDFPage_GetAnnotCount(page)) {
  require(index_ >= 0, "Cannot count annotations");
  handle_ = api.FPDFPage_CreateAnnot(page, static_cast<int>(subtype));
  require(handle_ != nullptr, "Annotation type is not supported");
}

Annotation::~Annotation() {
  if (handle_ != nullptr) api_.FPDFPage_CloseAnnot(handle_);
  // The removal goes by index, so no other annotation may be added to or removed from this page
  // while an uncommitted Annotation is alive.
  if (!committed_) api_.FPDFPage_RemoveAnnot(page_, index_);
}

// Call it before an appearance is set, because PDFium refuses to change the colour of an
// annotation that already has one. Callers wanting another colour set it again right after this
// call.
void setup(const Api& api, Annotation& annotation, const Rect& r, double borderWidth, bool highlight) {
  FS_RECTF rect{float(r.left), float(r.top), float(r.right), float(r.bottom)};
  require(api.FPDFAnnot_SetRect(annotation.get(), &rect) != 0, "Cannot set annotation bounds");
  require(api.FPDFAnnot_SetColor(annotation.get(), kAnnotationColor, 255, highlight ? 220 : 30, 30,
                                 highlight ? 90 : 255) != 0,
          "Cannot set annotation color");
  require(api.FPDFAnnot_SetBorder(annotation.get(), 0, 0, float(borderWidth)) != 0, "Cannot set annotation border");
}

// PDFium takes the stream as a UTF-16 string, so each character is widened to one unit; this suits
// the ASCII that the adders compose. The commit comes last, so a failure in either call still
// removes the annotation.
void setAppearance(const Api& api, Annotation& annotation, std::string_view stream, int flags) {
  std::u16string wide(stream.begin(), stream.end());
  require(
      api.FPDFAnnot_SetAP(annotation.get(), kNormalAppearance, reinterpret_cast<FPDF_WIDESTRING>(wide.c_str())) != 0,
      "Cannot set annotation appearance");
  require(api.FPDFAnnot_SetFlags(annotation.get(), flags) != 0, "Cannot set annotation flags");
  annotation.commit();
}

}  // namespace pdfium

namespace {

void requireStrokeWidth(double width) {
  require(std::isfinite(width) && width > 0 && width <= pdfium::kMaxStrokeWidth, "Invalid stroke width");
}

// The corners go top-left, top-right, bottom-left, bottom-right: row by row, not around the
// outline.
pdfium::FS_QUADPOINTSF quad(const Rect& r) {
  return {float(r.left), float(r.top),    float(r.right), float(r.top),
          float(r.left), float(r.bottom), float(r.right), float(r.bottom)};
}

// Blends a channel over white and scales it to 0..255: channel 0 at opacity 0.5 gives 127.5,
// rounded to 128, and channel 1 stays 255 at any opacity.
unsigned composite(double channel, double opacity) {
  return static_cast<unsigned>(std::lround(((1 - opacity) + channel * opacity) * 255));
}

bool unit(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }

}  // namespace

void Document::addRectangle(int page, Rect rect, double width) {
  pdfium::validateRect(rect);
  requireStrokeWidth(width);
  double w = rect.right - rect.left, h = rect.top - rect.bottom;
  // Ensures that the inset path below has positive sides.
  require(w > width && h > width, "Rectangle too small for stroke width");
  pdfium::Commands stream = pdfium::commands();
  // A stroke is centred on its path, so the path is inset by half the width to keep the outer edge
  // on `rect`. For 10..110 by 20..70 and width 4 it starts at 12, 22 and measures 96 by 46. The
  // colour repeats the 255, 30, 30 of setup as fractions.
  stream << "q 1 0.11765 0.11765 RG " << width << " w " << rect.left + width / 2 << " " << rect.bottom + width / 2
         << " " << w - width << " " << h - width << " re S Q\n";

  pdfium::Locked pdf;
  pdfium::EditedPage loaded(pdf.api(), *impl_, page);
  // The flush must come before the Annotation, whose constructor takes the current list length as
  // its index.
  loaded.flush(pdf.api(), *impl_, page);
  pdfium::Annotation annotation(pdf.api(), loaded.get(), pdfium::Subtype::square);
  pdfium::setup(pdf.api(), annotation, rect, width, false);
  pdfium::setAppearance(pdf.api(), annotation, stream.view(), pdfium::kFlagPrint);
}

void Document::addHighlight(int page, Rect rect) {
  pdfium::validateRect(rect);
  pdfium::Commands stream = pdfium::commands();
  // The fill is the highlight colour of setup, 220/255 and 30/255. The stream refers to the
  // graphics state GS by name only and does not define it.
  stream << "q /GS gs 1 0.86275 0.11765 rg " << rect.left << " " << rect.bottom << " " << rect.right - rect.left << " "
         << rect.top - rect.bottom << " re f Q\n";

  pdfium::Locked pdf;
  pdfium::EditedPage loaded(pdf.api(), *impl_, page);
  loaded.flush(pdf.api(), *impl_, page);
  pdfium::Annotation annotation(pdf.api(), loaded.get(), pdfium::Subtype::highlight);
  pdfium::setup(pdf.api(), annotation, rect, 0, true);
  pdfium::FS_QUADPOINTSF points = quad(rect);
  require(pdf->FPDFAnnot_AppendAttachmentPoints(annotation.get(), &points) != 0, "Cannot set highlight QuadPoints");
  pdfium::setAppearance(pdf.api(), annotation, stream.view(), pdfium::kFlagPrint);
}

// One pass checks the points, narrows them to float for the InkList, tracks their extent and
// writes the path, all before the lock is taken.
void Document::addInk(int page, const std::vector<Point>& points, double width) {
  requireStrokeWidth(width);
  require(points.size() >= 2 && points.size() <= pdfium::kMaxInkPoints, "Ink requires 2..1000000 points");
  std::vector<pdfium::FS_POINTF> ink;
  ink.reserve(points.size());
  pdfium::Commands path = pdfium::commands();
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& p = points[i];
    require(pdfium::usable(p.x) && pdfium::usable(p.y), "Invalid coordinate");
    ink.push_back({float(p.x), float(p.y)});
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
    path << p.x << " " << p.y << (i == 0 ? " m\n" : " l\n");
  }
  pdfium::Commands stream = pdfium::commands();
  stream << "q 1 0.11765 0.11765 RG " << width << " w 1 J 1 j\n" << path.view() << "S Q\n";
  // Widening by the full width leaves space for the round caps and joins, which reach half a width
  // beyond the points. It also gives a straight horizontal stroke a height: points (10, 10) and
  // (50, 10) with width 4 give 6..54 by 6..14. The widened edges are checked again because they
  // can pass the coordinate limit when the points do not.
  Rect bounds{minX - width, minY - width, maxX + width, maxY + width};
  pdfium::validateRect(bounds);

  pdfium::Locked pdf;
  pdfium::EditedPage loaded(pdf.api(), *impl_, page);
  loaded.flush(pdf.api(), *impl_, page);
  pdfium::Annotation annotation(pdf.api(), loaded.get(), pdfium::Subtype::ink);
  pdfium::setup(pdf.api(), annotation, bounds, width, false);
  require(pdf->FPDFAnnot_AddInkStroke(annotation.get(), ink.data(), ink.size()) >= 0, "Cannot append InkList");
  pdfium::setAppearance(pdf.api(), annotation, stream.view(), pdfium::kFlagPrint);
}

void Document::addTextHighlight(int page, const std::vector<TextBox>& boxes, StrokeStyle style) {
  require(!boxes.empty() && boxes.size() <= pdfium::kMaxHighlightBoxes, "Invalid highlight rectangle count");
  // Only plain colours pass: a pattern or dash phase other than 0 is refused, as is an opacity
  // under 0.05.
  bool color = unit(style.red) && unit(style.green) && unit(style.blue) && std::isfinite(style.opacity) &&
               style.opacity >= 0.05 && style.opacity <= 1 && style.pattern == 0 && style.dashPhase == 0;
  require(color, "Invalid highlight color");
  for (const TextBox& b : boxes)
    require(unit(b.left) && unit(b.top) && unit(b.right) && unit(b.bottom) && b.right > b.left && b.bottom > b.top,
            "Invalid highlight rectangle");

  pdfium::Locked pdf;
  const pdfium::Api& api = pdf.api();
  pdfium::EditedPage loaded(api, *impl_, page);
  loaded.flush(api, *impl_, page);
  pdfium::PageTransform t = pdfium::normalizedTransform(api, loaded.get());
  std::vector<Rect> rects;
  // Starts inside out, so that the first rectangle replaces every edge.
  Rect all{1e8, 1e8, -1e8, -1e8};
  for (const TextBox& b : boxes) {
    // The page transform can swap or flip the corners, hence the sorting into a Rect.
    Point a = t.toPage({b.left, b.top}), c = t.toPage({b.right, b.bottom});
    Rect r{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
    all = {std::min(all.left, r.left), std::min(all.bottom, r.bottom), std::max(all.right, r.right),
           std::max(all.top, r.top)};
    rects.push_back(r);
  }
  pdfium::Annotation annotation(api, loaded.get(), pdfium::Subtype::highlight);
  pdfium::setup(api, annotation, all, 0, true);
  // Replaces the yellow from setup. The opacity is already blended into the colour, so alpha is
  // 255. Colour and quads must both be set before the render below, which builds the appearance
  // from them.
  require(api.FPDFAnnot_SetColor(annotation.get(), pdfium::kAnnotationColor, composite(style.red, style.opacity),
                                 composite(style.green, style.opacity), composite(style.blue, style.opacity), 255) != 0,
          "Cannot set highlight color");
  for (const Rect& r : rects) {
    pdfium::FS_QUADPOINTSF points = quad(r);
    require(api.FPDFAnnot_AppendAttachmentPoints(annotation.get(), &points) != 0, "Cannot set text highlight quads");
  }
  require(api.FPDFAnnot_SetFlags(annotation.get(), pdfium::kFlagPrint) != 0, "Cannot set highlight flags");
  {
    // PDFium generates the appearance of a highlight without one when it renders the page with annotations.
    pdfium::Bitmap bitmap(api, api.FPDFBitmap_Create(1, 1, 1));
    require(static_cast<bool>(bitmap), "Cannot prepare highlight appearance");
    api.FPDF_RenderPageBitmap(bitmap.get(), loaded.get(), 0, 0, 1, 1, 0, pdfium::kRenderAnnotations);
  }
  // The length is in bytes and includes the two-byte terminator, so 2 means an empty appearance.
  require(api.FPDFAnnot_GetAP(annotation.get(), pdfium::kNormalAppearance, nullptr, 0) > 2,
          "Cannot generate highlight appearance");
  // Committed here directly, since this adder installs no stream through setAppearance.
  annotation.commit();
}

void Document::addNote(int page, TextBox box, const std::string& text) {
  std::u16string contents = noteTextUTF16(text);
  (void)noteIcon(box);  // validates the box
  // The drawing is taken in a unit square and scaled to the page by `point` below.
  NoteIcon icon = noteIcon({0, 0, 1, 1});

  pdfium::Locked pdf;
  const pdfium::Api& api = pdf.api();
  pdfium::EditedPage loaded(api, *impl_, page);
  loaded.flush(api, *impl_, page);
  pdfium::PageTransform t = pdfium::normalizedTransform(api, loaded.get());
  double w = (box.right - box.left) * double(api.FPDF_GetPageWidthF(loaded.get()));
  double h = (box.bottom - box.top) * double(api.FPDF_GetPageHeightF(loaded.get()));
  Point origin = t.toPage({box.left, box.top});
  // The rectangle runs right and down from the box's displayed top-left corner in page space,
  // whatever the page rotation. This pairs with the no-rotate flag, under which a viewer keeps the
  // annotation upright and its upper-left corner fixed.
  Rect rect{origin.x, origin.y - h, origin.x + w, origin.y};
  // Checked as floats because setup stores floats, and two close doubles can collapse into the
  // same one.
  require(float(rect.right) > float(rect.left) && float(rect.top) > float(rect.bottom),
          "Note rectangle is too small for PDF coordinates");
  pdfium::Annotation annotation(api, loaded.get(), pdfium::Subtype::text);
  pdfium::setup(api, annotation, rect, 0, false);
  require(api.FPDFAnnot_SetColor(annotation.get(), pdfium::kAnnotationColor, 255, 224, 77, 255) != 0,
          "Cannot set note color");
  require(api.FPDFAnnot_SetStringValue(annotation.get(), "Contents",
                                       reinterpret_cast<pdfium::FPDF_WIDESTRING>(contents.c_str())) != 0,
          "Cannot store note text");

  pdfium::Commands stream = pdfium::commands();
  // Icon y grows downwards and page y upwards, hence the minus. With origin (100, 700) and a 20 by
  // 20 note, icon point (0.5, 0.25) lands at 110, 695.
  auto point = [&](Point p) { stream << origin.x + p.x * w << " " << origin.y - p.y * h; };
  auto polyline = [&](const std::vector<Point>& points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      point(points[i]);
      stream << (i == 0 ? " m " : " l ");
    }
  };
  // The fill equals the annotation colour 255, 224, 77 set above. The pen is 4% of the shorter
  // side, 0.8 for a 20-point note.
  stream << "q 1 0.87843 0.30196 rg 0.25 0.22 0.12 RG " << 0.04 * std::min(w, h) << " w 1 J 1 j\n";
  polyline(icon.outline);
  stream << "h B\n";
  polyline(icon.fold);
  stream << "S\n";
  // The points are taken in pairs, one stroke for each; an odd point at the end is left out.
  for (std::size_t i = 0; i + 1 < icon.lines.size(); i += 2) {
    polyline({icon.lines[i], icon.lines[i + 1]});
    stream << "S\n";
  }
  stream << "Q\n";
  pdfium::setAppearance(api, annotation, stream.view(), pdfium::kFlagPrintNoRotate);
}

// Counts without flushing: additions still pending for the page are added to PDFium's own count. A
// negative count from PDFium is passed on unchanged.
int Document::annotationCount(int page) const {
  pdfium::Locked pdf;
  pdfium::Page loaded(pdf.api(), impl_->document, page);
  int count = pdf->FPDFPage_GetAnnotCount(loaded.get());
  if (count < 0) return count;
  return count + static_cast<int>(pdfium::pendingCount(impl_->pending, page));
}

}  // namespace tolvo_pdf
