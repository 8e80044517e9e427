/*
 * Walks a PDF's bookmark tree through PDFium and returns it as a flat pre-order list whose entries
 * name their parent by index. The walk runs on an explicit stack under the engine lock and polls
 * for cancellation before each bookmark. Titles are decoded to UTF-8, and view coordinates are
 * mapped from page points into normalised page space. An oversized or cyclic outline comes back
 * shortened with `truncated` set, whereas a cancellation, a title that changes between reads or a
 * singular page transform throws and returns nothing.
 */
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/pdf/DocumentImpl.h"
#include "core/pdf/PageGeometry.h"
#include "core/pdf/PageText.h"
#include "core/pdf/Runtime.h"

namespace tolvo_pdf {
namespace {

constexpr std::size_t kMaxEntries = 10'000;
// Depth counts from 0 and a child is pushed only from a depth below 63, so 64 levels are kept.
constexpr std::size_t kMaxDepth = 63;
constexpr unsigned long kMaxTitleBytes = 8194;  // 4096 UTF-16 units and the terminating zero
constexpr std::size_t kMaxTitleTotal = 1u << 20;
constexpr const char* kCancelled = "Outline request cancelled";
constexpr const char* kUnavailableTitle = "[Title unavailable]";

// PDFium's own view numbers, since the result of FPDFDest_GetView is cast straight to this type.
// The whole-page views 2 and 6 carry no coordinate and match no case.
enum class View : unsigned long { xyz = 1, fitH = 3, fitV = 4, fitR = 5, fitBH = 7, fitBV = 8 };

// A bookmark still to be visited. `parent` can be an index because a parent's entry is appended
// before its child is pushed.
struct Frame {
  pdfium::FPDF_BOOKMARK bookmark;
  std::optional<std::size_t> parent;
  std::size_t depth;
};

void poll(const Cancellation& cancel) {
  if (cancel && cancel()) throw Error(kCancelled);
}

/// Decodes UTF-16LE up to the first zero unit; a pair before the terminator forms one code point.
std::string decodeTitle(const std::vector<std::uint8_t>& buffer) {
  std::size_t units = buffer.size() / 2;
  auto unit = [&](std::size_t i) { return std::uint32_t(buffer[2 * i]) | std::uint32_t(buffer[2 * i + 1]) << 8; };
  std::size_t end = 0;
  while (end < units && unit(end) != 0) ++end;
  std::string title;
  for (std::size_t i = 0; i < end; ++i) {
    std::uint32_t u = unit(i);
    // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate
    // goes through the other branch and becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < end && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      pdfium::appendUTF8(title, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else {
      pdfium::appendUTF8(title, u);
    }
  }
  return title;
}

/// The title, or "[Title unavailable]" with `truncated` set when PDFium's length is unusable.
std::string readTitle(const pdfium::Api& api, pdfium::FPDF_BOOKMARK bookmark, bool& truncated) {
  // With no buffer, PDFium only reports the length in bytes, terminator included.
  unsigned long length = api.FPDFBookmark_GetTitle(bookmark, nullptr, 0);
  if (length > kMaxTitleBytes || length % 2 != 0) {
    truncated = true;
    return kUnavailableTitle;
  }
  if (length < 2) return {};
  std::vector<std::uint8_t> buffer(length, 0);
  require(api.FPDFBookmark_GetTitle(bookmark, buffer.data(), length) == length, "Outline title changed");
  return decodeTitle(buffer);
}

/// The known coordinates of a destination's view, in PDF points.
struct ViewPoint {
  std::optional<double> x, y, zoom;
};

ViewPoint viewPoint(const pdfium::Api& api, pdfium::FPDF_DEST dest) {
  unsigned long count = 0;
  float params[4] = {0, 0, 0, 0};
  auto kind = static_cast<View>(api.FPDFDest_GetView(dest, &count, params));
  auto finite = [](float v) { return std::isfinite(v); };
  ViewPoint view;
  switch (kind) {
    case View::xyz: {
      pdfium::FPDF_BOOL hasX = 0, hasY = 0, hasZoom = 0;
      float x = 0, y = 0, zoom = 0;
      if (api.FPDFDest_GetLocationInPage(dest, &hasX, &hasY, &hasZoom, &x, &y, &zoom) == 0) break;
      if (hasX != 0 && finite(x)) view.x = x;
      if (hasY != 0 && finite(y)) view.y = y;
      // A zoom of 0 means "keep the current zoom" in PDF, so it counts as absent.
      if (hasZoom != 0 && finite(zoom) && zoom > 0) view.zoom = zoom;
      break;
    }
    case View::fitH:
    case View::fitBH:
      if (count >= 1 && finite(params[0])) view.y = params[0];
      break;
    case View::fitV:
    case View::fitBV:
      if (count >= 1 && finite(params[0])) view.x = params[0];
      break;
    case View::fitR:
      // The four numbers are left, bottom, right and top, so 0 and 3 form the top-left corner.
      if (count == 4 && finite(params[0]) && finite(params[3])) {
        view.x = params[0];
        view.y = params[3];
      }
      break;
  }
  return view;
}

std::optional<OutlineDestination> destination(const pdfium::Api& api, pdfium::FPDF_DOCUMENT document,
                                              pdfium::FPDF_BOOKMARK bookmark, int pageCount) {
  pdfium::FPDF_DEST dest = api.FPDFBookmark_GetDest(document, bookmark);
  // A bookmark may name its target directly or through a go-to action; other kinds of action yield
  // no destination.
  if (dest == nullptr) {
    pdfium::FPDF_ACTION action = api.FPDFBookmark_GetAction(bookmark);
    if (action != nullptr && api.FPDFAction_GetType(action) == pdfium::kActionGoTo)
      dest = api.FPDFAction_GetDest(document, action);
  }
  if (dest == nullptr) return std::nullopt;
  int page = api.FPDFDest_GetDestPageIndex(document, dest);
  if (page < 0 || page >= pageCount) return std::nullopt;

  OutlineDestination result{page, std::nullopt, std::nullopt};
  ViewPoint view = viewPoint(api, dest);
  result.zoom = view.zoom;
  if (view.x || view.y) {
    pdfium::Page loaded(api, document, page);
    pdfium::PageTransform t = pdfium::normalizedTransform(api, loaded.get());
    double det = t.determinant();
    require(std::isfinite(det) && std::fabs(det) > 1e-16, "Singular page transform");
    // A missing coordinate is taken from the page's top-left corner. On an unrotated 600 × 800
    // page the origin is (0, 800), so a view giving only y = 600 becomes (0, 0.25).
    Point normalized = t.toDevice({view.x.value_or(t.origin.x), view.y.value_or(t.origin.y)});
    if (std::isfinite(normalized.x) && std::isfinite(normalized.y))
      result.location = Point{std::clamp(normalized.x, 0.0, 1.0), std::clamp(normalized.y, 0.0, 1.0)};
  }
  return result;
}

}  // namespace

