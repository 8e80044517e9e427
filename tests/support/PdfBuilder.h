#pragma once

// A small builder of PDF files for tests: objects are written as PDF text, and the builder adds the header, the
// cross-reference table and the trailer.

#include <optional>
#include <string>
#include <vector>

#include "core/base/Bytes.h"

namespace tolvo_pdf::testing {

class PdfBuilder {
 public:
  /// Reserves an object number, for objects that refer to each other.
  int reserve();
  /// Sets the body of a reserved object, e.g. "<< /Type /Page >>".
  void set(int number, std::string body);
  int add(std::string body);
  /// A stream object with `dictionary` entries (without the length, which the builder adds) and `data`.
  int stream(const std::string& dictionary, const std::string& data);
  /// The complete file with `root` as the catalog. `trailer` adds entries to the trailer dictionary.
  Bytes finish(int root, const std::string& trailer = "") const;

  static std::string ref(int number) { return std::to_string(number) + " 0 R"; }

 private:
  std::vector<std::optional<std::string>> objects_;
};

/// A page of `simpleDocument`.
struct PageSpec {
  double width = 200;
  double height = 100;
  std::string content;              ///< content stream; Helvetica is available as /F1
  std::string extra;                ///< further page dictionary entries, e.g. "/Rotate 90"
  std::vector<std::string> annots;  ///< annotation dictionaries; "PAGE" in them is replaced by the page reference
};

/// A document of the given pages in one flat page tree.
Bytes simpleDocument(const std::vector<PageSpec>& pages);

/// A one-page document whose page shows `text` in Helvetica at 12 points from (10, 50).
Bytes textDocument(const std::string& text, double width = 200, double height = 100);

/// Content that writes `text` with /F1 at `size` points from (x, y).
std::string textContent(const std::string& text, double x, double y, double size = 12);

}  // namespace tolvo_pdf::testing
