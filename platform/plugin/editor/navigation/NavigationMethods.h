#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/Hex.h"
#include "core/drawing/Identity.h"
#include "platform/plugin/editor/EditorMessages.h"
#include "platform/plugin/editor/methods/EditorMethod.h"

namespace tolvo_pdf::macos {

// Methods that move around the open document, find its text, turn its pages into images and list its notes. The
// contract of `EditorMethods.h` holds: main thread, after the gate of their stage, one answer each.

// Pages and the view (navigation/).
void pageMethod(TPDesktopEditor& editor, EditorCall& call);
void fitMethod(TPDesktopEditor& editor, EditorCall& call);
void pageSizeMethod(TPDesktopEditor& editor, EditorCall& call);
void bookmarksMethod(TPDesktopEditor& editor, EditorCall& call);
void clearTapePreviewMethod(TPDesktopEditor& editor, EditorCall& call);

// Find in document (navigation/).
void searchMethod(TPDesktopEditor& editor, EditorCall& call);
void clearSearchMethod(TPDesktopEditor& editor, EditorCall& call);
void showSearchResultMethod(TPDesktopEditor& editor, EditorCall& call);

// Page images (preview/).
void thumbnailMethod(TPDesktopEditor& editor, EditorCall& call);
void ocrRasterMethod(TPDesktopEditor& editor, EditorCall& call);
void revealOcrLineMethod(TPDesktopEditor& editor, EditorCall& call);

// The notes list and workspace links (notes/).
void annotationQueryMethod(TPDesktopEditor& editor, EditorCall& call);
void clearAnnotationQueryMethod(TPDesktopEditor& editor, EditorCall& call);
void showAnnotationMethod(TPDesktopEditor& editor, EditorCall& call);
void previewTapeMethod(TPDesktopEditor& editor, EditorCall& call);
void editAnnotationMethod(TPDesktopEditor& editor, EditorCall& call);
void workspaceLocationMethod(TPDesktopEditor& editor, EditorCall& call);
void showWorkspaceLocationMethod(TPDesktopEditor& editor, EditorCall& call);

/// A channel error with `code` and `message` and no details: how the asynchronous stages of these methods report
/// a stale or failed job, unlike the "tolvo_pdf_error" of a refusal.
FlutterError codedError(std::string_view code, std::string_view message);

/// A page or mark id as the channel writes it: its 16 bytes as 32 lowercase hexadecimal characters, in order.
template <typename Tag>
std::string TPAnnotationId(const drawing::Identity<Tag>& id) {
  return toHex(id.bytes);
}

/// The value of a number that `TPInteger` accepted (3.0 and true count as 3 and 1).
std::int64_t integerOf(const FlutterValue& number);

/// A fresh random UUID in its 36-character uppercase text form: the tokens of search-free result sets.
std::string newResultToken();

/// The canvas is in the middle of something that a jump would disturb: a drawing gesture, an image crop (which
/// counts as a drawing) or a rich-text edit.
bool canvasEditActive(TPDesktopEditor& editor);

}  // namespace tolvo_pdf::macos
