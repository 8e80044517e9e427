/*
 * Turns one page of a PDF into a new one-page document of a requested size, with the page's
 * content and its drawn annotations held in a form XObject that the new page places. The Document
 * method takes a snapshot of the bytes inside a scope that holds the PDFium lock, and the qpdf
 * work runs on that snapshot after the scope ends. There the steps depend on their order:
 * annotations are checked, then flattened into the page content, and only then is the form made
 * from the page. Warnings from qpdf end the work with an error instead of giving a repaired
 * result.
 */
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFMatrix.hh>

#include <algorithm>
#include <cmath>

#include "core/pdf/DocumentImpl.h"
#include "core/pdf/Runtime.h"
#include "core/pdf/Snapshot.h"
#include "core/pdf/structure/Operations.h"
#include "core/pdf/structure/Structure.h"

namespace tolvo_pdf {
namespace detail {
namespace {

constexpr double kMaxBackgroundSide = 65536;
/// Annotations that are not drawn: invisible, hidden, no view.
constexpr int kNotShown = an_invisible | an_hidden | an_no_view;

/// A real with enough places to keep the digits of the nearest double, trailing zeros trimmed.
QPDFObjectHandle preciseReal(double value) {
  // Zero is a case of its own because log10(0) is minus infinity, which cannot be cast to int.
  // Otherwise the places shrink as the value grows, which keeps 18 significant digits: 612 has
  // floor(log10) = 2 and gets 15 places, 0.5 has -1 and gets 18. From 1e17 on the count stays at 0
  // instead of going negative.
  require(std::isfinite(value), "Nonfinite background geometry");
  int places = value == 0 ? 0 : std::max(0, 17 - static_cast<int>(std::floor(std::log10(std::fabs(value)))));
  return QPDFObjectHandle::newReal(value, places, true);
}

QPDFObjectHandle preciseRectangle(const QPDFObjectHandle::Rectangle& r) {
  return QPDFObjectHandle::newArray(
      std::vector<QPDFObjectHandle>{preciseReal(r.llx), preciseReal(r.lly), preciseReal(r.urx), preciseReal(r.ury)});
}

// A missing key reads as null and counts as none, as does an empty array. A value that is neither
// null nor an array counts as present, so that checkAnnotations refuses it instead of passing over
// it.
bool hasAnnotations(QPDFObjectHandle annots) {
  return !annots.isNull() && !(annots.isArray() && annots.getArrayNItems() == 0);
}

/// Every annotation that will be drawn must have a usable normal appearance, or flattening would drop it silently.
void checkAnnotations(QPDFObjectHandle page) {
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!hasAnnotations(annots)) return;
  require(annots.isArray(), "Malformed background annotations");
  for (QPDFObjectHandle annotation : annots.getArrayAsVector()) {
    require(annotation.isDictionary(), "Malformed background annotation");
    QPDFObjectHandle flags = annotation.getKey("/F");
    // The mask is the one later given to flattenAnnotations as forbidden flags, so what is skipped
    // here is also what flattening does not draw. Without an integer /F the annotation counts as
    // shown.
    if (flags.isInteger() && (flags.getIntValue() & kNotShown) != 0) continue;
    QPDFObjectHandle appearance = annotation.getKey("/AP");
    // /N is either the stream itself or a dictionary of streams by state, in which /AS names the
    // current one. A state that the dictionary lacks gives null and fails the stream check below.
    appearance = appearance.isDictionary() ? appearance.getKey("/N") : QPDFObjectHandle::newNull();
    if (appearance.isDictionary()) {
      QPDFObjectHandle state = annotation.getKey("/AS");
      require(state.isName(), "Background annotation has no appearance state");
      appearance = appearance.getKey(state.getName());
    }
    require(appearance.isStream(), "Visible background annotation has no usable appearance");
  }
}

// Intersects the crop box with the media box: a crop of 0 0 700 800 on media of 0 0 612 792 gives
// 0 0 612 792. Boxes that do not overlap leave a side of zero or negative length, which is
// refused.
QPDFObjectHandle::Rectangle visibleBox(QPDFPageObjectHelper& page) {
  QPDFObjectHandle::Rectangle crop = page.getCropBox(false, false).getArrayAsRectangle();
  QPDFObjectHandle::Rectangle media = page.getMediaBox(false).getArrayAsRectangle();
  QPDFObjectHandle::Rectangle box(std::max(crop.llx, media.llx), std::max(crop.lly, media.lly),
                                  std::min(crop.urx, media.urx), std::min(crop.ury, media.ury));
  bool finite = std::isfinite(box.llx) && std::isfinite(box.lly) && std::isfinite(box.urx) && std::isfinite(box.ury);
  require(finite && box.urx > box.llx && box.ury > box.lly, "Invalid visible background crop");
  return box;
}

QPDFObjectHandle matrixArray(const QPDFObjectHandle::Matrix& m) {
  return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
      preciseReal(m.a), preciseReal(m.b), preciseReal(m.c), preciseReal(m.d), preciseReal(m.e), preciseReal(m.f)});
}

