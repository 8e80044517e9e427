#pragma once

// PDFs with navigation, annotations and forms for the structural tests, and a reader of what came out.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Bytes.h"

namespace tolvo_pdf::testing {

/// A document of labelled pages ("Page 0", "Page 1", ...) to which tests add objects by name. Object text may
/// name pages as {page:N} and added objects as {name}; both become references.
class LinkedDocument {
 public:
  explicit LinkedDocument(int pages);
  /// Adds an object named `name` with the body `body`.
  void object(const std::string& name, const std::string& body);
  /// Lists the named object in the "/Annots" of `page`.
  void annotate(int page, const std::string& name);
  /// Adds entries to the page dictionary of `page`.
  void pageEntries(int page, const std::string& entries);
  /// Adds entries to the catalog.
  void catalogEntries(const std::string& entries);
  /// Nests the pages in two inner /Pages nodes, the first half (rounded up) and the rest, that carry the media box
  /// [0 0 200 100] and the resources (inherited attributes); the first also `innerEntries`.
  void nestPages(bool nested, std::string innerEntries = "") {
    nested_ = nested;
    inner_ = std::move(innerEntries);
  }
  Bytes build() const;

 private:
  std::string resolve(const std::string& text, const std::map<std::string, int>& numbers,
                      const std::vector<int>& pages) const;

  int pages_;
  bool nested_ = false;
  std::string inner_;
  std::vector<std::pair<std::string, std::string>> objects_;
  std::map<int, std::vector<std::string>> annots_;
  std::map<int, std::string> pageEntries_;
  std::string catalog_;
};

/// A loaded PDF for inspection.
struct Loaded {
  std::shared_ptr<Bytes> bytes;
  std::shared_ptr<QPDF> qpdf;
  std::vector<QPDFObjectHandle> pages;

  /// The index of a page object among `pages`, or -1.
  int indexOf(QPDFObjectHandle page) const;
  /// The annotations of page `p`.
  std::vector<QPDFObjectHandle> annots(int p) const;
  /// The first annotation of page `p` whose /Contents is `contents`.
  QPDFObjectHandle annotation(int p, const std::string& contents) const;
};
Loaded load(const Bytes& pdf, const std::string& password = "");

}  // namespace tolvo_pdf::testing
