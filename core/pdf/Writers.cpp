/*
 * Builds a new Document from an existing one with a batch of paper, image or pencil annotations
 * added. Each public method reduces its batch to page and index targets and hands them to
 * `annotatedCopy` with its messages and a write callback. `annotatedCopy` probes the target pages
 * and takes a snapshot through PDFium, then the callback pairs annotation i with probe i and
 * passes both to the writer of its kind. Targets, probes and annotations must therefore keep the
 * same order and length.
 */
#include "core/pdf/DocumentImpl.h"
#include "core/pdf/PageGeometry.h"
#include "core/pdf/Runtime.h"
#include "core/pdf/Snapshot.h"
#include "core/pdf/structure/Operations.h"

namespace tolvo_pdf {

std::shared_ptr<Document> Document::annotatedCopy(const std::vector<WriterTarget>& targets, const WriterTexts& texts,
                                                  const AnnotationWriter& write,
                                                  const std::function<void(std::size_t)>& check) const {
  std::vector<PageProbe> probes;
  probes.reserve(targets.size());
  Bytes snapshot;
  {
    // The block ends the life of `pdf` before `write` runs and the new Document is built, so this
    // call does not hold PDFium during either. Only `probes` and `snapshot` are carried out of it.
    pdfium::Locked pdf;
    // The writers read the pages' annotations from the snapshot and count them with PDFium.
    pdfium::flushAllPending(pdf.api(), *impl_);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const WriterTarget& target = targets[i];
      // Runs before page i is opened, so an invalid annotation is reported ahead of any problem
      // with its own page.
      if (check) check(i);
      pdfium::Page page(pdf.api(), impl_->document, target.page);
      pdfium::PageTransform transform = pdfium::normalizedTransform(pdf.api(), page.get());
      int count = pdf->FPDFPage_GetAnnotCount(page.get());
      require(count >= 0, texts.countFailure);
      // The count is known to be non-negative here, so the cast cannot wrap. An index equal to the
      // count is allowed and means the end: with 3 annotations, 0 to 3 pass and 4 throws. Several
      // targets on one page are each measured against the existing annotations, not against each
      // other.
      require(!target.insertionIndex || *target.insertionIndex <= std::size_t(count), texts.indexFailure);
      probes.push_back({transform, std::size_t(count)});
    }
    snapshot = pdfium::snapshot(pdf.api(), impl_->document, texts.snapshotFailure);
  }
  auto result = std::make_shared<Document>(write(snapshot, probes), "");
  // Its bytes are the engine's own, not ones a caller gave.
  result->impl_->owned = false;
  return result;
}

std::shared_ptr<Document> Document::withPaperAnnotations(const std::vector<PaperAnnotation>& annotations) const {
  std::vector<const PaperAnnotation*> entries;
  std::vector<WriterTarget> targets;
  for (const PaperAnnotation& a : annotations) {
    entries.push_back(&a);
    targets.push_back({a.page, a.insertionIndex});
  }
  detail::checkPaperAnnotations(entries, "Paper annotation count exceeds 10000");
  WriterTexts texts{"Cannot count paper source annotations", "Paper insertion index out of range",
                    "Cannot snapshot paper source within byte budget"};
  // The captured references stay valid because `annotatedCopy` calls this before it returns.
  return annotatedCopy(targets, texts, [&](const Bytes& snapshot, const std::vector<PageProbe>& probes) {
    std::vector<detail::PaperPDFInput> inputs;
    inputs.reserve(annotations.size());
    for (std::size_t i = 0; i < annotations.size(); ++i)
      inputs.push_back({annotations[i], probes[i].transform, probes[i].annotationCount});
    return detail::paperPDF(snapshot, inputs);
  });
}

}  // namespace tolvo_pdf

namespace tolvo_pdf {

std::shared_ptr<Document> Document::withImageAnnotations(const std::vector<ImageAnnotation>& annotations) const {
  require(annotations.size() <= 10'000, "Image annotation count exceeds 10000");
  std::vector<WriterTarget> targets;
  for (const ImageAnnotation& a : annotations) targets.push_back({a.page, a.insertionIndex});
  auto check = [&](std::size_t i) {
    const ImageAnnotation& a = annotations[i];
    require(a.image != nullptr, "Missing image asset");
    validateImagePlacement(a.corners, a.opacity);
    validateImageCrop(a.crop);
  };
  WriterTexts texts{"Cannot count existing annotations", "Image insertion index out of range",
                    "Cannot snapshot Image source within byte budget"};
  return annotatedCopy(
      targets, texts,
      [&](const Bytes& snapshot, const std::vector<PageProbe>& probes) {
        std::vector<detail::ImagePDFInput> inputs;
        inputs.reserve(annotations.size());
        for (std::size_t i = 0; i < annotations.size(); ++i)
          inputs.push_back({annotations[i], probes[i].transform, probes[i].annotationCount});
        return detail::imagePDF(snapshot, inputs);
      },
      check);
}

}  // namespace tolvo_pdf

namespace tolvo_pdf {

std::shared_ptr<Document> Document::withPencilAnnotations(const std::vector<PencilAnnotation>& annotations) const {
  constexpr std::size_t kMaxPencilPoints = 262'144;
  require(annotations.size() <= 10'000, "Pencil annotation count exceeds 10000");
  std::vector<WriterTarget> targets;
  for (const PencilAnnotation& a : annotations) targets.push_back({a.page, a.insertionIndex});
  std::size_t points = 0;
  auto check = [&](std::size_t i) {
    // Comparing with what is left keeps `points` at or below the limit, so the subtraction never
    // wraps and the sum cannot overflow. After 262,000 points 144 remain: an annotation with 144
    // passes, one with 145 throws.
    require(annotations[i].points.size() <= kMaxPencilPoints - points, "Pencil batch sample budget exceeded");
    points += annotations[i].points.size();
  };
  WriterTexts texts{"Cannot count existing annotations", "Pencil insertion index out of range",
                    "Cannot snapshot Pencil source within byte budget"};
  return annotatedCopy(
      targets, texts,
      [&](const Bytes& snapshot, const std::vector<PageProbe>& probes) {
        std::vector<detail::PencilPDFInput> inputs;
        inputs.reserve(annotations.size());
        for (std::size_t i = 0; i < annotations.size(); ++i)
          inputs.push_back({annotations[i], probes[i].transform, probes[i].annotationCount});
        return detail::pencilPDF(snapshot, inputs);
      },
      check);
}

}  // namespace tolvo_pdf
