/*
 * Extracts page text, character and selection boxes and search hits, and converts points between
 * page and device. The `Document` methods take the engine lock and load the page; the functions in
 * `pdfium` work on a page already loaded and take no lock, so code that holds it can call them.
 * Counts and ranges from PDFium are checked before they size a buffer or bound a loop, and a
 * broken limit or a cancellation throws `Error`. `findText` also fills the document's search index
 * and asks it first whether the page is worth loading.
 */
#include <cmath>

#include "core/base/Utf8.h"
#include "core/pdf/DocumentImpl.h"
#include "core/pdf/PageGeometry.h"
#include "core/pdf/Runtime.h"
#include "core/pdf/TextRequests.h"

namespace tolvo_pdf {
namespace {

constexpr int kMaxPageCharacters = 5'000'000;
constexpr int kMaxInteractiveCharacters = 200'000;
constexpr int kMaxRangeRects = 4096;
constexpr int kMaxMatchRects = 1024;
constexpr int kMaxSearchCandidates = 20'000;
constexpr std::size_t kMaxQueryUnits = 256;
constexpr std::size_t kMaxSearchResults = 1000;
/// Cancellation is polled once every this many characters or rectangles.
constexpr int kPollInterval = 256;

constexpr const char* kCancelled = "Text request cancelled";

// An empty callback means that the request cannot be cancelled. Cancelling unwinds by exception,
// so no partial result is returned and the lock and PDFium handles are released on the way out.
void poll(const Cancellation& cancel) {
  if (cancel && cancel()) throw Error(kCancelled);
}

bool usableCoordinate(double value) { return std::isfinite(value) && std::fabs(value) <= kMaxPageCoordinate; }

pdfium::TextPage loadText(const pdfium::Api& api, pdfium::FPDF_PAGE page) {
  // A null page gives a null text handle, so both failures end in the same error below.
  pdfium::TextPage text(api, page != nullptr ? api.FPDFText_LoadPage(page) : nullptr);
  require(static_cast<bool>(text), "Cannot load text");
  return text;
}

int interactiveCount(const pdfium::Api& api, const pdfium::TextPage& text) {
  int n = api.FPDFText_CountChars(text.get());
  // PDFium reports a failed count as a negative number, which is refused here as well.
  require(n >= 0 && n <= kMaxInteractiveCharacters, "Interactive text supports up to 200000 characters per page");
  return n;
}

/// The characters of the whole page text, as the engine's search reads it.
pdfium::Characters searchedCharacters(const pdfium::Api& api, const pdfium::TextPage& text, int n) {
  // A page without text gets the empty set, so a later query with a letter or digit passes over
  // it.
  if (n == 0) return 0;
  std::u16string units(static_cast<std::size_t>(n) + 1, u'\0');
  int written = api.FPDFText_GetText(text.get(), 0, n, reinterpret_cast<unsigned short*>(units.data()));
  // The count includes the closing zero unit. A page whose text cannot be read is taken to hold anything.
  if (written < 1 || written > n + 1) return ~pdfium::Characters{0};
  units.resize(static_cast<std::size_t>(written - 1));
  return pdfium::textCharacters(units);
}

// Reads from the list that the latest `FPDFText_CountRects` on this text page built, so that call
// must come first and no other count may come between.
Rect rectAt(const pdfium::Api& api, const pdfium::TextPage& text, int index, const char* failure) {
  Rect r;
  require(api.FPDFText_GetRect(text.get(), index, &r.left, &r.top, &r.right, &r.bottom) != 0, failure);
  return r;
}

/// The device side of the full raster at `rotation`, and the transform of that device.
pdfium::PageTransform deviceTransform(const pdfium::Api& api, pdfium::FPDF_PAGE page, double scale, int rotation) {
  require(pdfium::validRotation(rotation), "Invalid display rotation");
  auto [width, height] = pdfium::dimensions(api, page, scale);
  bool quarter = rotation % 2 == 1;
  // Swaps the sides as `render` does, so device points refer to the same raster as its pixels.
  return pdfium::pageTransform(api, page, quarter ? height : width, quarter ? width : height, rotation);
}

pdfium::PageTransform transformFor(const Document::Impl& impl, int page, double scale, Point p, int rotation) {
  // Checked before the lock is taken and the page loaded, so a bad point costs neither.
  require(usableCoordinate(p.x) && usableCoordinate(p.y), "Invalid coordinate");
  pdfium::Locked pdf;
  pdfium::Page loaded(pdf.api(), impl.document, page);
  return deviceTransform(pdf.api(), loaded.get(), scale, rotation);
}

}  // namespace

namespace pdfium {

// Maps three corners of the device and divides by the sides to get the page step of one pixel. A
// page of 612 × 792 points on a 1224 × 1584 device has its origin at (0, 792), a step of (0.5, 0)
// to the right and of (0, -0.5) downwards.
PageTransform pageTransform(const Api& api, FPDF_PAGE page, int width, int height, int rotation) {
  require(page != nullptr && width >= 1 && height >= 1 && validRotation(rotation), "Invalid page transform");
  auto map = [&](int dx, int dy) {
    Point p;
    require(api.FPDF_DeviceToPage(page, 0, 0, width, height, rotation, dx, dy, &p.x, &p.y) != 0,
            "Cannot map page coordinates");
    require(usableCoordinate(p.x) && usableCoordinate(p.y), "Invalid coordinate");
    return p;
  };
  Point p0 = map(0, 0), p1 = map(width, 0), p2 = map(0, height);
  return {p0, {(p1.x - p0.x) / width, (p1.y - p0.y) / width}, {(p2.x - p0.x) / height, (p2.y - p0.y) / height}};
}

void appendUTF8(std::string& out, std::uint32_t value) {
  // A lone surrogate half or a value above 0x10FFFF is no scalar value and becomes U+FFFD, which
  // keeps the output valid UTF-8.
  utf8::append(out, utf8::isScalar(value) ? static_cast<char32_t>(value) : U'\uFFFD');
}

PageText textSnapshot(const Api& api, FPDF_PAGE page, const Cancellation& cancel) {
  poll(cancel);
  TextPage text = loadText(api, page);
  int n = interactiveCount(api, text);
  PageTransform transform = normalizedTransform(api, page);
  PageText result;
  result.characters.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (i % kPollInterval == 0) poll(cancel);
    TextCharacter character;
    Rect r;
    // A character without a box is still appended: positions in the result must equal PDFium's
    // character indices, which `textRangeBoxes` takes as `first`.
    if (api.FPDFText_GetCharBox(text.get(), i, &r.left, &r.right, &r.bottom, &r.top) != 0) {
      character.box = normalizedBox(transform, r);
      // Off the page means a rectangle with a real area that still yields no normalised box; an
      // empty rectangle is not marked.
      character.offPage = !character.box && r.right > r.left && r.top > r.bottom;
    }
    // Stored as PDFium gives it, so surrogate halves stay two entries here, while `Document::text`
    // joins them.
    character.unicode = api.FPDFText_GetUnicode(text.get(), i);
    result.characters.push_back(character);
  }
  poll(cancel);
  return result;
}

std::vector<TextBox> textRangeBoxes(const Api& api, FPDF_PAGE page, int first, int count, const Cancellation& cancel) {
  poll(cancel);
  TextPage text = loadText(api, page);
  int n = api.FPDFText_CountChars(text.get());
  // Written as a difference so that a huge `first` cannot overflow a sum: with 10 characters and a
  // count of 4, `first` may be at most 6.
  require(count >= 1 && first >= 0 && n >= 0 && n <= kMaxInteractiveCharacters && n >= count && first <= n - count,
          "Invalid selection range");
  int rects = api.FPDFText_CountRects(text.get(), first, count);
  require(rects >= 0 && rects <= kMaxRangeRects, "Selection exceeds geometry limit");
  PageTransform transform = normalizedTransform(api, page);
  std::vector<TextBox> boxes;
  boxes.reserve(static_cast<std::size_t>(rects));
  for (int i = 0; i < rects; ++i) {
    if (i % kPollInterval == 0) poll(cancel);
    // Rectangles without a normalised box are left out, so fewer boxes than `rects` may come back,
    // even none.
    if (auto box = normalizedBox(transform, rectAt(api, text, i, "Cannot read selection geometry")))
      boxes.push_back(*box);
  }
  poll(cancel);
  return boxes;
}

}  // namespace pdfium

