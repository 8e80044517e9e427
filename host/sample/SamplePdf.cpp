// Writes the sample document that the host opens when it is given no file: a few A4 pages of plain text in the
// standard Helvetica font, with the cross-reference table computed from the bytes as they are written.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A4 in points of 1/72 inch. The drawing code keeps a 72-point margin on both sides, so the rule
// under the title ends at 595 - 72 = 523.
constexpr int kPageWidth = 595;
constexpr int kPageHeight = 842;

struct Page {
  std::string title;
  std::vector<std::string> lines;
};

const std::vector<Page>& samplePages() {
  static const std::vector<Page> pages = {
      {"Tolvo PDF",
       {"This is the sample document of the Tolvo PDF host.", "", "Draw on it with the pen, the marker or Tape,",
        "write in text boxes, add sticky notes and paper pages.", "",
        "Your notes are sealed and saved as you go: close the window", "and open the document again to find them."}},
      {"Second page",
       {"Insert a paper page after this one with the toolbar.", "", "Undo and redo step through every change."}},
      {"Third page",
       {"The page number in the status bar follows the page in view;", "type another there to go to that page."}},
  };
  return pages;
}

// Parentheses delimit a PDF string and a backslash starts an escape, so "f(x)" is written as
// "f\(x\)". Other bytes pass through unchanged.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string contentOf(const Page& page) {
  std::ostringstream stream;
  stream << "0.2 0.3 0.6 RG 2 w 72 770 m 523 770 l S\n";
  stream << "BT /F1 28 Tf 72 780 Td (" << escaped(page.title) << ") Tj ET\n";
  // Baselines count up from the bottom of the page. An empty line draws nothing but still takes
  // its 22 points: lines one and three of the first page stand at 730 and 686.
  int y = 730;
  for (const std::string& line : page.lines) {
    if (!line.empty()) stream << "BT /F1 14 Tf 72 " << y << " Td (" << escaped(line) << ") Tj ET\n";
    y -= 22;
  }
  return stream.str();
}

std::string samplePdf() {
  const auto& pages = samplePages();
  // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content for each page.
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::ostringstream kids;
  // Page i is object 4 + 2i and its content 5 + 2i, so three pages give "4 0 R 6 0 R 8 0 R". The
  // numbers hold only while the objects are pushed in this order.
  for (std::size_t i = 0; i < pages.size(); ++i) kids << (i ? " " : "") << 4 + 2 * i << " 0 R";
  objects.push_back("<< /Type /Pages /Count " + std::to_string(pages.size()) + " /Kids [" + kids.str() + "] >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::ostringstream page;
    page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << kPageWidth << ' ' << kPageHeight
         << "] /Resources << /Font << /F1 3 0 R >> >> /Contents " << 5 + 2 * i << " 0 R >>";
    objects.push_back(page.str());
    std::string content = contentOf(pages[i]);
    // The length includes the content's final newline, which is why "endstream" follows without
    // another.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  }
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it points at the object's number. The header is 15
    // bytes long, so object 1 starts at offset 15.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    // A cross-reference entry must be exactly 20 bytes: offset 15 becomes "0000000015 00000 n", a
    // space and a newline.
    std::string number = std::to_string(offset);
    pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  // The size also counts the free entry 0, so nine objects give 10.
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tolvo_sample_pdf OUTPUT.pdf\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << samplePdf();
  return out.good() ? 0 : 1;
}
