#pragma once

#include <vector>

#include "core/drawing/TextCharacter.h"

namespace tolvo_pdf {

/// The characters of one page, one element per text index of the PDF engine, in index order. Shared as
/// `std::shared_ptr<const PageText>`.
struct PageText {
  std::vector<TextCharacter> characters;
};

}  // namespace tolvo_pdf
