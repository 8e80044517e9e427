/*
 * Stores a list of character styles by putting each on the empty run of a paragraph of its own, so
 * that the rich-text archive does the work of writing and reading styles. Encoding validates the
 * list before it writes, and decoding validates it again after reading. An empty list ends after
 * the header, since a rich text needs at least one paragraph.
 */
#include "core/text/TextFavorites.h"

#include <algorithm>
#include <string_view>

#include "core/base/Bytes.h"
#include "core/base/Error.h"
#include "core/text/RichTextArchive.h"

namespace tolvo_pdf::text {
namespace {

constexpr std::string_view kMagic = "TPDFFAV";
constexpr std::uint8_t kVersion = 1;
// 7 + 1 + 1 bytes. Decoding takes the inner archive from this offset, so it must change along with
// the header.
constexpr std::size_t kHeaderBytes = 9;  // magic, version, count

constexpr const char* kInvalidArchive = "Invalid text favorites archive";

bool isFavoriteParagraph(const Paragraph& paragraph) {
  return paragraph.style == ParagraphStyle{} && paragraph.runs.size() == 1 && paragraph.runs.front().text.empty();
}

}  // namespace

CharacterStyle fontFavorite(CharacterStyle style) {
  // Cleared before the check, so a style isn't refused over a link that is dropped anyway.
  style.link.clear();
  return applying(style, {});
}

void validateTextFavorites(const std::vector<CharacterStyle>& favorites) {
  require(favorites.size() <= kMaxTextFavorites, "At most 32 text favorites are supported");
  for (const CharacterStyle& favorite : favorites) {
    require(favorite.link.empty(), "Text favorites cannot contain links");
    // The result is dropped; the call is made for its check of the style.
    applying(favorite, {});
  }
}

CharacterStylePatch favoriteStylePatch(const CharacterStyle& favorite) {
  validateTextFavorites({favorite});
  CharacterStylePatch patch;
  patch.fontFamily = favorite.fontFamily;
  patch.fontFace = favorite.fontFace;
  patch.fontSize = favorite.fontSize;
  patch.color = favorite.color;
  patch.bold = favorite.bold;
  patch.italic = favorite.italic;
  patch.underline = favorite.underline;
  patch.strikethrough = favorite.strikethrough;
  return patch;
}

std::vector<std::uint8_t> encodeTextFavorites(const std::vector<CharacterStyle>& favorites) {
  validateTextFavorites(favorites);
  ByteWriter out;
  out.bytes(kMagic);
  out.u8(kVersion);
  // The cast loses nothing, as validation has capped the size at 32.
  out.u8(static_cast<std::uint8_t>(favorites.size()));
  if (favorites.empty()) return out.take();
  std::vector<Paragraph> paragraphs;
  paragraphs.reserve(favorites.size());
  for (const CharacterStyle& favorite : favorites)
    paragraphs.emplace_back(ParagraphStyle{}, std::vector<Run>{{{}, favorite}});
  out.bytes(encodeRichText(RichText::fromParagraphs(std::move(paragraphs))));
  return out.take();
}

std::vector<CharacterStyle> decodeTextFavorites(std::span<const std::uint8_t> bytes) {
  require(bytes.size() >= kHeaderBytes && bytes.size() <= kMaxTextFavoritesArchiveBytes, kInvalidArchive);
  ByteReader in(bytes, kInvalidArchive);
  in.expect(kMagic, kInvalidArchive);
  require(in.u8() == kVersion, kInvalidArchive);
  std::uint8_t count = in.u8();
  require(count <= kMaxTextFavorites, kInvalidArchive);
  if (count == 0) {
    // A count of zero allows nothing after the header, so such an archive is exactly 9 bytes long.
    in.expectEnd("Trailing favorites data");
    return {};
  }
  RichText text = decodeRichText(bytes.subspan(kHeaderBytes));
  // A header that says 3 over an archive of 2 paragraphs is refused.
  require(text.paragraphs().size() == count, "Invalid favorites count");
  std::vector<CharacterStyle> favorites;
  favorites.reserve(count);
  for (const Paragraph& paragraph : text.paragraphs()) {
    // Text or paragraph settings would be lost without notice if they were let through.
    require(isFavoriteParagraph(paragraph), "Text favorites contain document content");
    favorites.push_back(paragraph.runs.front().style);
  }
  // A rich-text archive may carry links, so the ban on them has to be enforced here.
  validateTextFavorites(favorites);
  return favorites;
}

}  // namespace tolvo_pdf::text
