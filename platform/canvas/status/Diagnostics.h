#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/canvas/CanvasTypes.h"

namespace tolvo_pdf::macos {

class CanvasViewport;
class TilePipeline;

using DiagnosticFields = std::vector<std::pair<std::string, std::string>>;

/// The state every diagnostic event reports, in this order: document (its generation), queue revision, page,
/// pages, zoom, rotation, cache bytes and entries, visible, ready, pending and failed tiles, busy, error and the
/// viewport's origin.
DiagnosticFields diagnosticSnapshot(std::uint64_t document, const TilePipeline& tiles, CanvasViewport& viewport);

/// The event of `kind`: `snapshot`, where each of `fields` replaces the entry of the same key or else is
/// appended, then "kind" and "time_s" (`time`, seconds).
DiagnosticEvent diagnosticEvent(const std::string& kind, DiagnosticFields snapshot, DiagnosticFields fields,
                                double time);

}  // namespace tolvo_pdf::macos
