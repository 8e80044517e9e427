// The editor methods that run with or without a document: the note panel's presentation, the workspace shortcut,
// the chrome's input, the viewport and render cache, the host's capture and access policies, and closing.

#include <QDialog>
#include <QWidget>
#include <memory>
#include <vector>

#include "core/base/Error.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/chrome/TPDesktopChromeInputLease.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/save/EditorCheckpoints.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"
#include "platform/richtext/notes/TolvoPDFNoteEditorPresentation.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {

namespace {

constexpr std::size_t kMaxWorkspaceToken = 32;
constexpr double kMinRenderCache = 16777216;
constexpr double kMaxRenderCache = 134217728;
constexpr double kMaxViewportInset = 4096;
constexpr char kBusyCode[] = "reconciliation_busy";
constexpr char kBusyMessage[] = "Finish the current interaction first.";

/// The labels map of the note panel as texts; keys and texts are checked by the presentation itself.
TolvoPDFNoteEditorPresentation::Labels labelsOf(const FlutterValue& labels) {
  TolvoPDFNoteEditorPresentation::Labels result;
  if (!labels.isPresent()) return result;
  require(labels.isMap(), "Invalid note presentation");
  for (const auto& [key, text] : labels.map()) {
    require(key.isString() && text.isString(), "Invalid note presentation label");
    result[QString::fromStdString(key.string())] = QString::fromStdString(text.string());
  }
  return result;
}

/// Gives the keyboard to the host's Flutter view, in the editor's window.
void focusChrome(TPDesktopEditor& editor) {
  QWidget* flutter = editor.flutterView();
  QWidget* window = editor.window();
  require(flutter != nullptr && window != nullptr && window != &editor && flutter->window() == window &&
              TPDesktopChromeInputLease::focusFlutterView(flutter, window),
          "Cannot focus editor controls");
}

/// The window shows a modal sheet or dialog of its own.
bool windowHasSheet(const TPDesktopEditor& editor) {
  const QWidget* window = editor.window();
  if (window == nullptr || window == &editor) return false;
  for (const QDialog* dialog : window->findChildren<QDialog*>()) {
    if (dialog->isVisible() && dialog->isModal()) return true;
  }
  return false;
}

/// Answers `result` with the editor's state once every job queued on the worker before now has run: the reply of
/// a close then follows the retirement of the document's storage.
void replyWhenDrained(TPDesktopEditor& editor, FlutterResult result) {
  std::weak_ptr<TPDesktopEditor> weak = editor.weak();
  editor.worker()->async([weak, result]() mutable {
    dispatchMain([weak, result] {
      auto alive = weak.lock();
      if (alive != nullptr) {
        result(alive->state());
      } else {
        result(TPError("Editor disposed"));
      }
    });
  });
}

/// The page text views of the open text edit with their editable flags, to restore if the final save fails.
struct EditableViews {
  std::vector<TolvoPDFEditingTextView*> views;
  std::vector<bool> editable;
};

EditableViews freezePageText(TPGuardedCanvas& canvas) {
  EditableViews frozen;
  TolvoPDFRichTextEditor* text = std::to_address(canvas.richTextEditor());
  if (text == nullptr) return frozen;
  frozen.views = text->pageTextViews();
  for (TolvoPDFEditingTextView* view : frozen.views) frozen.editable.push_back(view->editing().editable());
  for (TolvoPDFEditingTextView* view : frozen.views) view->editing().setEditable(false);
  return frozen;
}

void thawPageText(TPGuardedCanvas& canvas, const EditableViews& frozen) {
  TolvoPDFRichTextEditor* text = std::to_address(canvas.richTextEditor());
  if (text == nullptr) return;
  // Only views that still belong to the open edit get their flag back.
  const std::vector<TolvoPDFEditingTextView*> current = text->pageTextViews();
  for (std::size_t i = 0; i < frozen.views.size(); ++i) {
    if (std::ranges::find(current, frozen.views[i]) != current.end()) {
      frozen.views[i]->editing().setEditable(frozen.editable[i]);
    }
  }
}

/// Saves the open, writable document before closing it; a failed save leaves it open and editable. One failure
/// does not: a save whose notes can be stored nowhere (the store is gone and cannot be made again) is answered to
/// the first close, which keeps the document open so that the host can tell the user; the next close of the same
/// document that meets it again ends the document, as a host that has told the user asks.
void saveThenClose(TPDesktopEditor& editor, FlutterResult result) {
  EditorDocument& document = editor.document();
  TPGuardedCanvas& canvas = editor.canvas();
  document.closing = true;
  canvas.setInteractionBlocked(true);
  canvas.cancelPointerInteraction();
  EditableViews frozen = freezePageText(canvas);
  if (QWidget* window = editor.window(); window != nullptr && window->focusWidget() != nullptr) {
    window->focusWidget()->clearFocus();
  }
  std::weak_ptr<TPDesktopEditor> weak = editor.weak();
  auto reopen = [](TPDesktopEditor& target, const EditableViews& views) {
    target.document().closing = false;
    target.updateInteractionBlock();
    thawPageText(target.canvas(), views);
  };
  try {
    editor.checkpoint(
        [weak, result, frozen, reopen](FlutterReply outcome) {
          auto alive = weak.lock();
          if (alive == nullptr) {
            result(TPError("Editor disposed"));
            return;
          }
          EditorCheckpoints& checkpoints = alive->checkpoints();
          const std::uint64_t generation = alive->document().generation;
          if (const auto* error = std::get_if<FlutterError>(&outcome)) {
            if (!checkpoints.storageLost || checkpoints.lossAnsweredFor != generation) {
              if (checkpoints.storageLost) checkpoints.lossAnsweredFor = generation;
              reopen(*alive, frozen);
              result(*error);
              return;
            }
            // The host heard at its last close that these notes can be stored nowhere, and closes again.
          }
          checkpoints.lossAnsweredFor.reset();
          alive->closeSession();
          replyWhenDrained(*alive, result);
        },
        false);
  } catch (...) {
    // A save that cannot start leaves the document open, as a failed one does.
    reopen(editor, frozen);
    throw;
  }
}

}  // namespace

void noteEditorPresentationMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& argument = call.argument();
  require(argument.isMap() && TPBoolean(argument["rightToLeft"]), "Invalid note presentation");
  TPArrayNumbers(argument["accent"], 4);
  const auto& accent = argument["accent"].list();
  QColor color =
      QColor::fromRgbF(static_cast<float>(accent[0].doubleValue()), static_cast<float>(accent[1].doubleValue()),
                       static_cast<float>(accent[2].doubleValue()), static_cast<float>(accent[3].doubleValue()));
  auto presentation = std::make_shared<const TolvoPDFNoteEditorPresentation>(
      labelsOf(argument["labels"]), argument["rightToLeft"].doubleValue() != 0, color);
  editor.canvas().notes().setNoteEditorPresentation(std::move(presentation));
  call.result(FlutterValue::null());
}

void workspaceKeyboardRoutingMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& argument = call.argument();
  if (!argument.isPresent()) {
    editor.chrome().workspaceKeyboardToken.reset();
  } else {
    require(argument.isString() && argument.utf16Length() >= 1 && argument.utf16Length() <= kMaxWorkspaceToken,
            "Invalid workspace keyboard policy");
    editor.chrome().workspaceKeyboardToken = argument.string();
  }
  call.result(FlutterValue::null());
}

void chromeInputBlockedMethod(TPDesktopEditor& editor, EditorCall& call) {
  require(TPBoolean(call.argument()), "Invalid chrome input policy");
  const bool blocked = call.argument().doubleValue() != 0;
  if (blocked) focusChrome(editor);
  editor.chromeInput().setActive(blocked);
  call.result(FlutterValue::null());
}

void focusChromeMethod(TPDesktopEditor& editor, EditorCall& call) {
  require(!editor.document().closing, "Editor is closing");
  focusChrome(editor);
  call.result(FlutterValue::null());
}

void renderCacheBudgetMethod(TPDesktopEditor& editor, EditorCall& call) {
  const EditorDocument& document = editor.document();
  require(document.owner != nullptr && !document.suspended && !document.closing &&
              TPInteger(call.argument(), kMinRenderCache, kMaxRenderCache),
          "Render cache configuration unavailable or invalid");
  editor.canvas().setRenderCacheBudgetBytes(static_cast<std::uint64_t>(call.argument().doubleValue()));
  call.result(editor.state());
}

void viewportInsetsMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& argument = call.argument();
  require(argument.isList() && argument.list().size() == 2 && TPNumber(argument.list()[0], 0, kMaxViewportInset) &&
              TPNumber(argument.list()[1], 0, kMaxViewportInset),
          "Invalid viewport insets");
  editor.canvas().setTopOverlayInset(argument.list()[0].doubleValue());
  editor.canvas().setBottomOverlayInset(argument.list()[1].doubleValue());
  call.result(editor.state());
}

void screenCaptureAllowedMethod(TPDesktopEditor& editor, EditorCall& call) {
  EditorDocument& document = editor.document();
  require(!document.closing, "Editor is closing");
  require(TPBoolean(call.argument()), "Invalid capture policy");
  document.captureAllowed = call.argument().doubleValue() != 0;
  editor.updatePresentation();
  editor.updateInteractionBlock();
  call.result(editor.state());
}

void accessSuspendedMethod(TPDesktopEditor& editor, EditorCall& call) {
  EditorDocument& document = editor.document();
  require(!document.closing, "Editor is closing");
  require(TPBoolean(call.argument()), "Invalid access policy");
  TPGuardedCanvas& canvas = editor.canvas();
  ++editor.textPolicy().epoch;
  canvas.reveal().clearReviewTape();
  document.suspended = call.argument().doubleValue() != 0;
  editor.checkpoints().admission.setReadable(!document.suspended && !document.preview);
  if (document.suspended) {
    canvas.sourceText().clearSourceTextSelection();
    editor.cancelSearch();
    canvas.cancelPointerInteraction();
    if (QWidget* window = editor.window(); window != nullptr && window->focusWidget() != nullptr) {
      window->focusWidget()->clearFocus();
    }
  }
  editor.updateInteractionBlock();
  editor.updatePresentation();
  call.result(editor.state());
}

void closeIfIdleMethod(TPDesktopEditor& editor, EditorCall& call) {
  const EditorDocument& document = editor.document();
  TPGuardedCanvas& canvas = editor.canvas();
  const bool busy = document.opening || document.closing || editor.reviewedNotes().busy ||
                    document.preservedDraft.has_value() || canvas.hasActiveDrawing() ||
                    canvas.richTextEditor() != nullptr || canvas.importingClipboardImage() ||
                    editor.jobs().imageHandoffPending || editor.jobs().mediaJobs != 0 || windowHasSheet(editor);
  if (busy) {
    call.result(FlutterError{kBusyCode, kBusyMessage, FlutterValue::null()});
    return;
  }
  closeMethod(editor, call);
}

void closeMethod(TPDesktopEditor& editor, EditorCall& call) {
  EditorDocument& document = editor.document();
  require(!document.closing, "Editor is closing");
  if (document.owner == nullptr || document.preview) {
    editor.closeSession();
    replyWhenDrained(editor, call.result);
    return;
  }
  saveThenClose(editor, call.result);
}

}  // namespace tolvo_pdf::macos
