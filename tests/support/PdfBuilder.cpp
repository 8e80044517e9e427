/*
 * Assembles PDF files in memory as text. Object numbers are handed out before bodies have to
 * exist, so objects can refer to each other in a cycle; finish then writes the bodies in number
 * order, notes the byte offset of each and builds the cross-reference table from those offsets.
 * The document helpers run this sequence for whole pages.
 */
#include "tests/support/PdfBuilder.h"

#include <cstdio>
#include <stdexcept>

namespace tolvo_pdf::testing {

// The number is the slot's index plus one, because PDF keeps object 0 for the free list. The slot
// stays empty until set fills it, and finish throws if one is left empty.
int PdfBuilder::reserve() {
  objects_.emplace_back();
  return static_cast<int>(objects_.size());
}

// A number that was never reserved, 0 included, makes at throw std::out_of_range.
void PdfBuilder::set(int number, std::string body) { objects_.at(std::size_t(number - 1)) = std::move(body); }

int PdfBuilder::add(std::string body) {
  int number = reserve();
  set(number, std::move(body));
  return number;
}

int PdfBuilder::stream(const std::string& dictionary, const std::string& data) {
  // The length counts the data alone, not the line break before endstream.
  return add("<< /Length " + std::to_string(data.size()) + " " + dictionary + " >>\nstream\n" + data + "\nendstream");
}

Bytes PdfBuilder::finish(int root, const std::string& trailer) const {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    if (!objects_[i]) throw std::logic_error("PDF object reserved but never set");
    // Taken before the object is appended. The header is 15 bytes, so object 1 gets offset 15,
    // printed below as 0000000015.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + *objects_[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    // The format fixes each entry at 20 bytes, hence the zero padding and the space before the
    // line break.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + ref(root) + " " + trailer +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return Bytes(out.begin(), out.end());
}

std::string textContent(const std::string& text, double x, double y, double size) {
  char head[96];
  // Only the numbers pass through the fixed buffer, so the text may be of any length.
  std::snprintf(head, sizeof head, "BT /F1 %g Tf %g %g Td (", size, x, y);
  return head + text + ") Tj ET";
}

Bytes simpleDocument(const std::vector<PageSpec>& pages) {
  PdfBuilder pdf;
  // With one page the numbers are catalog 1, tree 2, font 3, page 4 and contents 5; annotations
  // follow from 6.
  int catalog = pdf.reserve();
  int tree = pdf.reserve();
  int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string kids;
  for (const PageSpec& spec : pages) {
    int page = pdf.reserve();
    int contents = pdf.stream("", spec.content);
    std::string annots;
    for (std::string annotation : spec.annots) {
      // The loop ends because a reference such as 4 0 R never contains the searched word.
      for (std::size_t at; (at = annotation.find("PAGE")) != std::string::npos;)
        annotation.replace(at, 4, PdfBuilder::ref(page));
      annots += PdfBuilder::ref(pdf.add(annotation)) + " ";
    }
    char box[96];
    std::snprintf(box, sizeof box, "/MediaBox [0 0 %g %g]", spec.width, spec.height);
    pdf.set(page, "<< /Type /Page /Parent " + PdfBuilder::ref(tree) + " " + box + " /Resources << /Font << /F1 " +
                      PdfBuilder::ref(font) + " >> >> /Contents " + PdfBuilder::ref(contents) +
                      (annots.empty() ? "" : " /Annots [" + annots + "]") + " " + spec.extra + " >>");
    kids += PdfBuilder::ref(page) + " ";
  }
  pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  pdf.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>");
  return pdf.finish(catalog);
}

Bytes textDocument(const std::string& text, double width, double height) {
  return simpleDocument({PageSpec{width, height, textContent(text, 10, 50), "", {}}});
}

}  // namespace tolvo_pdf::testing
