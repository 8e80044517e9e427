#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"
#include "core/drawing/Mark.h"
#include "core/text/RichText.h"

namespace tolvo_pdf::drawing {

/// A text box being written on one page: tool text box, page-local, with rich text, text mode 0, unlocked. Its id
/// is zero for a box that does not exist yet; its sticky parent is set when the box lies on a sticky note's paper.
struct TextBoxDraft {
  PageId page;
  Mark mark;
};

/// Text flowing over 1..256 regions of one or more pages: a new story, or the edit of an existing one.
struct PageTextDraft {
  std::optional<MarkId> existingStory;
  text::RichText text;
  std::vector<PageTextRegion> regions;
};

/// The unfinished state of one rich-text edit, kept so that it survives a crash and travels with the annotations.
/// It is bound by `baseCatalogDigest` to the catalog it was taken from, and checked against a catalog before it is
/// restored or committed. A plain value.
struct TextDraft {
  std::string baseCatalogDigest;  ///< 64 lowercase hexadecimal characters
  std::variant<TextBoxDraft, PageTextDraft> content;
  /// Bytes of the plain text of the draft's rich text.
  text::TextRange selection;
};

constexpr std::size_t kMaxTextDraftBytes = 10485760;
constexpr std::size_t kMaxTextDraftRegions = 256;

/// The digest that binds a draft to `catalog`. Under admission `standard`: the SHA-256 of the catalog archive.
/// Otherwise a chain over the pages (each without marks and story), each mark's content digest and each story once,
/// so that a large catalog is never encoded whole; undo history never enters it.
std::string textDraftCatalogDigest(const PageCatalog& catalog);

/// Returns when the draft is well formed and fits `catalog`: the same document version, its page, sticky paper or
/// story still there, and an edited box differing from the stored one in its text only.
void validateTextDraft(const TextDraft& draft, const PageCatalog& catalog);

/// Validates the draft, then writes it into `catalog` as one undoable change: a new box becomes the page's last mark
/// under a fresh id; an edited box replaces the stored one; page text goes to `PageCatalog::commitPageText` with
/// `papers` and `insertionPage`, which a text box refuses.
PageTextCommit commitTextDraft(PageCatalog& catalog, const TextDraft& draft, std::vector<PageTextPaper> papers,
                               std::optional<PageId> insertionPage);

/// The recovery archive "TLVODRFT" of a well-formed draft, at most 10 MiB: version 2 for a box on sticky paper,
/// else 1. Pure.
std::vector<std::uint8_t> encodeTextDraft(const TextDraft& draft);
/// Reads a "TLVODRFT" archive of version 1 or 2, the size and trailer checked before anything else and every
/// length before it allocates; the result is well formed. Pure.
TextDraft decodeTextDraft(std::span<const std::uint8_t> bytes);

}  // namespace tolvo_pdf::drawing
