#pragma once

// The qpdf halves of the engine's structural operations. They run without the engine lock on private in-memory
// documents, never change the caller's bytes, and throw `Error` (or `PasswordError`) with nothing partial left.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Bytes.h"
#include "core/drawing/Geometry.h"
#include "core/drawing/PaperAnnotation.h"
#include "core/pdf/Composition.h"
#include "core/pdf/ImageAnnotation.h"
#include "core/pdf/PageTransform.h"
#include "core/pdf/PencilAnnotation.h"

namespace tolvo_pdf::detail {

/// Gives every use of a page after its first its own page, appended at the end of the PDF in placement order,
/// with its own annotations and form fields, and points those placements at the new pages. `pageCount` is what
/// PDFium reported for `bytes`. The input's encryption is kept. On failure the placements are unchanged.
Bytes expandDuplicatePages(const Bytes& bytes, std::vector<PDFPagePlacement>& placements, int pageCount,
                           const std::string& password);

/// A new unencrypted PDF of the given source pages in order; see `Document::copyPages`.
PDFPageCopyResult copyPageBatch(const Bytes& bytes, const std::vector<int>& pages, const std::string& password);

/// The placed pages of several sources gathered into one unencrypted PDF, and the placements rewritten to address
/// it: the primary's used pages in page order, its repeats in placement order, then each other source in source
/// order, one page a placement. Relies on the checks of `Document::composeSources`.
struct MergedSources {
  Bytes bytes;
  PageTransferOmissions omissions;
  std::vector<PDFPagePlacement> placements;
};
MergedSources mergeSources(const std::vector<PDFCompositionSource>& sources,
                           const std::vector<PDFSourcePlacement>& placements, std::optional<std::size_t> primary);

/// One page of `pdf`, its visible annotations flattened, as the form XObject "/Template" scaled to fit and centred
/// on a new one-page PDF of `size`. qpdf's own exceptions pass through untranslated.
Bytes fixedPageBackground(const Bytes& pdf, int page, PageSize size);

/// A sticky sheet with what PDFium measured on its page: the normalised page transform and the annotation count.
struct PaperPDFInput : PaperAnnotation {
  pdfium::PageTransform transform;
  std::size_t annotationCount = 0;
};

/// Refuses more than 10,000 sheets (`tooMany`), a sheet that `validatePaperAnnotation` refuses, and more than
/// 1,000,000 path elements of patterns in all ("Paper export pattern budget exceeded").
void checkPaperAnnotations(const std::vector<const PaperAnnotation*>& entries, const char* tooMany);

/// `source` with one "/Stamp" annotation a sheet, each at its insertion index among the page's annotations.
Bytes paperPDF(const Bytes& source, const std::vector<PaperPDFInput>& inputs);

/// An image mark with what PDFium measured on its page.
struct ImagePDFInput : ImageAnnotation {
  pdfium::PageTransform transform;
  std::size_t annotationCount = 0;
};

/// `source` with one "/Stamp" annotation an image, each asset written once.
Bytes imagePDF(const Bytes& source, const std::vector<ImagePDFInput>& inputs);

/// A Pencil stroke with what PDFium measured on its page.
struct PencilPDFInput : PencilAnnotation {
  pdfium::PageTransform transform;
  std::size_t annotationCount = 0;
};

/// `source` with one "/Ink" annotation a stroke, drawn with a graphite tiling pattern and a soft edge.
Bytes pencilPDF(const Bytes& source, const std::vector<PencilPDFInput>& inputs);

}  // namespace tolvo_pdf::detail
