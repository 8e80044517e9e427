#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/text/CharacterFormatting.h"
#include "core/text/RichText.h"

namespace tolvo_pdf::text {

/// A favourite is a valid run style without a link; a list holds at most this many, in the user's order.
inline constexpr std::size_t kMaxTextFavorites = 32;
inline constexpr std::size_t kMaxTextFavoritesArchiveBytes = 65536;

/// `style` without its link, checked as a run style.
CharacterStyle fontFavorite(CharacterStyle style);

/// Refuses more than 32 entries, an entry with a link, and an entry that is not a valid run style.
void validateTextFavorites(const std::vector<CharacterStyle>& favorites);

/// The patch that applies `favorite` to text: every property but the link, so applying it keeps links as they are.
CharacterStylePatch favoriteStylePatch(const CharacterStyle& favorite);

/// The "TPDFFAV" archive: the magic, version 1, the count, then (for a non-empty list) one rich-text archive with
/// one empty paragraph a favourite, styled by it.
std::vector<std::uint8_t> encodeTextFavorites(const std::vector<CharacterStyle>& favorites);

/// Reads a favourites archive of at most 64 KiB; refuses one that carries anything but favourites.
std::vector<CharacterStyle> decodeTextFavorites(std::span<const std::uint8_t> bytes);

}  // namespace tolvo_pdf::text
