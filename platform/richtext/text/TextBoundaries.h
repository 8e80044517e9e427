#pragma once

#include <QString>

#include "platform/richtext/text/AttributedString.h"

namespace tolvo_pdf::macos::boundaries {

// Grapheme and word boundaries from ICU: Qt's own boundary finder splits emoji sequences and CJK text wrongly.
// Positions are UTF-16 offsets into `text`.

/// The grapheme boundary before `position` (0 at the start).
qsizetype previousGrapheme(QStringView text, qsizetype position);
/// The grapheme boundary after `position` (the length at the end).
qsizetype nextGrapheme(QStringView text, qsizetype position);
/// `range` widened to whole graphemes.
CharacterRange graphemeAligned(QStringView text, CharacterRange range);

/// The start of the word at or before `position`, skipping spaces and punctuation before it.
qsizetype previousWordStart(QStringView text, qsizetype position);
/// The end of the word at or after `position`, skipping spaces and punctuation after it.
qsizetype nextWordEnd(QStringView text, qsizetype position);
/// The word (or run of spaces or punctuation) that a double click at `position` selects.
CharacterRange wordAt(QStringView text, qsizetype position);

}  // namespace tolvo_pdf::macos::boundaries