DocumentOutline Document::outline(const Cancellation& cancel) const {
  poll(cancel);
  pdfium::Locked pdf;
  const pdfium::Api& api = pdf.api();
  pdfium::FPDF_DOCUMENT document = impl_->document;
  DocumentOutline outline;
  pdfium::FPDF_BOOKMARK first = api.FPDFBookmark_GetFirstChild(document, nullptr);
  if (first == nullptr) return outline;
  int pageCount = api.FPDF_GetPageCount(document);

  std::vector<Frame> stack{{first, std::nullopt, 0}};
  std::unordered_set<pdfium::FPDF_BOOKMARK> visited;
  std::size_t titleBytes = 0;
  while (!stack.empty()) {
    poll(cancel);
    Frame frame = stack.back();
    stack.pop_back();
    // A bookmark reached a second time is skipped, which ends the walk even when the links form a
    // cycle.
    if (!visited.insert(frame.bookmark).second) {
      outline.truncated = true;
      continue;
    }
    // Checked before the title is read, so the last title may carry the total past the limit.
    if (outline.entries.size() >= kMaxEntries || titleBytes >= kMaxTitleTotal) {
      outline.truncated = true;
      break;
    }
    OutlineEntry entry;
    entry.parent = frame.parent;
    entry.expanded = api.FPDFBookmark_GetCount(frame.bookmark) > 0;
    entry.title = readTitle(api, frame.bookmark, outline.truncated);
    entry.destination = destination(api, document, frame.bookmark, pageCount);
    titleBytes += entry.title.size();
    outline.entries.push_back(std::move(entry));
    std::size_t index = outline.entries.size() - 1;

    // The sibling is pushed before the child so that the child is popped first, which gives
    // pre-order: for A with child B and sibling C the result is A, B, C.
    if (auto sibling = api.FPDFBookmark_GetNextSibling(document, frame.bookmark))
      stack.push_back({sibling, frame.parent, frame.depth});
    if (auto child = api.FPDFBookmark_GetFirstChild(document, frame.bookmark)) {
      if (frame.depth < kMaxDepth)
        stack.push_back({child, index, frame.depth + 1});
      else
        outline.truncated = true;
    }
  }
  return outline;
}

}  // namespace tolvo_pdf
