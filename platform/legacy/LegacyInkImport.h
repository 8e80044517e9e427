#pragma once

#include <span>
#include <vector>

#include "core/drawing/Mark.h"
#include "platform/legacy/LegacyInk.h"

namespace tolvo_pdf::drawing {

/// Limits of one legacy import, each checked before the work it bounds.
inline constexpr std::size_t kMaxLegacyPages = 10000;
inline constexpr std::size_t kMaxLegacyRecords = 10000;
inline constexpr std::size_t kMaxLegacyRecordPoints = 8192;
inline constexpr std::uint64_t kMaxLegacyImportPoints = 500000;
inline constexpr std::uint64_t kMaxLegacyMetadataCharge = 1048576;

/// Turns checked legacy records into marks, one a record and in record order, placed on the pages that
/// `geometries` describe (one a PDF page, in page order). Every record is held to the legacy rules and the
/// import's budgets, its points are mapped onto its page (`legacyPDFPoint`) and reshaped where the earlier format
/// kept them differently (shapes by the outer edge of their stroke, highlights as quads, comments by their
/// anchor, polygons by their vertices), and the whole list is finally admitted by a strict drawing `Store`.
/// Throws `Error` at the first refusal; nothing is kept. Pure.
std::vector<Mark> importLegacyInk(std::span<const LegacyInk> records, std::span<const LegacyPageGeometry> geometries);

}  // namespace tolvo_pdf::drawing
