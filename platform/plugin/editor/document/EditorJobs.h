#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/store/snapshot/AnnotationIndex.h"
#include "platform/system/channel/FlutterChannel.h"

namespace tolvo_pdf::macos {

/// The search in flight and what it ran against. Main thread only.
struct EditorSearch {
  FlutterResult result;  ///< the reply of the search in flight; empty when none
  std::string identity;  ///< its token
  std::string query;
  std::uint64_t epoch = 0;     ///< advanced when a search is cancelled
  std::uint64_t revision = 0;  ///< the catalog revision the search started against
};

/// The host's PDF text policy.
struct TextPolicy {
  std::uint64_t epoch = 0;  ///< advanced by "pdfTextPolicy", "accessSuspended" and at close
  bool commentsDenied = false;
};

/// The current annotation query result and the query in flight.
struct NotesQuery {
  bool busy = false;
  std::uint64_t epoch = 0;
  std::string identity;  ///< token of the current result; empty for none
  std::uint64_t generation = 0;
  std::uint64_t policyEpoch = 0;
  std::vector<drawing::AnnotationEntry> rows;

  /// Drops the result (not the query in flight: `busy` stays as it is).
  void forget() {
    ++epoch;
    identity.clear();
    rows.clear();
  }
};

/// The last OCR raster, against which "revealOcrLine" checks its token.
struct OcrNavigation {
  bool rasterBusy = false;
  std::string token;
  std::uint64_t generation = 0;
  std::uint64_t revision = 0;
  std::uint64_t policy = 0;
  std::uint64_t page = 0;  ///< 0-based
};

/// Counters and flags of the editor's asynchronous media and storage jobs; each is single-flight or bounded.
struct EditorJobs {
  bool imageHandoffPending = false;  ///< an image is being chosen or waits for "insertImage"
  FlutterResult imageChoice;         ///< the reply of "chooseImage" while its sheet is open; empty otherwise
  std::uint64_t mediaJobs = 0;       ///< image insertions in flight
  std::uint64_t thumbnailJobs = 0;   ///< page previews in flight (at most two)
  bool reviewStorageBusy = false;    ///< a workspace-link or review-progress job is in flight
};

/// A page-list edit in flight and its reply.
struct PendingEdit {
  FlutterResult result;  ///< answered once, by the edit's own completion or "Document replaced"
  /// One more than the index of the page a pending "insertPage" inserts; 0 for none. Set only for an admitted
  /// edit and cleared on every completion.
  std::int64_t insertedPage = 0;
};

}  // namespace tolvo_pdf::macos
