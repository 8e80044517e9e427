#pragma once

// Internal to the session archive: the pieces that the container and the drawing record share.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/base/Bytes.h"
#include "core/drawing/Identity.h"
#include "core/drawing/ImageAsset.h"
#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing::detail {

/// The first archive version of each feature of the drawing-session archive. Every later version keeps all
/// earlier features.
struct SessionVersion {
  static constexpr std::uint32_t base = 1;
  static constexpr std::uint32_t smoothing = 2;
  static constexpr std::uint32_t opacityAndLines = 3;  ///< opacity; line, arrow and marker
  static constexpr std::uint32_t textHighlight = 4;
  static constexpr std::uint32_t note = 5;
  static constexpr std::uint32_t markIds = 6;
  static constexpr std::uint32_t cubicInk = 7;
  static constexpr std::uint32_t groups = 8;
  static constexpr std::uint32_t cubicShapes = 9;
  static constexpr std::uint32_t offPageControls = 10;
  static constexpr std::uint32_t pageIds = 11;
  static constexpr std::uint32_t tape = 12;
  static constexpr std::uint32_t tapePattern = 13;
  static constexpr std::uint32_t bookmarks = 14;
  static constexpr std::uint32_t strokePattern = 15;
  static constexpr std::uint32_t widthFactors = 16;
  static constexpr std::uint32_t pencil = 17;
  static constexpr std::uint32_t images = 18;
  static constexpr std::uint32_t richText = 19;
  static constexpr std::uint32_t fill = 20;
  static constexpr std::uint32_t polygon = 21;
  static constexpr std::uint32_t stickyNotes = 22;
  static constexpr std::uint32_t legacyMetadata = 23;
  static constexpr std::uint32_t strokeCap = 24;
  static constexpr std::uint32_t strokeJoin = 25;
  static constexpr std::uint32_t richTapePatterns = 26;  ///< Tape patterns above 3; no new field
  static constexpr std::uint32_t sourceAnchor = 27;
  static constexpr std::uint32_t pen = 28;

  static constexpr std::uint32_t lowestWritten = bookmarks;
  static constexpr std::uint32_t latest = pen;
};

/// Tape patterns up to this value were written before version 26.
constexpr std::uint8_t kMaxEarlyTapePattern = 3;

constexpr std::size_t kMaxSessionDrawings = 10000;
constexpr std::uint64_t kMaxSessionPoints = 500000;
constexpr std::size_t kMaxNoteTextBytes = 8192;
constexpr std::size_t kMaxRichTextPayloadBytes = 8388608;
constexpr std::uint64_t kMaxSessionRichTextCharge = 16777216;
constexpr std::uint64_t kMaxSessionLegacyCharge = 1048576;
constexpr std::uint64_t kLegacyEntryCharge = 96;

/// The identity that marks of archives before version 6 receive: the first 16 bytes of the SHA-256 of
/// "TolvoPDF legacy mark:" + `text` + ":" + `index` in decimal. The writer also gives it to marks without one.
MarkId migratedIdentity(std::string_view text, std::size_t index);

/// What the drawing records of one archive share while it is read.
struct RecordContext {
  std::uint32_t version = 0;
  std::size_t pageCount = 0;
  std::span<const std::shared_ptr<const ImageAsset>> assets;
  std::string_view digest;  ///< the archive's checksum text: the source of legacy mark identities
};

/// Running totals over all records of one archive.
struct RecordBudget {
  std::uint64_t points = 0;
  std::uint64_t richTextCharge = 0;
  std::uint64_t legacyCharge = 0;
};

/// Reads the record at `position` (from 0). Checks only what the layout needs; the mark's content is checked by
/// the session validation afterwards. Counts are bounded by the bytes left before anything is reserved.
Mark readDrawingRecord(ByteReader& in, const RecordContext& context, std::size_t position, RecordBudget& budget);

/// Writes `mark` under the non-zero identity `id` at `version` (14 or later). `imageReference` is 1 + the mark's
/// entry in the archive's image table, or 0 for no image.
void writeDrawingRecord(ByteWriter& out, const Mark& mark, MarkId id, std::uint32_t version,
                        std::uint32_t imageReference);

}  // namespace tolvo_pdf::drawing::detail