// The name /Template must match the key under /XObject in the new page's resources, and q and Q
// keep the matrix from outlasting the form.
std::string placement(const QPDFMatrix& m) {
  std::string content = "q\n";
  for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) content += preciseReal(v).unparse() + " ";
  return content + "cm\n/Template Do\nQ\n";
}

}  // namespace

Bytes fixedPageBackground(const Bytes& pdf, int page, PageSize size) {
  require(!pdf.empty() && pdf.size() <= kMaxStructuralBytes, "Invalid background snapshot size");
  ClassicLocale locale;
  QPDF source;
  QPDF target;
  loadStrict(source, "TolvoPDF fixed background", pdf, "");
  QPDFPageDocumentHelper sourcePages(source);
  sourcePages.pushInheritedAttributesToPage();
  std::vector<QPDFPageObjectHelper> pages = sourcePages.getAllPages();
  require(page >= 0 && std::size_t(page) < pages.size(), "Background page out of range");
  std::vector<bool> keep(pages.size(), false);
  keep[std::size_t(page)] = true;
  keepOnlyPages(source, pages, keep);
  QPDFPageObjectHelper chosen = pages[std::size_t(page)];

  checkAnnotations(chosen.getObjectHandle());
  sourcePages.flattenAnnotations(0, kNotShown);
  require(!source.anyWarnings(), "Background annotation flattening requires repair");
  // The next line removes /Annots altogether, so an annotation that flattening left there would
  // vanish without a trace; it is an error instead.
  require(!hasAnnotations(chosen.getObjectHandle().getKey("/Annots")), "Background annotations could not be flattened");
  chosen.getObjectHandle().removeKey("/Annots");

  // qpdf takes the form's bounding box from the trim box.
  chosen.getObjectHandle().replaceKey("/TrimBox", preciseRectangle(visibleBox(chosen)));
  QPDFObjectHandle form = chosen.getFormXObjectForPage(true);
  // Writes the matrix for the page's /Rotate and /UserUnit again, with the digits of preciseReal.
  form.getDict().replaceKey("/Matrix", matrixArray(chosen.getMatrixForTransformations(false)));

  target.emptyPDF();
  // Stream data may be fetched from `source` only when `target` is written, so both stay alive
  // until the end of the function.
  QPDFObjectHandle copied = target.copyForeignObject(form);
  QPDFObjectHandle::Rectangle frame(0, 0, size.width, size.height);
  QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
  dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  dictionary.replaceKey("/MediaBox", preciseRectangle(frame));
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Template", copied);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  dictionary.replaceKey("/Resources", resources);
  QPDFPageObjectHelper newPage(target.makeIndirectObject(dictionary));
  // Scales the form up or down to fit the frame, keeping its proportions, and centres it. A 600 x
  // 800 page with its origin at 0 0, placed in a 600 x 400 frame, is scaled by 0.5 to 300 x 400
  // and moved 150 to the right.
  QPDFMatrix matrix = newPage.getMatrixForFormXObjectPlacement(copied, frame, true, true, true);
  newPage.getObjectHandle().replaceKey("/Contents", target.newStream(placement(matrix)));
  QPDFPageDocumentHelper(target).addPage(newPage, false);
  require(!source.anyWarnings() && !target.anyWarnings(), "Background form creation requires repair");
  return writeUnencrypted(target);
}

}  // namespace detail

Bytes Document::fixedPageBackground(int page, PageSize size) const {
  auto side = [](double v) { return std::isfinite(v) && v > 0 && v <= detail::kMaxBackgroundSide; };
  require(side(size.width) && side(size.height), "Invalid template background size");
  Bytes snapshot;
  {
    pdfium::Locked pdf;
    require(page >= 0 && page < pdf->FPDF_GetPageCount(impl_->document), "Template background page out of range");
    // Must come before the snapshot, which is taken from PDFium's document and would otherwise
    // lack the pending annotations.
    pdfium::flushAllPending(pdf.api(), *impl_);
    snapshot = pdfium::snapshot(pdf.api(), impl_->document, "Cannot snapshot template PDF within output budget");
  }
  return detail::fixedPageBackground(snapshot, page, size);
}

}  // namespace tolvo_pdf
