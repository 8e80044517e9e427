// The editor's storage methods: checkpoints and saves, workspace links, review progress and the sync journal.
#include <memory>

#include <QKeyEvent>  // the editor header names event types it does not declare

#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/save/EditorCheckpoints.h"
#include "platform/plugin/editor/save/EditorMoment.h"
#include "platform/plugin/editor/save/ScopedRecordRequests.h"
#include "platform/plugin/editor/save/SyncJournal.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {
namespace {

bool writes(const EditorCall& call) { return call.call.method.starts_with("write"); }

/// Runs `work` on the editor's worker and answers `result` once with what `judge` makes of its outcome; an editor
/// that is gone by then answers "Editor disposed". `settle` runs first on the main thread (clearing a busy flag).
template <class Job>
void runGuarded(TPDesktopEditor& editor, std::shared_ptr<const Job> job, FlutterReply (*work)(const Job&),
                FlutterReply (*judge)(const Job&, const EditorMoment&, FlutterReply), void (*settle)(TPDesktopEditor&),
                FlutterResult result) {
  auto outcome = std::make_shared<FlutterReply>(FlutterValue::null());
  editor.onWorker([job, work, outcome] { *outcome = work(*job); },
                  [job, judge, settle, outcome, result](TPDesktopEditor& owner) {
                    settle(owner);
                    result(judge(*job, editorMoment(owner), std::move(*outcome)));
                  },
                  [result] { result(TPError(kEditorDisposed)); });
}

void scopedRecordMethod(TPDesktopEditor& editor, EditorCall& call, ScopedRecordKind kind) {
  if (editor.jobs().reviewStorageBusy) {
    call.result(scopedRecordBusy(kind));
    return;
  }
  auto job = std::make_shared<const ScopedRecordJob>(makeScopedRecordJob(
      kind, writes(call), call.options, editor.document(), editor.document().generation, editor.textPolicy().epoch));
  editor.jobs().reviewStorageBusy = true;
  runGuarded<ScopedRecordJob>(
      editor, std::move(job), runScopedRecordJob, judgeScopedRecordReply,
      [](TPDesktopEditor& owner) { owner.jobs().reviewStorageBusy = false; }, call.result);
}

}  // namespace

void workspaceLinksMethod(TPDesktopEditor& editor, EditorCall& call) {
  scopedRecordMethod(editor, call, ScopedRecordKind::workspaceLinks);
}

void reviewProgressMethod(TPDesktopEditor& editor, EditorCall& call) {
  scopedRecordMethod(editor, call, ScopedRecordKind::reviewProgress);
}

void syncJournalMethod(TPDesktopEditor& editor, EditorCall& call) {
  EditorCheckpoints& checkpoints = editor.checkpoints();
  require(!checkpoints.journalBusy, "Sync journal is busy");
  auto job = std::make_shared<const SyncJournalJob>(makeSyncJournalJob(
      writes(call), call.options, editor.document(), checkpoints.admission.authority(editor.document().generation)));
  checkpoints.journalBusy = true;
  runGuarded<SyncJournalJob>(
      editor, std::move(job), runSyncJournalJob, judgeSyncJournalReply,
      [](TPDesktopEditor& owner) { owner.checkpoints().journalBusy = false; }, call.result);
}

void checkpointMethod(TPDesktopEditor& editor, EditorCall& call) {
  editor.checkpoint([result = call.result](FlutterReply reply) { result(std::move(reply)); }, true);
}

void saveMethod(TPDesktopEditor& editor, EditorCall& call) {
  // A failed checkpoint answers its own error; any other outcome answers the state as it is when it comes back.
  editor.checkpoint(
      [result = call.result, weak = editor.weak()](FlutterReply reply) {
        if (std::holds_alternative<FlutterError>(reply)) {
          result(std::move(reply));
        } else if (auto owner = weak.lock()) {
          result(owner->state());
        } else {
          result(TPError(kEditorDisposed));
        }
      },
      false);
}

}  // namespace tolvo_pdf::macos
