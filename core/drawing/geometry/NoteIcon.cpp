/*
 * Prepares the two independent parts of a note: its text, checked and converted to UTF-16, and the
 * points of its icon, scaled into a rectangle. The text is decoded one code point at a time; when
 * the decoder refuses a sequence, `utf8Fault` looks at the same bytes again only to choose the
 * error message.
 */
#include "core/drawing/geometry/NoteIcon.h"

#include "core/base/Error.h"
#include "core/base/Utf8.h"

namespace tolvo_pdf {
namespace {

// Names what is wrong with the sequence at `offset`, which the decoder refused.
const char* utf8Fault(std::string_view text, std::size_t offset) {
  auto lead = static_cast<unsigned char>(text[offset]);
  // C0, C1 and F5..FF never start valid UTF-8, and 80..BF are continuation bytes, so they get
  // length 0.
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0) return "Invalid UTF-8 note text";
  if (offset + length > text.size()) return "Truncated UTF-8 note text";
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[offset + i]) & 0xC0) != 0x80) return "Invalid UTF-8 continuation";
  // Lead, length and continuation bytes look right here, so the value itself is at fault: an
  // overlong form such as E0 80 80, or a surrogate such as ED A0 80.
  return "Invalid Unicode note text";
}

bool isLayoutSpace(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\r' || c == U' '; }
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool unit(double v) { return v >= 0 && v <= 1; }

}  // namespace

std::u16string noteTextUTF16(std::string_view text) {
  require(!text.empty() && text.size() <= kMaxNoteTextBytes, "Note text must contain 1–8192 UTF-8 bytes");
  std::u16string out;
  // UTF-16 never needs more units than UTF-8 needs bytes, so this one reservation is enough.
  out.reserve(text.size());
  bool content = false;
  for (std::size_t offset = 0; offset < text.size();) {
    std::size_t at = offset;
    std::optional<char32_t> c = utf8::next(text, offset);
    if (!c) fail(utf8Fault(text, at));
    // Tested before `isControl`, which would refuse tabs and line breaks too. Skipping `content`
    // here is what makes a text of spaces alone count as blank.
    if (isLayoutSpace(*c)) {
      out.push_back(static_cast<char16_t>(*c));
      continue;
    }
    require(!isControl(*c), "Note text contains unsupported control characters");
    content = true;
    if (*c <= 0xFFFF) {
      out.push_back(static_cast<char16_t>(*c));
    } else {
      // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its low ten bits 0x200
      // give DE00. The subtraction leaves the low ten bits alone, so the next line can skip it.
      out.push_back(static_cast<char16_t>(0xD800 + ((*c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (*c & 0x3FF)));
    }
  }
  require(content, "Note text cannot be blank");
  return out;
}

NoteIcon noteIcon(const TextBox& r) {
  require(unit(r.left) && unit(r.top) && unit(r.right) && unit(r.bottom), "Note rectangle outside page");
  require(r.left < r.right && r.top < r.bottom, "Invalid note rectangle");
  double w = r.right - r.left;
  double h = r.bottom - r.top;
  // Maps fractions of the box to page units, so the icon stretches with it: in a box from 0.2 to
  // 0.6, fraction 0.7 lies at 0.48.
  auto at = [&](double a, double b) { return Point{r.left + a * w, r.top + b * h}; };
  return {{at(0.04, 0.04), at(0.7, 0.04), at(0.96, 0.3), at(0.96, 0.96), at(0.04, 0.96)},
          {at(0.7, 0.04), at(0.7, 0.3), at(0.96, 0.3)},
          {at(0.2, 0.48), at(0.78, 0.48), at(0.2, 0.65), at(0.78, 0.65), at(0.2, 0.82), at(0.6, 0.82)}};
}

}  // namespace tolvo_pdf
