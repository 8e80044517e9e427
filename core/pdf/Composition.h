#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/base/Bytes.h"
#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

class Document;

/// What a page copy between documents had to drop because its target did not come along: destinations and GoTo
/// actions, and annotation relationships (popup, in-reply-to, a popup's parent).
struct PageTransferOmissions {
  std::uint64_t destinations = 0;
  std::uint64_t annotationRelationships = 0;

  PageTransferOmissions& operator+=(const PageTransferOmissions& other) {
    destinations += other.destinations;
    annotationRelationships += other.annotationRelationships;
    return *this;
  }
  friend bool operator==(const PageTransferOmissions&, const PageTransferOmissions&) = default;
};

/// One output page of a single-source composition: the source page `page`, or a paper page drawn from `paper`
/// when `page` is absent. `size` must equal a source page's size exactly.
struct PDFPagePlacement {
  std::optional<std::int32_t> page;
  PageSize size;
  PaperTemplate paper;
};

/// One output page of a multi-source composition: page `page` of source `source`, or a paper page when `source`
/// is absent (then `page` is ignored).
struct PDFSourcePlacement {
  std::optional<std::uint64_t> source;
  std::int32_t page = 0;
  PageSize size;
  PaperTemplate paper;
};

/// One source PDF of a multi-source composition. Copies share the bytes.
struct PDFCompositionSource {
  std::shared_ptr<const Bytes> bytes;
  std::string password;  ///< empty for none
};

/// A composed document and what the copies out of non-primary sources left out.
struct PDFCompositionResult {
  std::shared_ptr<Document> document;
  PageTransferOmissions omissions;
};

/// A new PDF made of copied pages, and what the copy left out.
struct PDFPageCopyResult {
  Bytes bytes;
  PageTransferOmissions omissions;
};

}  // namespace tolvo_pdf
