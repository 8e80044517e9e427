/*
 * Adds notes to a snapshot so that repeating an application adds nothing, either one at a time
 * from a command or in bulk from a prepared snapshot. The receipts are the memory for this: both
 * paths look up the application id first, and a known id with a different payload is an error.
 * Both build their result in copies and assign it to the caller's snapshot after the last check,
 * so a failed check leaves that snapshot as it was.
 */
#include "core/store/snapshot/ReviewedNotes.h"

#include <cmath>
#include <map>
#include <set>

#include "core/archive/catalog/CatalogArchive.h"
#include "core/base/Hex.h"
#include "core/drawing/geometry/NoteIcon.h"
#include "core/drawing/store/Store.h"
#include "core/store/snapshot/CappedWriter.h"
#include "core/store/snapshot/SnapshotRules.h"

namespace tolvo_pdf::drawing {
namespace {

// Part of the digested bytes. Changing it would change the digest of a repeated command, which
// would then be refused as a changed payload by the receipt already stored.
constexpr std::string_view kNoteDigestMagic = "TolvoPDF reviewed note v1";
constexpr std::size_t kMaxReviewedNoteBytes = 16384;
constexpr std::size_t kMaxReviewedNoteUnits = 4096;
/// A transport archive without a draft: its header, trailer and receipt count.
constexpr std::size_t kTransportFrameBytes = 152;
// Must equal what writeReceipt emits: 16 + 64 + 16 + 16.
constexpr std::size_t kTransportReceiptBytes = 112;

void checkCommand(const ReviewedNoteCommand& command) {
  const char* invalid = "Invalid reviewed note command";
  require(!command.applicationId.isZero() && !command.page.isZero() && isLowerHex(command.sourceTag, 64) &&
              !command.text.empty() && command.text.size() <= kMaxReviewedNoteBytes &&
              command.text.find('\0') == std::string::npos,
          invalid);
  // Comes after the byte limit, so the conversion works on text of bounded size.
  require(noteTextUTF16(command.text).size() <= kMaxReviewedNoteUnits, invalid);
  const TextBox& b = command.bounds;
  auto unit = [](double v) { return std::isfinite(v) && v >= 0 && v <= 1; };
  // The box must have an area: a left equal to the right is refused.
  require(unit(b.left) && unit(b.top) && unit(b.right) && unit(b.bottom) && b.right > b.left && b.bottom > b.top,
          "Invalid reviewed note geometry");
}

// Digests everything the command says. The text is the one field of varying length and has its
// length in front, so two different commands cannot run together into the same bytes; this needs
// the 64-character tag that checkCommand ensures.
std::string payloadDigest(const ReviewedNoteCommand& command) {
  detail::CappedWriter out(kMaxAnnotationTransportBytes, 0, "Annotation snapshot exceeds transport limit");
  out.bytes(kNoteDigestMagic);
  out.identity(command.applicationId);
  out.bytes(command.sourceTag);
  out.identity(command.page);
  // Negative zero digests as zero: the same box, the same payload.
  for (double v : {command.bounds.left, command.bounds.top, command.bounds.right, command.bounds.bottom}) {
    out.f64(v == 0 ? 0.0 : v);
  }
  out.integer(static_cast<std::uint32_t>(command.text.size()));
  out.bytes(command.text);
  return dataSHA256(out.data());
}

// Points into the given vector, so the result is good only until that vector changes.
const AppliedAnnotationReceipt* receiptOf(const std::vector<AppliedAnnotationReceipt>& receipts, MarkId application) {
  for (const AppliedAnnotationReceipt& receipt : receipts)
    if (receipt.applicationId == application) return &receipt;
  return nullptr;
}

// The target page for a prepared page: the one with its id and backing, else the only one with its backing.
std::optional<std::size_t> targetPage(const PageCatalog& catalog, const CatalogPage& prepared) {
  for (std::size_t i = 0; i < catalog.pageCount(); ++i) {
    const CatalogPage& page = catalog.page(i);
    if (page.id == prepared.id && sameBacking(page.backing, prepared.backing)) return i;
  }
  // No page matched by id. One page with this backing is taken; two, such as a page and its
  // duplicate, leave no way to choose and give none.
  std::optional<std::size_t> only;
  for (std::size_t i = 0; i < catalog.pageCount(); ++i) {
    if (!sameBacking(catalog.page(i).backing, prepared.backing)) continue;
    if (only) return std::nullopt;
    only = i;
  }
  return only;
}

}  // namespace

AppliedAnnotationReceipt applyReviewedNote(AnnotationSnapshot& snapshot, const ReviewedNoteCommand& command) {
  checkCommand(command);
  DrawingAdmission admission = snapshot.catalog.admission();
  detail::validateReviewedNotes(snapshot.receipts, admission);
  std::string digest = payloadDigest(command);
  // A repeat returns the first receipt before the draft, limit and page tests, so it succeeds even
  // while a draft is open or after the page is gone.
  if (const AppliedAnnotationReceipt* earlier = receiptOf(snapshot.receipts, command.applicationId)) {
    require(earlier->sourceTag == digest, "Reviewed note application payload changed");
    return *earlier;
  }
  // A draft is bound to the digest of the catalog, which a new mark would change.
  require(!snapshot.draft, "Finish text editing before adding a reviewed note");
  require(admission != DrawingAdmission::standard || snapshot.receipts.size() < kMaxAnnotationReceipts,
          "Reviewed note receipt limit reached");
  std::optional<std::size_t> index = snapshot.catalog.indexOf(command.page);
  require(index.has_value(), "Reviewed note page changed");

  // A scratch store, used to build one mark; the mark is then copied out and the store dropped.
  Store store(DrawingAdmission::standard);
  store.note(0, command.bounds, command.text, std::nullopt);
  Mark note = store.marks().back();
  // The tag stored is the digest of the whole command, not command.sourceTag. The id must be read
  // before the note is moved away below.
  AppliedAnnotationReceipt receipt{command.applicationId, digest, command.page, note.id};

  PageCatalog catalog = snapshot.catalog;
  std::vector<AppliedAnnotationReceipt> receipts = snapshot.receipts;
  std::vector<Mark> marks = catalog.page(*index).marks;
  marks.push_back(std::move(note));
  receipts.push_back(receipt);
  catalog.replaceMarks(command.page, std::move(marks));
  detail::validateReviewedNotes(receipts, admission);
  if (admission == DrawingAdmission::standard) {
    // The snapshot must still travel as a transport archive without a draft.
    std::size_t room = kMaxAnnotationTransportBytes - kTransportFrameBytes - kTransportReceiptBytes * receipts.size();
    require(encodePageCatalog(catalog).size() <= room, "Reviewed note exceeds annotation transport limit");
  }
  snapshot.catalog = std::move(catalog);
  snapshot.receipts = std::move(receipts);
  return receipt;
}

// Sorts each prepared receipt into one outcome: already applied, unmatched, already present or
// added. A broken preparation throws instead of being counted.
LegacyAugmentation augmentLegacyAnnotations(AnnotationSnapshot& target, const AnnotationSnapshot& prepared,
                                            const std::string& source, const std::vector<PageSize>& pageSizes) {
  detail::validateBinding(target, source, pageSizes, SourceGeometryPrecision::singlePrecision);
  detail::validateBinding(prepared, source, pageSizes, SourceGeometryPrecision::singlePrecision);
  require(!prepared.draft, "Legacy preparation must not contain an editing draft");
  LegacyAugmentation result;
  if (prepared.receipts.empty()) return result;

  AnnotationSnapshot copy = target;
  CatalogProjection projection = copy.catalog.project();
  struct Prepared {
    const Mark* mark;
    std::size_t page;
  };
  // Outputs are looked up by mark id alone, so an id found twice in the prepared catalog is
  // refused.
  std::map<MarkId, Prepared> preparedMarks;
  for (std::size_t p = 0; p < prepared.catalog.pageCount(); ++p) {
    for (const Mark& mark : prepared.catalog.page(p).marks) {
      require(preparedMarks.emplace(mark.id, Prepared{&mark, p}).second, "Duplicate legacy output identity");
    }
  }
  std::set<MarkId> present;
  for (const Mark& mark : projection.marks) present.insert(mark.id);

  for (const AppliedAnnotationReceipt& r : prepared.receipts) {
    // A known application must agree in both digest and output, else it stands for something else.
    if (const AppliedAnnotationReceipt* earlier = receiptOf(copy.receipts, r.applicationId)) {
      require(earlier->sourceTag == r.sourceTag && earlier->outputId == r.outputId,
              "Legacy application payload changed");
      ++result.alreadyApplied;
      continue;
    }
    auto found = preparedMarks.find(r.outputId);
    std::optional<std::size_t> preparedPage = prepared.catalog.indexOf(r.page);
    require(found != preparedMarks.end() && preparedPage.has_value(), "Missing prepared legacy output");
    require(found->second.page == *preparedPage, "Legacy output owner mismatch");
    const CatalogPage& from = prepared.catalog.page(*preparedPage);
    require(std::holds_alternative<PDFPageSource>(from.backing), "Legacy preparation requires source PDF pages");
    std::optional<std::size_t> to = targetPage(copy.catalog, from);
    // No receipt is recorded for an unmatched page, so a later run can still place the note.
    if (!to) {
      ++result.unmatched;
      continue;
    }
    require(copy.catalog.admission() != DrawingAdmission::standard || copy.receipts.size() < kMaxAnnotationReceipts,
            "Legacy application receipt limit reached");
    // Names the target's page, whose id may differ from the prepared one. It is recorded before
    // the presence test, so a mark already there also gains its receipt and the next run counts it
    // as applied.
    copy.receipts.push_back({r.applicationId, r.sourceTag, copy.catalog.page(*to).id, r.outputId});
    if (!present.insert(r.outputId).second) {
      ++result.alreadyPresent;
      continue;
    }
    Mark mark = *found->second.mark;
    // Projected marks refer to pages by position, so a note from prepared page 0 that matches
    // target page 2 must carry 2.
    mark.page = static_cast<std::int32_t>(*to);
    projection.marks.push_back(std::move(mark));
    ++result.added;
  }
  // With receipts alone added, the catalog is unchanged and the draft's digest still holds.
  if (result.added != 0) {
    copy.catalog.replaceProjectedMarks(std::move(projection.marks));
    if (copy.draft) copy.draft->baseCatalogDigest = textDraftCatalogDigest(copy.catalog);
  }
  if (copy.catalog.admission() != DrawingAdmission::standard) {
    detail::validateBinding(copy, source, pageSizes, SourceGeometryPrecision::singlePrecision);
  } else {
    // Run for its checks, with the archive discarded: a result too large to travel throws before
    // the target is touched.
    encodeAnnotationSnapshot(copy, source, pageSizes, true);
  }
  target.catalog = std::move(copy.catalog);
  target.receipts = std::move(copy.receipts);
  target.draft = std::move(copy.draft);
  return result;
}

}  // namespace tolvo_pdf::drawing
