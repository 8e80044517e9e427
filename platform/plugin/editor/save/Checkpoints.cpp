// The editor's checkpoints: admission on the main thread, the write on the worker queue, and the completion that
// answers the requester, the waiting request and the follow-up. Also the autosave timer and the catalog
// controller's change notification, which feed it.
#include <QKeyEvent>  // the editor header names event types it does not declare
#include <QLoggingCategory>

#include <exception>
#include <memory>

#include "core/store/snapshot/AnnotationSnapshot.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/EditorMessages.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/document/AnnotationBudget.h"
#include "platform/plugin/editor/open/EditorDataDirectory.h"
#include "platform/plugin/editor/save/EditorCheckpoints.h"
#include "platform/plugin/editor/save/EditorMoment.h"
#include "platform/plugin/editor/save/SavesInFlight.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/plugin/storage/AnnotationSession.h"
#include "platform/plugin/storage/DocumentIdentity.h"
#include "platform/plugin/storage/RecoveryFile.h"
#include "platform/system/channel/ChannelError.h"

Q_LOGGING_CATEGORY(savingLog, "tolvo.saving")

namespace tolvo_pdf::macos {
namespace {

using drawing::CheckpointAdmission;
using Completion = EditorCheckpoints::Completion;

constexpr char kAccessChanged[] = "Checkpoint access changed; saved edits were preserved";

/// What one flight writes, frozen on the main thread; the worker sees only this.
struct CheckpointWrite {
  std::shared_ptr<const drawing::AnnotationSnapshot> snapshot;
  std::uint64_t revision = 0;
  bool objectMode = false;
  std::shared_ptr<AnnotationSession> session;
  std::vector<PageSize> sourceSizes;
  std::string hash;
  std::string context;
  std::string member;
  std::string archiveURL;
  std::string dataDirectory;  ///< which holds the recovery directory that `archiveURL` lies in
  std::shared_ptr<drawing::TextDraftCatalogDigestCache> draftDigest;
};

/// The outcome of one flight as it comes back to the main thread.
struct CheckpointResult {
  Bytes data;
  std::optional<std::string> error;
  bool storageLost = false;  ///< the error is `AnnotationStorageLost`: the notes are stored nowhere
};

void answer(const Completion& completion, FlutterReply reply) {
  if (completion) completion(std::move(reply));
}

/// The text draft a checkpoint keeps: the preserved one as it came, else the open rich-text edit. Its digest is
/// left empty here; the write binds it to the very catalog it is saved with.
std::optional<drawing::TextDraft> checkpointDraft(TPDesktopEditor& editor) {
  const EditorDocument& document = editor.document();
  if (document.preservedDraft) return document.preservedDraft;
  return editor.canvas().captureTextDraft(std::string());
}

/// Freezes the controller's catalog without its history, the text draft and the applied receipts.
CheckpointWrite prepareWrite(TPDesktopEditor& editor) {
  EditorDocument& document = editor.document();
  std::shared_ptr<const drawing::PageCatalog> catalog = document.owner->catalog();
  auto snapshot = std::make_shared<drawing::AnnotationSnapshot>(
      drawing::AnnotationSnapshot{catalog->withoutHistory(), checkpointDraft(editor), editor.reviewedNotes().receipts});
  CheckpointWrite write;
  write.snapshot = std::move(snapshot);
  write.revision = catalog->revision();
  write.objectMode = document.objectMode;
  if (document.objectMode) write.session = document.objectsSession;
  write.sourceSizes = document.sourceSizes;
  write.hash = document.hash;
  write.context = document.context;
  write.member = document.member;
  write.archiveURL = document.archiveURL;
  if (!document.objectMode) write.dataDirectory = editorDataDirectory();
  write.draftDigest = editor.checkpoints().draftDigest;
  return write;
}

/// Worker queue: seals `archive` into the legacy recovery file, in the recovery directory as it is made and checked
/// now: one that went since the document opened is made again. When no recovery directory can be had there, the
/// notes can be stored nowhere (`AnnotationStorageLost`); the next save tries again.
void writeLegacyRecovery(ByteSpan archive, const CheckpointWrite& write) {
  std::optional<RecoveryDirectory> folder;
  try {
    folder = createRecoveryDirectory(write.dataDirectory);
  } catch (const Error&) {
    throw AnnotationStorageLost(kStorageLost);
  }
  const std::string& path = write.archiveURL;
  RecoveryFile file(folder->descriptor.get(), path.substr(path.rfind('/') + 1), RecoveryFile::kSnapshotLimit);
  writeSealedFile(file, archive, write.member, write.context);
}

/// Worker queue: stores the snapshot in the object store, or seals its archive into the legacy recovery file.
/// Returns the checkpoint reference or the archive.
Bytes writeCheckpoint(const CheckpointWrite& write) {
  if (write.objectMode) {
    require(write.session != nullptr, "Annotation storage session changed");
    return write.session->checkpoint(*write.snapshot);
  }
  const drawing::AnnotationSnapshot* snapshot = write.snapshot.get();
  TPValidateAnnotationBudget(snapshot->catalog.project().marks);
  std::optional<drawing::AnnotationSnapshot> rebound;
  if (snapshot->draft) {
    // The draft is bound to the very catalog it is saved with; the cache spares a large catalog its digest.
    rebound.emplace(*snapshot);
    rebound->draft->baseCatalogDigest = write.draftDigest->prepare(rebound->catalog).digest;
    snapshot = &*rebound;
  }
  std::vector<std::uint8_t> archive = drawing::encodeAnnotationSnapshot(*snapshot, write.hash, write.sourceSizes, true);
  writeLegacyRecovery(ByteSpan(archive.data(), archive.size()), write);
  return Bytes(archive.begin(), archive.end());
}

bool editable(TPDesktopEditor& editor) {
  const EditorDocument& document = editor.document();
  return document.owner != nullptr && !document.preview && !document.owner->busy();
}

void finishCheckpoint(TPDesktopEditor& editor, CheckpointAdmission::Flight flight,
                      CheckpointAdmission::Authority authority, std::uint64_t revision, CheckpointResult result,
                      const Completion& completion, bool includeSnapshot);

/// (Re)starts the autosave timer; when it fires and the editor still exists, an automatic checkpoint starts.
void armAutosave(TPDesktopEditor& editor) {
  EditorCheckpoints& checkpoints = editor.checkpoints();
  checkpoints.stopAutosave();
  checkpoints.autosave = MainTimer::schedule(EditorCheckpoints::kAutosaveDelay, false, [weak = editor.weak()] {
    if (auto owner = weak.lock()) owner->checkpoint({}, false);
  });
}

void startCheckpoint(TPDesktopEditor& editor, Completion completion, bool includeSnapshot) {
  EditorDocument& document = editor.document();
  EditorCheckpoints& checkpoints = editor.checkpoints();
  if (editor.reviewedNotes().busy) {
    answer(completion, TPError("Reviewed note adoption is pending"));
    return;
  }
  if (!editable(editor)) {
    // An automatic checkpoint that finds the controller busy is not dropped: it falls due again, until the
    // controller is idle and the changes can be saved (or a flight already under way takes them).
    if (!completion && document.owner != nullptr && !document.preview && checkpoints.admission.dirty())
      armAutosave(editor);
    answer(completion, TPError("Editor busy or read-only"));
    return;
  }
  CheckpointAdmission& admission = checkpoints.admission;
  if (!completion) {
    if (!admission.dirty()) return;
    if (admission.active()) {
      admission.deferAutomatic();
      return;
    }
  } else if (admission.active()) {
    if (checkpoints.waiting) {
      completion(TPError("Checkpoint is busy"));
      return;
    }
    admission.deferRequest();
    checkpoints.waiting =
        EditorCheckpoints::Waiting{std::move(completion), includeSnapshot, admission.authority(document.generation)};
    return;
  }
  std::optional<CheckpointAdmission::Flight> flight = admission.begin();
  if (!flight) {
    answer(completion, TPError("Checkpoint is busy"));
    return;
  }
  checkpoints.stopAutosave();
  CheckpointAdmission::Authority authority = admission.authority(document.generation);
  std::shared_ptr<const CheckpointWrite> write;
  try {
    write = std::make_shared<const CheckpointWrite>(prepareWrite(editor));
  } catch (const std::exception& failure) {
    finishCheckpoint(editor, *flight, authority, 0, {{}, std::string(failure.what())}, completion, includeSnapshot);
    return;
  }
  document.saveState = "saving";
  editor.publish();
  auto result = std::make_shared<CheckpointResult>();
  editor.onWorker(
      [write, result, saving = saveInFlight()] {
        try {
          result->data = writeCheckpoint(*write);
        } catch (const AnnotationStorageLost& failure) {
          result->error = failure.what();
          result->storageLost = true;
        } catch (const std::exception& failure) {
          result->error = failure.what();
        } catch (...) {
          result->error = kInvalidEditorCommand;
        }
        // The engine may end before the state that reports it is published.
        if (result->error) qCWarning(savingLog, "Saving the annotations failed: %s", result->error->c_str());
      },
      [flight = *flight, authority, revision = write->revision, result, completion,
       includeSnapshot](TPDesktopEditor& owner) {
        finishCheckpoint(owner, flight, authority, revision, std::move(*result), completion, includeSnapshot);
      },
      [completion] { answer(completion, TPError(kEditorDisposed)); });
}

/// Answers the requester of a finished flight.
void answerRequester(TPDesktopEditor& editor, CheckpointAdmission::Authority authority, std::uint64_t revision,
                     const CheckpointResult& result, const Completion& completion, bool includeSnapshot) {
  if (!completion) return;
  const EditorDocument& document = editor.document();
  if (authority.document != document.generation) {
    completion(TPError(kAccessChanged));
  } else if (includeSnapshot) {
    if (document.suspended || authority.policy != editor.checkpoints().admission.access() || document.closing) {
      completion(TPError(kAccessChanged));
    } else if (result.error) {
      completion(TPError(*result.error));
    } else {
      completion(
          mapOf({{"bytes", FlutterValue::bytes(result.data)}, {"revision", static_cast<std::int64_t>(revision)}}));
    }
  } else if (result.error) {
    completion(TPError(*result.error));
  } else {
    completion(editor.state());
  }
}

/// After a flight: the request that waited for it, else a follow-up when changes arrived meanwhile.
void continueAfterFlight(TPDesktopEditor& editor, bool again) {
  EditorCheckpoints& checkpoints = editor.checkpoints();
  const EditorDocument& document = editor.document();
  if (checkpoints.waiting) {
    EditorCheckpoints::Waiting waiting = std::move(*checkpoints.waiting);
    checkpoints.waiting.reset();
    if (!waiting.includeSnapshot) {
      startCheckpoint(editor, std::move(waiting.completion), false);
      return;
    }
    if (!document.suspended && waiting.authority.document == document.generation &&
        waiting.authority.policy == checkpoints.admission.access() && !document.closing) {
      startCheckpoint(editor, std::move(waiting.completion), true);
      return;
    }
    answer(waiting.completion, TPError(kAccessChanged));
  }
  if (again && document.owner != nullptr && !document.preview) startCheckpoint(editor, {}, false);
}

void finishCheckpoint(TPDesktopEditor& editor, CheckpointAdmission::Flight flight,
                      CheckpointAdmission::Authority authority, std::uint64_t revision, CheckpointResult result,
                      const Completion& completion, bool includeSnapshot) {
  EditorDocument& document = editor.document();
  CheckpointAdmission::Outcome outcome;
  try {
    outcome = editor.checkpoints().admission.finish(flight, !result.error);
  } catch (const std::exception& broken) {
    // Every flight is finished once; should that ever fail, the requester is still answered, and nothing is
    // taken to be saved.
    result.error = result.error.value_or(broken.what());
  }
  if (authority.document == document.generation) {
    // A closed or reopened document keeps its successor's state.
    document.saveState = result.error ? "error" : outcome.clean ? "saved" : "pending";
    document.error = result.error.value_or(document.refusal);
    editor.checkpoints().storageLost = result.storageLost;
    if (!result.storageLost) editor.checkpoints().lossAnsweredFor.reset();
    editor.publish();
  }
  answerRequester(editor, authority, revision, result, completion, includeSnapshot);
  continueAfterFlight(editor, outcome.again);
}

}  // namespace

void TPDesktopEditor::checkpoint(CheckpointCompletion completion, bool includeSnapshot) {
  startCheckpoint(*this, std::move(completion), includeSnapshot);
}

void TPDesktopEditor::saveBeforeDisposal() {
  const EditorDocument& document = document_;
  const CheckpointAdmission& admission = checkpoints_->admission;
  // As for any checkpoint, a preview has nothing to save and a reviewed note in adoption is not saved half-way.
  if (document.owner == nullptr || document.preview || reviewed_.busy || !admission.dirty()) return;
  // A flight that began after the last change saves it already.
  const std::optional<CheckpointAdmission::Flight>& flight = admission.active();
  if (flight && flight->document == admission.document() && flight->intent == admission.intent()) return;
  auto write = std::make_shared<const CheckpointWrite>(prepareWrite(*this));
  // Behind the flight under way, if any: writes of one editor never overlap. Nobody is left to answer.
  worker_->async([write, saving = saveInFlight()] {
    try {
      writeCheckpoint(*write);
    } catch (const std::exception& failure) {
      qCWarning(savingLog, "Saving the annotations of a closed editor failed: %s", failure.what());
    }
  });
}

void TPDesktopEditor::scheduleSave() {
  EditorDocument& document = document_;
  if (document.opening || document.preview || document.owner == nullptr) return;
  EditorCheckpoints& checkpoints = *checkpoints_;
  checkpoints.admission.recordChange();
  document.saveState = "pending";
  armAutosave(*this);
}

void TPDesktopEditor::catalogChanged() {
  EditorDocument& document = document_;
  std::shared_ptr<PDFCatalogController> owner = document.owner;
  std::string error = owner != nullptr ? owner->error().value_or("") : "";
  if (!error.empty()) {
    document.error = error;
    document.saveState = "error";
  }
  // A page-list edit in flight is answered by its own completion (`edit`), never from here: a notification of
  // some other change must not answer an edit that has not run.
  if (!document.opening && owner != nullptr && !owner->busy() && error.empty()) {
    std::uint64_t revision = owner->catalog()->revision();
    if (revision != observed_.catalogRevision) {
      observed_.catalogRevision = revision;
      document.refusal.clear();
      scheduleSave();
    }
    if (!canvas_->hasActiveDrawing()) observed_.drawingRevision = canvas_->drawingRevision();
  }
  publish();
  if (owner != nullptr && !owner->busy() && !owner->adopting() && !canvas_->hasActiveDrawing() &&
      canvas_->drawingRevision() != observed_.drawingRevision)
    acceptCanvasChange();
}

}  // namespace tolvo_pdf::macos
