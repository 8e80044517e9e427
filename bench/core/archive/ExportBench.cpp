// export/notebook: exporting a 100-page text PDF with 10,000 pen strokes (stroke i on page i mod 100) into an
// annotated copy, against PDFium loading and exporting the unmarked PDF plus formatting the same points once.
// export/size: the exported file's bytes against those of the unmarked PDF plus the points as compact text.

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "bench/support/Timing.h"
#include "core/archive/export/SessionPDFExport.h"
#include "core/drawing/Identity.h"
#include "core/pdf/Document.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::size_t kPages = 100;
constexpr int kRounds = 5;
// The digits after the point that appearance streams carry.
constexpr int kDecimals = 5;

struct Notebook {
  Bytes pdf;
  Session session;
};

Notebook notebook() {
  Notebook book{bench::textPages(kPages), {}};
  book.session.source = dataSHA256(book.pdf);
  book.session.pageSizes.assign(kPages, bench::kLetter);
  book.session.marks.reserve(bench::kNotebookStrokes);
  for (std::size_t i = 0; i < bench::kNotebookStrokes; ++i) {
    book.session.marks.push_back(bench::notebookStroke(i));
    book.session.marks.back().page = static_cast<std::int32_t>(i % kPages);
  }
  return book;
}

void append(std::string& out, double value) {
  char digits[32];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, kDecimals);
  if (error != std::errc()) std::abort();
  out.append(digits, end);
}

/// Every stroke's points in PDF points (y up), "x y" a point and a line a stroke: the marks as compact text.
std::string pointText(const Session& session) {
  std::string out;
  for (const Mark& mark : session.marks) {
    for (const Point& p : mark.points) {
      append(out, p.x * bench::kLetter.width);
      out += ' ';
      append(out, (1 - p.y) * bench::kLetter.height);
      out += ' ';
    }
    out += '\n';
  }
  return out;
}

}  // namespace

void exportBench(bool timing, bool size) {
  const bench::ScratchDirectory data("tolvo-export-bench");
  const Notebook book = notebook();
  const std::filesystem::path destination = std::filesystem::path(data.path()) / "copy.pdf";
  std::uintmax_t exported = 0;
  auto exportOnce = [&] {
    exportSessionPDF(book.pdf, destination, book.session, "", TapeExportMode::omitTape);
    exported = std::filesystem::file_size(destination);
    std::filesystem::remove(destination);
  };
  if (timing) {
    double ours = bench::medianSeconds(kRounds, exportOnce);
    // The unmarked PDF loaded and published the same way, through PDFium's save, a flush and a link.
    double floor = bench::medianSeconds(kRounds, [&] {
      Document(book.pdf, "").exportCopy(destination);
      std::filesystem::remove(destination);
      bench::keep(pointText(book.session).size());
    });
    bench::report("export/notebook", ours, floor, 2);
  } else {
    exportOnce();
  }
  if (size) {
    const double compact = static_cast<double>(book.pdf.size() + pointText(book.session).size());
    bench::report("export/size", static_cast<double>(exported), compact, 2.2);
  }
}

}  // namespace tolvo_pdf::drawing
