// Writes a one-page PDF, draws a pen stroke on it and exports the annotated copy through the core interface of the
// installed library, then reads the copy back and checks where PDFium came from.
//
//   annotate WORK_DIRECTORY PDFIUM_DIRECTORY
//
// Prints "annotated" and exits 0 when the copy carries the stroke as one annotation and the PDFium that served it
// was loaded from PDFIUM_DIRECTORY.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/archive/export/SessionPDFExport.h"
#include "core/drawing/Identity.h"
#include "core/pdf/Document.h"
#include "library/tolvo_pdf.h"

namespace {

/// A minimal PDF of one 300 x 200 page, with a correct cross-reference table.
std::vector<std::uint8_t> onePagePDF() {
  const char* objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << >> >>",
  };
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return {pdf.begin(), pdf.end()};
}

/// Whether a PDFium build from `directory` is mapped into this process.
bool pdfiumMappedFrom(const std::filesystem::path& directory) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::string wanted = (std::filesystem::canonical(directory) / "libpdfium.so").string();
  while (std::getline(maps, line))
    if (line.size() >= wanted.size() && line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0)
      return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: annotate WORK_DIRECTORY PDFIUM_DIRECTORY\n");
    return 2;
  }
  if (tolvo_pdf_abi_version() != TOLVO_PDF_ABI_VERSION) {
    std::fprintf(stderr, "the library's interface version differs from its header's\n");
    return 1;
  }
  try {
    namespace drawing = tolvo_pdf::drawing;
    std::filesystem::path work = argv[1];
    std::filesystem::path output = work / "annotated.pdf";
    std::filesystem::remove(output);

    std::vector<std::uint8_t> source = onePagePDF();
    tolvo_pdf::Document opened(source, "");

    drawing::Session session;
    session.source = drawing::dataSHA256(source);
    session.pageSizes = {opened.pageSize(0)};
    drawing::Mark stroke;
    stroke.tool = drawing::Tool::pen;
    stroke.points = {{0.1, 0.2}, {0.4, 0.6}, {0.8, 0.3}};
    stroke.id.bytes.fill(7);
    session.marks.push_back(stroke);
    drawing::exportSessionPDF(source, output, session, "", drawing::TapeExportMode::omitTape);

    tolvo_pdf::Document exported(output, "");
    if (exported.pageCount() != 1 || exported.annotationCount(0) != 1) {
      std::fprintf(stderr, "the exported copy has %d annotations\n", exported.annotationCount(0));
      return 1;
    }
    if (!pdfiumMappedFrom(argv[2])) {
      std::fprintf(stderr, "PDFium was not loaded from %s\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "failed: %s\n", failure.what());
    return 1;
  }
  std::printf("annotated\n");
  return 0;
}
