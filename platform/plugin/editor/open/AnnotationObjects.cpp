// Preparing a document's sealed annotation object store before it opens, and the host's direct storage calls on
// the prepared or open session.
#include <QKeyEvent>  // the editor header names event types it does not declare

#include <exception>
#include <memory>

#include "platform/plugin/editor/EditorMessages.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/open/EditorDataDirectory.h"
#include "platform/plugin/editor/save/EditorMoment.h"
#include "platform/plugin/storage/AnnotationSession.h"
#include "platform/plugin/storage/AnnotationStorageValues.h"
#include "platform/plugin/storage/DocumentIdentity.h"
#include "platform/system/channel/ChannelError.h"
#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {
namespace {

constexpr std::size_t kMinPreparedSourceBytes = 5;
constexpr std::size_t kMaxPreparedSourceBytes = 536870912;

/// What a preparation hands to its worker: the checked arguments.
struct Preparation {
  std::shared_ptr<const Bytes> pdf;
  FlutterValue member;
  FlutterValue document;
  FlutterValue branch;
  drawing::AnnotationNamespace scope;
};

Preparation checkPreparation(const FlutterValue& options, const EditorDocument& document) {
  require(document.owner == nullptr && !document.opening && !document.closing,
          "Close the document before preparing annotation objects");
  Preparation preparation;
  preparation.member = options["memberId"];
  preparation.document = options["documentId"];
  annotationIdentity(preparation.member);
  annotationIdentity(preparation.document);
  preparation.branch = options["recoveryBranch"];
  if (preparation.branch.isPresent()) recoveryBranchContext("", annotationIdentity(preparation.branch));
  preparation.scope = annotationScope(options["scope"]);
  const FlutterValue& bytes = options["bytes"];
  require(bytes.isTypedData() && bytes.data().size() >= kMinPreparedSourceBytes &&
              bytes.data().size() <= kMaxPreparedSourceBytes,
          "Invalid annotation source");
  preparation.pdf = bytes.sharedData();
  return preparation;
}

/// Lets a session go on the worker queue, behind every job that may still use it: its files and locks are
/// touched there only.
void releaseOnWorker(TPDesktopEditor& editor, std::shared_ptr<AnnotationSession> session) {
  if (session == nullptr) return;
  editor.worker()->async([session = std::move(session)]() mutable {
    try {
      session->retire();
    } catch (...) {
      // Retiring releases what it can; a session that fails to let go is dropped all the same.
    }
    session.reset();
  });
}

struct PreparedSession {
  std::shared_ptr<AnnotationSession> session;
  FlutterValue reply;
  std::optional<std::string> error;
};

}  // namespace

void TPDesktopEditor::prepareAnnotationObjects(const FlutterValue& options, FlutterResult result) {
  Preparation preparation = checkPreparation(options, document_);
  std::uint64_t generation = ++document_.generation;
  document_.opening = true;
  std::shared_ptr<AnnotationSession> previous = std::move(document_.objectsSession);
  document_.objectsSession = nullptr;
  auto prepared = std::make_shared<PreparedSession>();
  std::string dataDirectory = editorDataDirectory();
  onWorker(
      [preparation = std::move(preparation), previous = std::move(previous), prepared, dataDirectory]() mutable {
        // Work already queued on the previous session has run by now.
        if (previous != nullptr) {
          try {
            previous->retire();
          } catch (...) {
          }
          previous.reset();
        }
        try {
          prepared->session =
              std::make_shared<AnnotationSession>(preparation.pdf, preparation.member, preparation.document,
                                                  preparation.branch, preparation.scope, dataDirectory);
          prepared->reply = prepared->session->preparation();
        } catch (const std::exception& failure) {
          prepared->error = failure.what();
        } catch (...) {
          prepared->error = kInvalidEditorCommand;
        }
        if (prepared->error && prepared->session != nullptr) {
          prepared->session->retire();
          prepared->session.reset();
        }
      },
      [prepared, generation, result](TPDesktopEditor& editor) {
        bool current = editor.document().generation == generation;
        if (prepared->error) {
          if (current) editor.document().opening = false;
          result(TPError(*prepared->error));
        } else if (current) {
          editor.document().objectsSession = std::move(prepared->session);
          editor.document().opening = false;
          result(prepared->reply);
        } else {
          releaseOnWorker(editor, std::move(prepared->session));
          result(TPError("Annotation preparation retired"));
        }
      },
      [result] { result(TPError(kEditorDisposed)); });
}

void TPDesktopEditor::annotationObjectIO(std::string_view method, const FlutterValue& options, FlutterResult result) {
  const EditorDocument& document = document_;
  require(document.objectsSession != nullptr && !document.opening && !document.closing && !document.suspended,
          "Annotation storage access unavailable");
  std::shared_ptr<AnnotationSession> session = document.objectsSession;
  std::uint64_t generation = document.generation;
  std::uint64_t policy = textPolicy_.epoch;
  auto outcome = std::make_shared<FlutterReply>(FlutterValue::null());
  onWorker(
      [session, operation = std::string(method), options, outcome] {
        try {
          FlutterValue value = session->io(operation, options);
          *outcome = value.isAbsent() ? FlutterValue::null() : std::move(value);
        } catch (const ChannelValueError&) {
          // An argument of another kind than the operation reads ("bytes" that are no typed data): the caller's
          // mistake of type, answered as the channel answers such a mistake on the main thread.
          *outcome = TPError(kInvalidEditorCommand);
        } catch (const std::exception& failure) {
          *outcome = TPError(failure.what());
        } catch (...) {
          *outcome = TPError(kInvalidEditorCommand);
        }
      },
      [session, generation, policy, outcome, result](TPDesktopEditor& editor) {
        const EditorDocument& now = editor.document();
        // A failure of the operation is answered as it is; a value only while the session is still the one asked.
        if (std::holds_alternative<FlutterValue>(*outcome) &&
            (now.generation != generation || now.objectsSession != session || editor.textPolicy().epoch != policy ||
             now.closing || now.suspended)) {
          result(TPError("Annotation storage session changed"));
        } else {
          result(std::move(*outcome));
        }
      },
      [result] { result(TPError(kEditorDisposed)); });
}

void prepareAnnotationObjectsMethod(TPDesktopEditor& editor, EditorCall& call) {
  editor.prepareAnnotationObjects(call.options, call.result);
}

void annotationObjectMethod(TPDesktopEditor& editor, EditorCall& call) {
  editor.annotationObjectIO(call.call.method, call.options, call.result);
}

}  // namespace tolvo_pdf::macos
