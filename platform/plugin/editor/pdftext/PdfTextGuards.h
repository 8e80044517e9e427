#pragma once

#include <QString>
#include <cstddef>
#include <string>

#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {

class TPDesktopEditor;

// What the PDF text methods share: the tests that decide whether the selection Dart names is still the one on the
// canvas. Each method combines them in its own way (which edits count, which flags block it), so none of them is
// a whole staleness test. Main thread.

/// The selection as the state dictionary publishes it now ("pdfTextSelection").
FlutterValue publishedPdfTextSelection(TPDesktopEditor& editor);

/// True when `options` names the published selection by its "token" and the canvas's tool is the PDF text
/// selection tool.
bool namesPublishedSelection(TPDesktopEditor& editor, const FlutterValue& options, const FlutterValue& published);

/// A catalog edit in flight, a drawing gesture or an image crop: each holds the canvas in a state in which the
/// selection may not be used.
bool editInProgress(TPDesktopEditor& editor);
/// An open rich-text edit.
bool richTextEditOpen(TPDesktopEditor& editor);

/// Any of the host's blocks: selection forbidden, copying forbidden, or copying forbidden when the tool was
/// entered.
bool sourceTextBlocked(TPDesktopEditor& editor);

/// True when `text` has `minUnits`..`maxUnits` UTF-16 units, no U+0000 and a well-formed UTF-8 form.
bool textWithinUnits(const QString& text, std::size_t minUnits, std::size_t maxUnits);
/// True when `text` holds something besides white space and line breaks.
bool hasVisibleCharacters(const QString& text);

}  // namespace tolvo_pdf::macos
