#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

/// The source identity of every clipboard session archive: 64 "0" characters.
extern const std::string& clipboardHash;

/// Drawings copied from one page: the page's size in PDF points and the marks, all on page 0, in copy order
/// with the identities they had.
struct DrawingClipboard {
  PageSize pageSize;
  std::vector<Mark> marks;
};

constexpr std::size_t kMaxClipboardDrawings = 10000;

// The functions below are pure and may run on any thread; failures throw `Error`.

/// The drawing clipboard "TLVOCLIP": magic, version 1, the page width and height, then the one-page session
/// archive of the marks, which carries the checksum. The marks must all lie on one page of size `pageSize`.
std::vector<std::uint8_t> encodeDrawingClipboard(std::span<const Mark> marks, PageSize pageSize);

/// Reads a clipboard whose session belongs to exactly its page size; it must hold at least one mark.
DrawingClipboard decodeDrawingClipboard(std::span<const std::uint8_t> bytes);

/// The clipboard's marks placed on page `page` (of `pageSize` points) around `center` (normalised units):
/// shrunk to fit the page, never enlarged, and pushed back inside it; anchors on PDF text are dropped. The marks
/// get fresh identities with groups and sticky notes kept; unless a sticky note is among them, their identities
/// are then all zero, for the caller to assign.
std::vector<Mark> placeDrawingClipboard(const DrawingClipboard& clipboard, int page, PageSize pageSize, Point center);

}  // namespace tolvo_pdf::drawing