std::string Document::text(int page) const {
  pdfium::Locked pdf;
  pdfium::Page loaded(pdf.api(), impl_->document, page);
  pdfium::TextPage text = loadText(pdf.api(), loaded.get());
  int n = pdf->FPDFText_CountChars(text.get());
  require(n >= 0 && n <= kMaxPageCharacters, "Page text exceeds supported limit");
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::uint32_t unit = pdf->FPDFText_GetUnicode(text.get(), i);
    // PDFium reports a supplementary character as two indices, one for each half of its surrogate pair.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n) {
      std::uint32_t low = pdf->FPDFText_GetUnicode(text.get(), i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For U+1F600 the halves are D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        pdfium::appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        // The low half has been used; without this step it would be read again as a lone half and
        // add U+FFFD.
        ++i;
        continue;
      }
    }
    pdfium::appendUTF8(out, unit);
  }
  return out;
}

PageText Document::textSnapshot(int page, const Cancellation& cancel) const {
  // Polled before waiting for the lock, so a request already cancelled does not queue; the inner
  // function polls again once the lock is held.
  poll(cancel);
  pdfium::Locked pdf;
  pdfium::Page loaded(pdf.api(), impl_->document, page);
  return pdfium::textSnapshot(pdf.api(), loaded.get(), cancel);
}

