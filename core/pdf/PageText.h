#pragma once

// Bodies of the text requests over a loaded page. Internal to core/pdf; called with the engine lock held.

#include <cstdint>
#include <string>
#include <vector>

#include "core/drawing/PageText.h"
#include "core/pdf/Document.h"
#include "core/pdf/Pdfium.h"

namespace tolvo_pdf::pdfium {

PageText textSnapshot(const Api& api, FPDF_PAGE page, const Cancellation& cancel);
std::vector<TextBox> textRangeBoxes(const Api& api, FPDF_PAGE page, int first, int count, const Cancellation& cancel);

/// Appends one value as UTF-8; a surrogate or a value above U+10FFFF becomes U+FFFD.
void appendUTF8(std::string& out, std::uint32_t value);

}  // namespace tolvo_pdf::pdfium
