#pragma once

#include <cstdint>

namespace tolvo_pdf::macos {

class DocumentSearch;
class SourceTextSelection;

/// The key of what the kept pixels hold between the tiles and the marks: the search hits (of the search whose
/// generation is `searchGeneration`), the selected PDF text while its page text is loaded, and the marks' revision
/// while coincident notes show as badges (`noteBadges`): a mark appended to kept pixels is drawn alone, never as a
/// badge, so with badges shown every change of the marks redraws. Zero while none of them shows, so that a page
/// without hits or selected text keeps its pixels.
std::uint64_t underlayKey(const DocumentSearch& search, std::uint64_t searchGeneration, const SourceTextSelection& text,
                          bool noteBadges, std::uint64_t drawingRevision);

}  // namespace tolvo_pdf::macos
