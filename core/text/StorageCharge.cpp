/*
 * Computes two sizes of a rich text by walking its paragraphs: a charge from its contents and a
 * memory estimate from its containers' capacities. The charge must not read a capacity, or equal
 * texts could be charged differently.
 */
#include "core/text/StorageCharge.h"

namespace tolvo_pdf::text {

std::size_t richTextPersistenceCharge(const RichText& text) {
  std::size_t paragraphs = text.paragraphs().size();
  std::size_t runs = 0;
  std::size_t ancestors = 0;
  for (const Paragraph& paragraph : text.paragraphs()) {
    runs += paragraph.runs.size();
    ancestors += paragraph.style.listAncestors.size();
  }
  // One paragraph outside lists with one run, 5 text bytes and 10 metadata bytes costs 2 × (5 + 10
  // + 128 + 64) + 384 = 798.
  return 2 * (text.textBytes() + text.metadataBytes() + 128 * paragraphs + 64) + 384 * runs + 64 * ancestors;
}

std::size_t richTextStorageBytes(const RichText& text) {
  constexpr std::size_t kTerminator = 1;
  const auto& paragraphs = text.paragraphs();
  std::size_t bytes = sizeof(RichText) + paragraphs.capacity() * sizeof(Paragraph);
  for (const Paragraph& paragraph : paragraphs) {
    bytes += paragraph.runs.capacity() * sizeof(Run);
    bytes += paragraph.style.listAncestors.capacity() * sizeof(ListAncestor);
    for (const Run& run : paragraph.runs) {
      const CharacterStyle& style = run.style;
      bytes += run.text.capacity() + style.fontFamily.capacity() + style.fontFace.capacity() + style.link.capacity() +
               4 * kTerminator;
    }
  }
  return bytes;
}

}  // namespace tolvo_pdf::text
