/*
 * Turns annotations held as records per page index into real PDFium annotations once a page handle
 * is supplied, in record order. Until then, pendingTransform and pendingCount answer from the kept
 * data, so a page is loaded at most for its first transform.
 */
#include "core/pdf/PendingAnnotations.h"

#include <functional>
#include <string_view>

#include "core/pdf/DocumentImpl.h"
#include "core/pdf/PageGeometry.h"

namespace tolvo_pdf::pdfium {
namespace {

constexpr int kAnnotationColor = 0;  // FPDFANNOT_COLORTYPE_Color
constexpr int kInteriorColor = 1;    // FPDFANNOT_COLORTYPE_InteriorColor

void install(const Api& api, FPDF_PAGE page, const PendingAnnotation& record) {
  Annotation annotation(api, page, record.subtype);
  setup(api, annotation, record.rect, record.border, false);
  const auto& c = record.color;
  require(api.FPDFAnnot_SetColor(annotation.get(), kAnnotationColor, c[0], c[1], c[2], c[3]) != 0, record.colorFailure);
  // Messages in inkFailures run parallel to the strokes, so each stroke needs an entry there.
  for (std::size_t i = 0; i < record.ink.size(); ++i)
    require(api.FPDFAnnot_AddInkStroke(annotation.get(), record.ink[i].data(), record.ink[i].size()) >= 0,
            record.inkFailures[i]);
  if (record.interior) {
    const auto& f = *record.interior;
    require(api.FPDFAnnot_SetColor(annotation.get(), kInteriorColor, f[0], f[1], f[2], f[3]) != 0,
            "Cannot set shape fill");
  }
  // Stays after the colours, because FPDFAnnot_SetColor fails on an annotation that already has an
  // appearance stream.
  setAppearance(api, annotation, record.appearance.view(), record.flags);
}

}  // namespace

void hashAppearance(PendingAnnotation& record) {
  // Equal text gives equal hashes, but different text can collide, and values are comparable only
  // within one run.
  record.appearanceHash = std::hash<std::string_view>()(record.appearance.view());
}

PageTransform pendingTransform(const Api& api, Document::Impl& impl, int index) {
  requirePageIndex(api, impl.document, index);
  auto kept = impl.pendingTransforms.find(index);
  // The key is the page index, so an entry holds only while that index means the same page with
  // the same geometry.
  if (kept != impl.pendingTransforms.end()) return kept->second;
  Page loaded(api, impl.document, index);
  // What creating the annotation in PDFium would have checked.
  require(api.FPDFPage_GetAnnotCount(loaded.get()) >= 0, "Cannot count annotations");
  PageTransform transform = normalizedTransform(api, loaded.get());
  impl.pendingTransforms.emplace(index, transform);
  return transform;
}

void flushPending(const Api& api, PendingPages& pending, int index, FPDF_PAGE page) {
  auto found = pending.find(index);
  if (found == pending.end()) return;
  // A record that PDFium took is dropped at once, so that a failure part way leaves each annotation in exactly
  // one of the two places.
  std::vector<PendingRecord>& records = found->second;
  std::size_t done = 0;
  try {
    for (; done < records.size(); ++done) install(api, page, *records[done]);
  } catch (...) {
    // If the third of five records throws, done is 2: the first two go and the failing one leads
    // the three that remain.
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(done));
    throw;
  }
  pending.erase(found);
}

std::size_t pendingCount(const PendingPages& pending, int index) {
  auto found = pending.find(index);
  return found == pending.end() ? 0 : found->second.size();
}

}  // namespace tolvo_pdf::pdfium
