// A note that the host reviewed, added once per application identity to the page of the PDF text selection that
// the host saw, through one drawing transaction of the catalog controller, and saved at once.

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QString>

#include "core/archive/session/CheckpointAdmission.h"
#include "core/base/Error.h"
#include "core/base/Hex.h"
#include "core/base/Utf8.h"
#include "core/store/snapshot/ReviewedNotes.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/document/AnnotationBudget.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/navigation/NavigationMethods.h"
#include "platform/plugin/editor/pdftext/PdfTextGuards.h"
#include "platform/plugin/editor/review/TPPreparedReviewedNote.h"
#include "platform/plugin/editor/save/EditorCheckpoints.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {

namespace {

// Both text limits count UTF-16 units, as QString does. A character outside the basic plane takes
// two, so 2048 such characters fill a note's 4096.
constexpr std::size_t kMaxTokenUnits = 256;
constexpr std::size_t kMaxNoteTextUnits = 4096;
constexpr std::size_t kIdentityCharacters = 32;
constexpr std::int64_t kEnvelopeVersion = 1;

constexpr char kBusy[] = "Finish the active edit before adding a reviewed note";
constexpr char kInvalidSource[] = "Invalid reviewed note source or text";
constexpr char kAuthorizationChanged[] = "Reviewed note authorization changed";
constexpr char kSelectionChanged[] = "Reviewed note selection changed";

std::string decimal(std::uint64_t value) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion cannot run
  // out of room. It writes no terminator, hence the string built from the two pointers.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

/// "generation:epoch:", the prefix of every selection token of this document under this text policy.
std::string tokenPrefix(std::uint64_t generation, std::uint64_t epoch) {
  // Generation 7 and epoch 3 give "7:3:". The closing colon keeps a token of epoch 31 from passing
  // as one of epoch 3.
  return decimal(generation) + ":" + decimal(epoch) + ":";
}

/// Everything the request was bound to when it was admitted.
struct ReviewedNoteRequest {
  drawing::ReviewedNoteCommand command;
  std::string applicationText;
  std::string pageText;
  std::string token;
  std::uint64_t generation = 0;
  std::uint64_t epoch = 0;
  // Weak, so that the copies of the request held by callbacks do not keep a closed document's
  // controller alive. Later steps lock it and compare it with the current owner.
  std::weak_ptr<PDFCatalogController> owner;
  // Fixed when the request arrives: the editor already held a receipt for this application
  // identity. Such a request still runs the transaction and the save, but skips the selection
  // check and publishes no transition.
  bool alreadyApplied = false;
};

// An editor without a document counts as busy, and that test stands before the calls on the owner.
// The reviewed-note flag admits one application at a time, from the start of its transaction until
// its completion.
bool editorBusy(TPDesktopEditor& editor) {
  const EditorDocument& document = editor.document();
  TPGuardedCanvas& canvas = editor.canvas();
  return editor.reviewedNotes().busy || static_cast<bool>(editor.pendingEdit().result) || document.owner == nullptr ||
         document.owner->busy() || document.preview || document.suspended || document.closing ||
         canvas.hasActiveDrawing() || richTextEditOpen(editor) || canvas.imageCropping();
}

/// A 16-byte identity from its 32 lowercase hexadecimal characters.
template <typename Id>
Id identityOf(const FlutterValue& value) {
  const bool lowercaseHex = value.isString() && value.string().size() == kIdentityCharacters &&
                            value.string().find_first_not_of("0123456789abcdef") == std::string::npos;
  require(lowercaseHex, "Invalid reviewed note identity");
  const std::optional<Bytes> bytes = fromHex(value.string());
  // 32 characters decode to 16 bytes; the size is confirmed before the copy below writes into the
  // identity's byte array.
  require(bytes.has_value() && bytes->size() == kIdentityCharacters / 2, "Invalid reviewed note identity");
  Id id;
  std::copy(bytes->begin(), bytes->end(), id.bytes.begin());
  // A default-constructed identity means that none was given.
  require(id != Id{}, "Missing reviewed note identity");
  return id;
}

bool sourceMatchesScope(const EditorDocument& document, const FlutterValue& scope) {
  // The three values are compared as one list, so their order counts: member, OCR document, hash.
  return scope.isList() &&
         scope == FlutterValue(FlutterValue::List{FlutterValue(document.member), FlutterValue(document.ocrDocument),
                                                  FlutterValue(document.hash)});
}

/// Checks the request's arguments in the order the host relies on and builds the command.
ReviewedNoteRequest requestOf(TPDesktopEditor& editor, const FlutterValue& options) {
  const EditorDocument& document = editor.document();
  const FlutterValue& envelope = options["allowEnvelopeV2"];
  // The integer 1 itself: true, though a number 1 to the other checks, is no opt-in.
  require(!envelope.isBool() && TPInteger(envelope, kEnvelopeVersion, kEnvelopeVersion),
          "Host must opt in to reviewed note transport v2");
  require(sourceMatchesScope(document, options["scope"]), "Reviewed note source changed");

  ReviewedNoteRequest request;
  // The generation and epoch are taken from the editor, not from the host; the token must agree
  // with them, and later steps compare them again.
  request.generation = document.generation;
  request.epoch = editor.textPolicy().epoch;
  const FlutterValue& token = options["token"];
  const FlutterValue& revision = options["sourceRevision"];
  const FlutterValue& text = options["text"];
  // The types are checked before the values are read as strings below.
  require(token.isString() && revision.isString() && text.isString(), kInvalidSource);
  const QString tokenText = QString::fromStdString(token.string());
  const QString noteText = QString::fromStdString(text.string());
  const bool tokenValid = static_cast<std::size_t>(tokenText.size()) <= kMaxTokenUnits &&
                          token.string().starts_with(tokenPrefix(request.generation, request.epoch));
  const auto units = static_cast<std::size_t>(noteText.size());
  // The source revision must be the hash of the token's own bytes, so a token and a revision from
  // different selections do not pass together. A note that is empty, has no visible character or
  // contains a NUL is refused.
  require(tokenValid && revision.string() == TPHash(asBytes(token.string())) && units >= 1 &&
              units <= kMaxNoteTextUnits && !noteText.contains(QChar(u'\0')) && hasVisibleCharacters(noteText),
          kInvalidSource);
  // Checked on the original bytes, because the conversion to QString replaces malformed sequences
  // and would hide them.
  require(utf8::valid(text.string()), "Invalid reviewed note text");

  const FlutterValue& bounds = options["noteBounds"];
  // Comes before the four values are read by index.
  TPArrayNumbers(bounds, 4);
  const FlutterValue::List& values = bounds.list();
  request.command.bounds =
      TextBox{values[0].doubleValue(), values[1].doubleValue(), values[2].doubleValue(), values[3].doubleValue()};
  request.command.applicationId = identityOf<drawing::MarkId>(options["applicationId"]);
  request.command.page = identityOf<drawing::PageId>(options["pageId"]);
  request.command.sourceTag = revision.string();
  request.command.text = text.string();
  request.applicationText = options["applicationId"].string();
  request.pageText = options["pageId"].string();
  request.token = token.string();
  request.owner = document.owner;
  // A known identity is no error here: it marks the request as a repeat, so a host that lost the
  // first answer can ask again.
  for (const drawing::AppliedAnnotationReceipt& receipt : editor.reviewedNotes().receipts) {
    if (receipt.applicationId == request.command.applicationId) request.alreadyApplied = true;
  }
  return request;
}

bool sameBounds(const TextBox& a, const TextBox& b) {
  // Compared exactly, without tolerance: the host has to send back the bounds unchanged. A NaN on
  // either side makes the boxes differ.
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

/// Whether the editor may still add this note: run when the request arrives and again before the controller
/// adopts the edited catalog. Main thread.
void authorize(TPDesktopEditor& editor, const ReviewedNoteRequest& request) {
  const EditorDocument& document = editor.document();
  TPGuardedCanvas& canvas = editor.canvas();
  // The null test comes first because an expired weak owner also locks to null, and two null
  // pointers would compare equal.
  const bool authorized = document.owner != nullptr && document.owner == request.owner.lock() &&
                          document.generation == request.generation && editor.textPolicy().epoch == request.epoch &&
                          !document.suspended && !document.closing && !document.preview &&
                          !editor.textPolicy().commentsDenied && !sourceTextBlocked(editor);
  require(authorized, kAuthorizationChanged);
  // A repeat passes without its selection, which the first application may already have changed.
  if (request.alreadyApplied) return;
  const FlutterValue selection = publishedPdfTextSelection(editor);
  const std::int64_t page = canvas.sourceText().selectedSourceTextPage();
  const auto catalog = document.owner->catalog();
  const std::optional<TextBox> bounds = canvas.sourceText().sourceCommentBounds();
  // The page number is tested for being negative before the cast, which would turn -1 into a huge
  // index, and against the page count before the lookup. The page is then matched by its identity,
  // so a different page that has moved to the same number fails.
  const bool selected = selection["token"] == FlutterValue(request.token) &&
                        selection["canComment"] == FlutterValue(true) && page >= 0 && catalog != nullptr &&
                        static_cast<std::size_t>(page) < catalog->pageCount() &&
                        catalog->page(static_cast<std::size_t>(page)).id == request.command.page &&
                        bounds.has_value() && sameBounds(*bounds, request.command.bounds);
  require(selected, kSelectionChanged);
}

/// The page edit: applies the note to a snapshot of `catalog` and moves it back only after every check passed.
/// Worker queue.
void applyOnWorker(drawing::PageCatalog& catalog, std::vector<drawing::AppliedAnnotationReceipt> receipts,
                   TPPreparedReviewedNote& prepared, const drawing::ReviewedNoteCommand& command) {
  drawing::AnnotationSnapshot snapshot{catalog, std::nullopt, std::move(receipts)};
  // Set before the budget check, which may still throw. A receipt alone therefore does not prove
  // success, and the completion looks at the failure message first.
  prepared.receipt = drawing::applyReviewedNote(snapshot, command);
  // The annotation budget is applied under standard admission only; a catalog admitted otherwise
  // skips it.
  if (snapshot.catalog.admission() == drawing::DrawingAdmission::standard) {
    TPValidateAnnotationBudget(snapshot.catalog.project().marks);
  }
  // Read before the catalog is moved out of the snapshot below.
  prepared.catalogRevision = snapshot.catalog.revision();
  // Parked here rather than given to the editor, which belongs to the main thread; the committed
  // callback hands them over.
  prepared.receipts = std::move(snapshot.receipts);
  catalog = std::move(snapshot.catalog);
}

/// A save for the changes a failed application leaves behind, unless a running checkpoint already covers them.
void saveIfUncovered(TPDesktopEditor& editor) {
  const drawing::CheckpointAdmission& admission = editor.checkpoints().admission;
  const auto& flight = admission.active();
  // A flight counts when it writes the same document and the same intent; one that began before
  // the latest recorded change has an older intent and does not cover it.
  const bool covered = flight && flight->document == admission.document() && flight->intent == admission.intent();
  if (admission.dirty() && !covered) editor.scheduleSave();
}

/// The record the state publishes so that the host can follow its selection token to the one that now exists.
void noteTransition(TPDesktopEditor& editor, const ReviewedNoteRequest& request, const TPPreparedReviewedNote& prepared,
                    std::uint64_t drawingRevision, const std::string& selectionIdentity) {
  const EditorDocument& document = editor.document();
  TPGuardedCanvas& canvas = editor.canvas();
  const auto catalog = document.owner->catalog();
  // The host's old token may be mapped to a new one only if this note is the sole change since the
  // request. With drawing revision 41 at the start, 42 is accepted, while 43 shows that something
  // else was drawn too. The catalog revision and the selection's identity must agree as well.
  const bool holds = !request.alreadyApplied && prepared.committed && editor.textPolicy().epoch == request.epoch &&
                     !document.suspended && !document.closing && !document.preview && catalog != nullptr &&
                     catalog->revision() == prepared.catalogRevision &&
                     canvas.drawingRevision() == drawingRevision + 1 &&
                     canvas.sourceText().sourceTextSelectionIdentity() == selectionIdentity;
  // An earlier record is left as it is.
  if (!holds) return;
  ReviewedNoteState& reviewed = editor.reviewedNotes();
  const std::string result =
      tokenPrefix(request.generation, request.epoch) + canvas.sourceText().sourceTextSelection().token;
  reviewed.transition = mapOf({{"applicationId", FlutterValue(request.applicationText)},
                               {"sourceToken", FlutterValue(request.token)},
                               {"resultToken", FlutterValue(result)}});
  // The record is stamped with the generation, policy epoch and revisions under which it holds.
  reviewed.transitionGeneration = request.generation;
  reviewed.transitionPolicy = request.epoch;
  reviewed.transitionCatalog = prepared.catalogRevision;
  reviewed.transitionDrawing = canvas.drawingRevision();
}

/// Answers with the receipt once the application's checkpoint has replied. Main thread.
void replyAfterCheckpoint(TPDesktopEditor& editor, const ReviewedNoteRequest& request,
                          const drawing::AppliedAnnotationReceipt& receipt, const FlutterReply& checkpoint,
                          const FlutterResult& reply) {
  // A failed save is passed on unchanged, although the note is already in the catalog.
  if (std::holds_alternative<FlutterError>(checkpoint)) {
    reply(checkpoint);
    return;
  }
  const EditorDocument& document = editor.document();
  // The save may take a while, so access is checked once more before any identity is handed out;
  // the note stays saved either way.
  if (document.generation != request.generation || editor.textPolicy().epoch != request.epoch || document.suspended ||
      document.closing) {
    reply(TPError("Reviewed note access changed; saved edits were preserved"));
    return;
  }
  reply(mapOf({{"applicationId", FlutterValue(TPAnnotationId(receipt.applicationId))},
               {"pageId", FlutterValue(TPAnnotationId(receipt.page))},
               {"objectId", FlutterValue(TPAnnotationId(receipt.outputId))}}));
}

/// The transaction's completion, with the controller's failure message or nothing. Main thread.
void finish(TPDesktopEditor& editor, const ReviewedNoteRequest& request,
            const std::shared_ptr<TPPreparedReviewedNote>& prepared, std::uint64_t drawingRevision,
            const std::string& selectionIdentity, const std::optional<std::string>& message,
            const FlutterResult& reply) {
  EditorDocument& document = editor.document();
  // Closing the session has already cleared the busy flag.
  if (document.generation != request.generation || document.owner == nullptr ||
      document.owner != request.owner.lock()) {
    reply(TPError("Reviewed note session changed"));
    return;
  }
  // Runs before the publishing below, so that the state sent to the host already carries the new
  // token.
  noteTransition(editor, request, *prepared, drawingRevision, selectionIdentity);
  // Must be cleared before the checkpoint below: a checkpoint requested while the flag is set is
  // refused with "Reviewed note adoption is pending".
  editor.reviewedNotes().busy = false;
  // An empty message is treated like none; the missing receipt is then caught by the next test.
  if (message && !message->empty()) {
    editor.publish();
    saveIfUncovered(editor);
    reply(TPError(*message));
    return;
  }
  if (!prepared->receipt) {
    editor.publish();
    reply(TPError("Reviewed note was not prepared"));
    return;
  }
  // Observed now, so that the controller's change notification schedules nothing twice.
  editor.observation().catalogRevision = document.owner->catalog()->revision();
  // A stale value here could make catalogChanged take the note's drawing for a separate canvas
  // change and accept it again.
  editor.observation().drawingRevision = editor.canvas().drawingRevision();
  // Records the change, so that the save counts as needed, and arms the autosave timer. The
  // checkpoint below stops the timer when it starts at once. If a flight is under way it waits for
  // that to end, and if another request already waits it is refused, leaving the timer to save the
  // note.
  editor.scheduleSave();
  const drawing::AppliedAnnotationReceipt receipt = *prepared->receipt;
  std::weak_ptr<TPDesktopEditor> weak = editor.weak();
  editor.checkpoint(
      [weak, request, receipt, reply](FlutterReply checkpoint) {
        const std::shared_ptr<TPDesktopEditor> later = weak.lock();
        if (later == nullptr) {
          reply(TPError(kEditorDisposed));
          return;
        }
        replyAfterCheckpoint(*later, request, receipt, checkpoint, reply);
      },
      false);
}

}  // namespace

// Checks and binds the request, then hands the controller four callbacks: the page edit on the
// worker, a second authorization before adoption, the commit that takes over the receipts, and the
// completion that saves and replies. The checks throw before the busy flag is set, so a refused
// request leaves no flag behind.
void applyReviewedPdfNoteMethod(TPDesktopEditor& editor, EditorCall& call) {
  require(!editorBusy(editor), kBusy);
  const ReviewedNoteRequest request = requestOf(editor, call.options);
  std::shared_ptr<PDFCatalogController> owner = editor.document().owner;
  // Comes before authorization and before the drawing revision is read below, so both work from
  // the state it leaves.
  owner->recordCanvasChange();
  authorize(editor, request);

  auto prepared = std::make_shared<TPPreparedReviewedNote>();
  // A copy: the editor's own list stays unchanged unless the transaction commits.
  std::vector<drawing::AppliedAnnotationReceipt> receipts = editor.reviewedNotes().receipts;
  TPGuardedCanvas& canvas = editor.canvas();
  // This revision and the selection identity are the baseline against which the completion judges
  // whether the note was the only change.
  const std::uint64_t drawingRevision = canvas.drawingRevision();
  const std::string selectionIdentity = canvas.sourceText().sourceTextSelectionIdentity();
  // From here on, each way out has to clear the flag, or later notes and checkpoints would be
  // refused.
  editor.reviewedNotes().busy = true;

  std::weak_ptr<TPDesktopEditor> weak = editor.weak();
  auto reply = std::make_shared<FlutterResult>(std::move(call.result));
  // Captures copies and the shared record, not the editor, since it runs off the main thread.
  auto edit = [receipts, prepared, command = request.command](drawing::PageCatalog& catalog) {
    applyOnWorker(catalog, receipts, *prepared, command);
  };
  // The user may have changed the selection or closed the document while the worker ran. Throwing
  // here, also when the editor is gone, refuses the adoption.
  auto admission = [weak, request] {
    const std::shared_ptr<TPDesktopEditor> live = weak.lock();
    require(live != nullptr, kAuthorizationChanged);
    authorize(*live, request);
  };
  auto committed = [weak, prepared] {
    if (const std::shared_ptr<TPDesktopEditor> live = weak.lock()) {
      // Taken over together with the drawing, so that a later request with the same identity is
      // recognised as a repeat.
      live->reviewedNotes().receipts = std::move(prepared->receipts);
      // A moved-from vector has an unspecified content, so it is emptied explicitly.
      prepared->receipts.clear();
    }
    prepared->committed = true;
  };
  auto finished = [weak, request, prepared, drawingRevision, selectionIdentity,
                   reply](const std::optional<std::string>& message) {
    const std::shared_ptr<TPDesktopEditor> live = weak.lock();
    if (live == nullptr) {
      (*reply)(TPError(kEditorDisposed));
      return;
    }
    try {
      finish(*live, request, prepared, drawingRevision, selectionIdentity, message, *reply);
    } catch (const std::exception& error) {
      // Without this, an exception during completion would leave the editor refusing further notes
      // and checkpoints.
      live->reviewedNotes().busy = false;
      (*reply)(TPError(error.what()));
    }
  };
  try {
    owner->performDrawingEdit(std::move(edit), std::move(admission), std::move(committed), std::move(finished));
  } catch (...) {
    // The transaction did not start, so its completion cannot be relied on to clear the flag.
    // Changes recorded before the attempt may still need saving, and the rethrow leaves the error
    // to the caller.
    editor.reviewedNotes().busy = false;
    editor.publish();
    saveIfUncovered(editor);
    throw;
  }
}

}  // namespace tolvo_pdf::macos
