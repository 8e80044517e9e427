#pragma once

#include "platform/plugin/editor/methods/EditorMethod.h"

namespace tolvo_pdf::macos {

// The bodies of the editor channel's methods, one concept a file in this folder (opening and saving in open/ and
// save/). Each runs on the main thread after the prologue and its stage's checks (`EditorMethodStage`), answers
// `call.result` exactly once (now, or later from its own completion), and reports a refusal by throwing
// `tolvo_pdf::Error` before it changes anything.

// Without a document.
void noteEditorPresentationMethod(TPDesktopEditor& editor, EditorCall& call);
void workspaceKeyboardRoutingMethod(TPDesktopEditor& editor, EditorCall& call);
void chromeInputBlockedMethod(TPDesktopEditor& editor, EditorCall& call);
void focusChromeMethod(TPDesktopEditor& editor, EditorCall& call);
void renderCacheBudgetMethod(TPDesktopEditor& editor, EditorCall& call);
void prepareLegacyInkMethod(TPDesktopEditor& editor, EditorCall& call);
void viewportInsetsMethod(TPDesktopEditor& editor, EditorCall& call);
void screenCaptureAllowedMethod(TPDesktopEditor& editor, EditorCall& call);
void accessSuspendedMethod(TPDesktopEditor& editor, EditorCall& call);
void closeIfIdleMethod(TPDesktopEditor& editor, EditorCall& call);
void closeMethod(TPDesktopEditor& editor, EditorCall& call);

// Opening and annotation objects (open/).
void prepareAnnotationObjectsMethod(TPDesktopEditor& editor, EditorCall& call);
void annotationObjectMethod(TPDesktopEditor& editor, EditorCall& call);
void openMethod(TPDesktopEditor& editor, EditorCall& call);

// Storage (save/).
void checkpointMethod(TPDesktopEditor& editor, EditorCall& call);
void saveMethod(TPDesktopEditor& editor, EditorCall& call);
void workspaceLinksMethod(TPDesktopEditor& editor, EditorCall& call);
void reviewProgressMethod(TPDesktopEditor& editor, EditorCall& call);
void syncJournalMethod(TPDesktopEditor& editor, EditorCall& call);

// The PDF's own text (pdftext/).
void pdfTextPolicyMethod(TPDesktopEditor& editor, EditorCall& call);
void pdfTextAnchorsMethod(TPDesktopEditor& editor, EditorCall& call);
void pdfTextSelectionMethod(TPDesktopEditor& editor, EditorCall& call);
void selectedPdfTextSourceMethod(TPDesktopEditor& editor, EditorCall& call);
void selectedPdfTextMethod(TPDesktopEditor& editor, EditorCall& call);
void pdfTextCommentMethod(TPDesktopEditor& editor, EditorCall& call);
void pdfTextActionMethod(TPDesktopEditor& editor, EditorCall& call);

// Tools and writing.
void writingConfigurationMethod(TPDesktopEditor& editor, EditorCall& call);
void toolMethod(TPDesktopEditor& editor, EditorCall& call);
void undoMethod(TPDesktopEditor& editor, EditorCall& call);
void redoMethod(TPDesktopEditor& editor, EditorCall& call);
void cancelGestureMethod(TPDesktopEditor& editor, EditorCall& call);

// Page edits.
void setBookmarkMethod(TPDesktopEditor& editor, EditorCall& call);
void removePageMethod(TPDesktopEditor& editor, EditorCall& call);
void insertPageMethod(TPDesktopEditor& editor, EditorCall& call);

// The selected drawings, the image crop and sticky notes (selection/).
void selectionActionMethod(TPDesktopEditor& editor, EditorCall& call);
void imageCropActionMethod(TPDesktopEditor& editor, EditorCall& call);
void selectionStyleMethod(TPDesktopEditor& editor, EditorCall& call);
void tapeRevealMethod(TPDesktopEditor& editor, EditorCall& call);
void stickyNoteMethod(TPDesktopEditor& editor, EditorCall& call);
void stickyPaperMethod(TPDesktopEditor& editor, EditorCall& call);

// Rich-text edits on the canvas (text/).
void textInputModeMethod(TPDesktopEditor& editor, EditorCall& call);
void textBoxMethod(TPDesktopEditor& editor, EditorCall& call);
void editSelectedTextMethod(TPDesktopEditor& editor, EditorCall& call);
void pageTextMethod(TPDesktopEditor& editor, EditorCall& call);
void textActionMethod(TPDesktopEditor& editor, EditorCall& call);
void textStyleMethod(TPDesktopEditor& editor, EditorCall& call);
void textParagraphMethod(TPDesktopEditor& editor, EditorCall& call);
void pasteTextMethod(TPDesktopEditor& editor, EditorCall& call);

// Pictures from files (images/).
void chooseImageMethod(TPDesktopEditor& editor, EditorCall& call);
void insertImageMethod(TPDesktopEditor& editor, EditorCall& call);

// A note the host reviewed, on the selected PDF text (review/).
void applyReviewedPdfNoteMethod(TPDesktopEditor& editor, EditorCall& call);

}  // namespace tolvo_pdf::macos
