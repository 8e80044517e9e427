#pragma once

#include <cstdint>

namespace tolvo_pdf::macos {

class SourceTextSelection;

/// The key of what the kept pixels hold between the tiles and the marks: the selected PDF text while its page text
/// is loaded, and the marks' revision while coincident notes show as badges (`noteBadges`): a mark appended to kept
/// pixels is drawn alone, never as a badge, so with badges shown every change of the marks redraws. Zero while
/// neither shows, so that a page without selected text keeps its pixels. Search hits are not kept (`HitPass`).
std::uint64_t underlayKey(const SourceTextSelection& text, bool noteBadges, std::uint64_t drawingRevision);

}  // namespace tolvo_pdf::macos
