/*
 * Turns the state of the tile pipeline and the viewport into a list of text pairs and merges an
 * event's own fields into it. The list is searched by key but kept in order, so readers see the
 * common fields first and the additions after them. Both functions return new values and keep no
 * state.
 */
#include "platform/canvas/status/Diagnostics.h"

#include <algorithm>

#include "platform/canvas/CanvasNumbers.h"
#include "platform/canvas/tiles/TilePipeline.h"
#include "platform/canvas/viewport/CanvasViewport.h"

namespace tolvo_pdf::macos {

DiagnosticFields diagnosticSnapshot(std::uint64_t document, const TilePipeline& tiles, CanvasViewport& viewport) {
  std::size_t ready = 0;
  // Ready means visible and already cached: with 12 visible tiles of which 9 are in the cache, the
  // event reports 12 and 9.
  for (const viewer::Request& tile : tiles.visibleTiles()) ready += tiles.cache().contains(tile.key) ? 1 : 0;
  const Point origin = viewport.origin();
  return {
      {"document", decimal(document)},
      {"revision", decimal(tiles.queueGeneration())},
      {"page", decimal(viewport.currentPage())},
      {"pages", decimal(viewport.pageCount())},
      {"zoom", decimal(viewport.zoom())},
      {"rotation", decimal(viewport.displayRotation())},
      {"cache_bytes", decimal(tiles.cache().bytes())},
      {"cache_entries", decimal(tiles.cache().count())},
      {"visible_tiles", decimal(tiles.visibleTiles().size())},
      {"ready_tiles", decimal(ready)},
      {"pending", decimal(tiles.pending())},
      {"busy", flagText(tiles.busy())},
      {"failed_tiles", decimal(tiles.failedCount())},
      {"error", tiles.renderError().value_or("")},
      {"viewport_x", decimal(origin.x)},
      {"viewport_y", decimal(origin.y)},
  };
}

DiagnosticEvent diagnosticEvent(const std::string& kind, DiagnosticFields snapshot, DiagnosticFields fields,
                                double time) {
  // An overriding field keeps the place of the entry it replaces: a snapshot with page 3 and a
  // field page 5 gives page 5 at the same position. A key repeated within `fields` ends with its
  // last value.
  for (auto& field : fields) {
    auto same =
        std::find_if(snapshot.begin(), snapshot.end(), [&](const auto& entry) { return entry.first == field.first; });
    if (same != snapshot.end()) {
      same->second = std::move(field.second);
    } else {
      snapshot.push_back(std::move(field));
    }
  }
  snapshot.emplace_back("kind", kind);
  snapshot.emplace_back("time_s", decimal(time));
  return {kind, std::move(snapshot)};
}

}  // namespace tolvo_pdf::macos
