#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/archive/session/Session.h"

namespace tolvo_pdf::drawing {

/// Bounds of a drawing-session archive "TOLVOPDF", trailer included.
constexpr std::size_t kMinSessionArchiveBytes = 76;
constexpr std::size_t kMaxSessionArchiveBytes = 134217728;

/// The drawing-session archive of `session`: magic "TOLVOPDF", a version, the source identity, page sizes, the
/// image table, one drawing record a mark, page ids, bookmarks and a SHA-256 trailer. It is written at the lowest
/// version (14 or later) whose layout holds what the session uses, so equal sessions give equal bytes. Marks
/// without an identity are given their legacy identity from the source. Pure; may run on any thread.
std::vector<std::uint8_t> encodeSession(const Session& session);

/// Receives an archive a piece at a time, in order.
using SessionPieces = std::function<void(ByteSpan piece)>;

/// Hands `pieces` the bytes that `encodeSession` returns, a piece at a time, without holding them whole, and returns
/// their number; fails as `encodeSession` does, perhaps after some pieces were handed over. With empty `pieces`, only
/// counts them.
std::size_t streamSession(const Session& session, const SessionPieces& pieces);

/// Whether `encodeSession` gives the same bytes for both sessions, found without making the trailers (equal bodies
/// have equal checksums). Throws what encoding `first`, and then `second`, throws.
bool sameSessionArchive(const Session& first, const Session& second);

/// Reads an archive of any version 1..28 and checks that it belongs to the PDF with identity `source` and pages
/// of `pageSizes`, compared under `precision`. The checksum is verified before any field is read, every count is
/// bounded by its limit and the bytes left before anything is allocated, and the result passes the session
/// validation. The decoded session always holds its page ids, and its marks as a drawing store rebuilt them
/// (bounds filled in). Pure; may run on any thread.
Session decodeSession(std::span<const std::uint8_t> bytes, const std::string& source,
                      const std::vector<PageSize>& pageSizes, SourceGeometryPrecision precision);

}  // namespace tolvo_pdf::drawing
