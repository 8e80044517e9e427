#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Bytes.h"

namespace tolvo_pdf {

/// What a PDF's own structure states of it, read by qpdf as written: PDFium normalises a page's rotation to quarter
/// turns and reads no encryption flag at all.
struct StatedPages {
  /// The file carries an encryption dictionary, whether or not it opens without a password.
  bool encrypted = false;
  /// One entry a page, in page order: the page's "/Rotate", inherited from the nearest ancestor in the page tree
  /// that states one, not normalised; 0 when none does or the value is no number. A real value is truncated
  /// towards zero and values beyond 32 bits are saturated, as PDFium reads the number.
  std::vector<std::int32_t> rotations;
};

/// Reads `pdf` strictly with qpdf (no recovery, no warnings) and without a password. Runs in qpdf only, takes no
/// lock, and may be called from any thread. Throws `Error("Cannot read PDF structure")` when qpdf cannot read the
/// file, it needs a password, or its page tree is damaged.
StatedPages statedPages(ByteSpan pdf);

}  // namespace tolvo_pdf
