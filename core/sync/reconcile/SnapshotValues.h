#pragma once

// The annotation snapshot as the reconciler reads it: the catalog, an optional pending text draft and the receipts
// of consumed annotation applications. These values belong to the annotation store; until its snapshot codec is
// in place they are declared here with the fields and orders the store defines for them.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"
#include "core/drawing/Identity.h"
#include "core/drawing/Mark.h"
#include "core/text/RichText.h"

namespace tolvo_pdf::drawing {

/// A consumed annotation application: which application produced which object on which page.
struct AppliedAnnotationReceipt {
  MarkId applicationId;
  /// 64 lowercase hexadecimal characters for every receipt the program writes.
  std::string sourceTag;
  PageId page;
  MarkId outputId;

  friend bool operator==(const AppliedAnnotationReceipt&, const AppliedAnnotationReceipt&) = default;
};

/// A text box being written on one page; an all-zero mark identity names a box that does not exist yet.
struct TextBoxDraft {
  PageId page;
  Mark mark;
};

/// Text being written through regions of one or more pages; without `existingStory` it is a new story.
struct PageTextDraft {
  std::optional<MarkId> existingStory;
  text::RichText text;
  std::vector<PageTextRegion> regions;
};

/// The unfinished state of a rich-text edit, bound to the catalog it was taken from by a catalog digest.
struct TextDraft {
  std::string baseCatalogDigest;
  std::variant<TextBoxDraft, PageTextDraft> content;
  text::TextRange selection;
};

/// All annotations of one document: copied and moved whole.
struct AnnotationSnapshot {
  PageCatalog catalog;
  std::optional<TextDraft> draft;
  /// Oldest first.
  std::vector<AppliedAnnotationReceipt> receipts;
};

}  // namespace tolvo_pdf::drawing
