/*
 * Builds a six-page PDF whose boxes and rotations are inherited, fractional, oversized, negative
 * or beyond a full turn.
 */
#include "GeometryFixtures.h"

#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos::testing {

Bytes geometryDocument() {
  using tolvo_pdf::testing::PdfBuilder;
  PdfBuilder pdf;
  // Pages name their parent and parents list their kids, so the numbers are reserved before either
  // is written.
  int catalog = pdf.reserve();
  int root = pdf.reserve();
  int middle = pdf.reserve();
  int content = pdf.stream("", "0 0 1 rg 20 30 40 50 re f");
  auto page = [&](int parent, const std::string& entries) {
    return PdfBuilder::ref(pdf.add("<< /Type /Page /Parent " + PdfBuilder::ref(parent) + " /Contents " +
                                   PdfBuilder::ref(content) + " " + entries + " >>"));
  };
  std::string inherited = page(middle, "");
  // The first page states no box or angle: its crop box comes from this node, its media box and
  // rotation from the root.
  pdf.set(middle, "<< /Type /Pages /Parent " + PdfBuilder::ref(root) + " /Kids [" + inherited +
                      "] /Count 1 /CropBox [10.5 20.25 600.75 780.5] >>");
  // Tests index pages in this order. Page 3 must state /Rotate 0, or it would inherit 90.
  std::string kids = PdfBuilder::ref(middle) + " " + page(root, "/MediaBox [-30.3 15.7 401.9 617.1] /Rotate 180") +
                     " " + page(root, "/MediaBox [0 0 300 400] /CropBox [-50 -50 1000 1000] /Rotate 270") + " " +
                     page(root, "/MediaBox [0 0 20000 30000] /Rotate 0") + " " +
                     page(root, "/MediaBox [0 0 500 300] /Rotate -90") + " " +
                     page(root, "/MediaBox [0 0 500 300] /Rotate 450");
  pdf.set(root, "<< /Type /Pages /Kids [" + kids + "] /Count 6 /MediaBox [0 0 612 792] /Rotate 90 >>");
  pdf.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>");
  return pdf.finish(catalog);
}

}  // namespace tolvo_pdf::macos::testing
