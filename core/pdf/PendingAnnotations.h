#pragma once

// Annotations the engine builds completely itself (ink, shapes and variable-width ink with their own appearance
// stream) are kept as records until something needs PDFium to see them. Internal to core/pdf; the records of a
// document are read and changed only under the engine lock.
//
// A record holds exactly what the adder would have set on the PDFium annotation, in the order it sets it, so that
// handing it to PDFium later (`flushPending`) builds the very annotation an immediate add would have built. A save
// writes the records itself instead, as an update appended to PDFium's output (see `appendPendingAnnotations`).

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/pdf/AnnotationWriting.h"

namespace tolvo_pdf::pdfium {

struct PendingAnnotation {
  Subtype subtype = Subtype::ink;
  Rect rect;                                        ///< the annotation rectangle, given to `setup`
  double border = 0;                                ///< the border width, given to `setup`
  std::array<unsigned, 4> color{};                  ///< the annotation colour and alpha set after `setup`, 0..255
  const char* colorFailure = "";                    ///< the adder's message when PDFium refuses that colour
  std::optional<std::array<unsigned, 4>> interior;  ///< the interior colour of a filled square or circle
  std::vector<std::vector<FS_POINTF>> ink;          ///< the ink list's strokes, in order
  std::vector<const char*> inkFailures;             ///< the adder's message for each stroke
  Commands appearance;                              ///< the normal appearance's content
  int flags = kFlagPrint;
  /// The hash of the appearance's content, set by `hashAppearance` once it is final: a save deflates content that
  /// several records have alike once, and writes the bytes into each one's own stream.
  std::size_t appearanceHash = 0;
};

/// Sets the record's `appearanceHash`; the adders call it on the threads that built the appearance.
void hashAppearance(PendingAnnotation& record);

using PendingRecord = std::shared_ptr<const PendingAnnotation>;

/// The records of a document by page, each page's in the order they were added: they follow every annotation
/// PDFium holds on that page.
using PendingPages = std::map<int, std::vector<PendingRecord>>;

/// Hands the records of page `index` (loaded as `page`) to PDFium as annotations at the end of its list, and
/// forgets them. A page without records is left alone.
void flushPending(const Api& api, PendingPages& pending, int index, FPDF_PAGE page);

/// The number of records of page `index`.
std::size_t pendingCount(const PendingPages& pending, int index);

}  // namespace tolvo_pdf::pdfium