std::vector<TextBox> Document::textRangeBoxes(int page, int first, int count) const {
  pdfium::Locked pdf;
  pdfium::Page loaded(pdf.api(), impl_->document, page);
  return pdfium::textRangeBoxes(pdf.api(), loaded.get(), first, count, {});
}

PageMatches Document::findText(int page, const std::u16string& query, std::size_t limit,
                               const Cancellation& cancel) const {
  // PDFium reads the query up to its first zero unit, so an embedded NUL would silently search for
  // a shorter text.
  bool validQuery = !query.empty() && query.size() <= kMaxQueryUnits && query.find(u'\0') == std::u16string::npos;
  require(validQuery, "Search requires 1\u2013256 UTF-16 units without NUL");
  require(limit >= 1 && limit <= kMaxSearchResults, "Search limit must be 1\u20131000");
  poll(cancel);
  const pdfium::Characters needed = pdfium::queryCharacters(query);

  pdfium::Locked pdf;
  // A page searched before that lacks one of the query's letters or digits cannot match: it is not loaded again.
  if (!impl_->searchIndex.mayMatch(page, needed)) return {};
  const pdfium::Api& api = pdf.api();
  pdfium::Page loaded(api, impl_->document, page);
  pdfium::TextPage text = loadText(api, loaded.get());
  int n = interactiveCount(api, text);
  // Taken from the whole page text, not from this query, so one record serves later queries until
  // the index is cleared. It is made before the search, so it stays even if the search then fails
  // or is cancelled.
  if (!impl_->searchIndex.known(page)) impl_->searchIndex.record(page, searchedCharacters(api, text, n));
  // The query's own buffer ends in a zero unit; matching ignores case and word boundaries (flags 0).
  pdfium::Search search(
      api, api.FPDFText_FindStart(text.get(), reinterpret_cast<pdfium::FPDF_WIDESTRING>(query.c_str()), 0, 0));
  require(static_cast<bool>(search), "Cannot start text search");
  pdfium::PageTransform transform = pdfium::normalizedTransform(api, loaded.get());

  PageMatches result;
  for (int candidates = 0;; ++candidates) {
    poll(cancel);
    if (api.FPDFText_FindNext(search.get()) == 0) break;
    // Counts matches without boxes too. Those do not fill `limit`, so this is what bounds the loop
    // on a page full of them.
    require(candidates < kMaxSearchCandidates, "Page search exceeds 20000 candidate matches");
    int first = api.FPDFText_GetSchResultIndex(search.get());
    int count = api.FPDFText_GetSchCount(search.get());
    // The range must lie within the counted characters before it is used to ask for rectangles.
    require(first >= 0 && count >= 1 && first <= n - count, "Invalid text search range");
    int rects = api.FPDFText_CountRects(text.get(), first, count);
    require(rects >= 0 && rects <= kMaxMatchRects, "Unsupported text search geometry");
    TextMatch match{first, count, {}};
    for (int i = 0; i < rects; ++i)
      if (auto box = pdfium::normalizedBox(transform, rectAt(api, text, i, "Cannot read search geometry")))
        match.boxes.push_back(*box);
    // A match with nothing to show on the page is dropped and does not count towards `limit`.
    if (match.boxes.empty()) continue;
    // Tested before adding, so `truncated` is set only once a further match with boxes turns up:
    // with a limit of 2, exactly two matches leave it false and a third sets it.
    if (result.matches.size() == limit) {
      result.truncated = true;
      break;
    }
    result.matches.push_back(std::move(match));
  }
  return result;
}

// `device` is a point of the full raster, not of a tile: for pixel 10 of a tile that starts at x =
// 200, pass 210. The arithmetic runs after `transformFor` has released the lock.
Point Document::deviceToPage(int page, double scale, Point device, int rotation) const {
  return transformFor(*impl_, page, scale, device, rotation).toPage(device);
}

// `scale` and `rotation` must be those of the render for the result to fall on its pixels;
// subtract the tile's origin to get a position within a tile.
Point Document::pageToDevice(int page, double scale, Point pagePoint, int rotation) const {
  return transformFor(*impl_, page, scale, pagePoint, rotation).toDevice(pagePoint);
}

}  // namespace tolvo_pdf
