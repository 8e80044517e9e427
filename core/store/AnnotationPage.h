#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/Identity.h"
#include "core/store/AnnotationDocument.h"
#include "core/store/AnnotationMark.h"

namespace tolvo_pdf::drawing {

/// Tags of the document index's keys that pages own; byte 0 of a key. The workspace keeps its own entries in the
/// same index under other tags.
enum class AnnotationKeyTag : std::uint8_t {
  page = 1,       ///< the page record "TLVOPGV1" of a page
  ownership = 2,  ///< the item record "TLVOITEM" of a mark, on whichever page holds it
  group = 4,      ///< the group record "TLVOGRP1" of a group
};

/// Document index keys: the tag, the 16-byte identity, zero bytes.
AnnotationKey annotationPageKey(PageId page);
AnnotationKey annotationOwnershipKey(MarkId mark);
AnnotationKey annotationGroupKey(MarkId group);
/// Page index keys. Order: 24 zero bytes and the order number big-endian, so that key order is numeric order.
/// Identity: the mark's identity and 16 zero bytes. Sticky: the note's identity, then the held mark's.
AnnotationKey annotationOrderKey(std::uint64_t order);
AnnotationKey annotationIdentityKey(MarkId mark);
AnnotationKey annotationStickyKey(MarkId note, MarkId held);

/// The decoded page record of one page.
struct AnnotationPageState {
  PageId pageId;
  PageSize size;                 ///< every stored mark of the page is encoded and decoded with this size
  AnnotationObjectRef metadata;  ///< a blob whose content belongs to the caller
  std::uint64_t count = 0;       ///< marks on the page
  std::uint64_t nextOrder = 0;   ///< the next append's order number; every order in use is below it
  std::optional<AnnotationObjectRef> orderIndex;     ///< order key -> stored mark
  std::optional<AnnotationObjectRef> identityIndex;  ///< identity key -> item record
  std::optional<AnnotationObjectRef> stickyIndex;    ///< sticky key -> held mark's stored mark
};

/// One mark of a page: its identity, its order number and its stored mark "TLVOMARK".
struct AnnotationPageItem {
  MarkId id;
  std::uint64_t order = 0;
  AnnotationObjectRef mark;
};

/// A listed mark with its stored mark already opened and checked by the listing.
struct AnnotationPageMark {
  AnnotationPageItem item;
  AnnotationMarkReader reader;
};

/// Marks listed by one `scan`.
constexpr std::size_t kAnnotationPageScanBatch = 64;

/// The read-only view of one page in one checkpoint. Every read cross-checks the page record, the item record, the
/// stored mark and the document index, and refuses the page at the first disagreement. Immutable after
/// construction and holds no cache; shows the page as it was in its checkpoint whatever is committed later. Must
/// not outlive its `AnnotationObjects` and `AnnotationDocument`; one thread at a time.
class AnnotationPage {
 public:
  AnnotationPage(AnnotationObjects& objects, AnnotationDocument& document, const AnnotationCheckpoint& checkpoint,
                 PageId page);

  /// The mark of this page with that identity; none when the page does not hold it (another page may).
  std::optional<AnnotationPageItem> find(MarkId id);
  /// At most 64 marks in increasing order from `order` (strictly after it with `after`). A caller lists the page by
  /// starting at (0, false) and continuing after the last order returned until an empty vector comes back.
  std::vector<AnnotationPageItem> scan(std::uint64_t order, bool after);
  /// `scan` that also hands out the reader of each listed mark, which the listing opened and checked anyway: a
  /// caller that reads the marks need not open them again.
  std::vector<AnnotationPageMark> scanMarks(std::uint64_t order, bool after);

  const AnnotationPageState& state() const { return state_; }
  const AnnotationCheckpoint& checkpoint() const { return checkpoint_; }

 private:
  AnnotationObjects& objects_;
  AnnotationDocument& document_;
  AnnotationCheckpoint checkpoint_;
  AnnotationPageState state_;
};

}  // namespace tolvo_pdf::drawing
