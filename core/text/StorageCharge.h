#pragma once

#include <cstddef>

#include "core/text/RichText.h"

namespace tolvo_pdf::text {

/// What a stored rich text counts against the persistence budgets: 2 × (text + metadata bytes) + 256 a paragraph
/// + 384 a run + 64 a list ancestor + 128. A function of the value alone; equal texts are charged equally.
std::size_t richTextPersistenceCharge(const RichText& text);

/// An estimate of the memory the value occupies, following its containers' capacities and its strings' own
/// capacities (a short string counts its inline buffer) plus a terminator each. Equal values may differ here.
std::size_t richTextStorageBytes(const RichText& text);

}  // namespace tolvo_pdf::text
