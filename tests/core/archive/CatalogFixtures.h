/*
 * Builds valid pages, marks and text for tests to alter and hand to a PageCatalog. Page and mark
 * builders draw a new identity on each call, so their results can be combined without clashes, and
 * a test that wants a clash must copy an id itself. Sharing works the other way: a story, image or
 * rich text counts as shared when several owners hold the same pointer. The estimate at the end
 * relies on that, since it recomputes the catalog's own history byte count from its lists and
 * commands and charges a shared object once.
 */
#pragma once

// Pages, marks, text and a reference history estimate for the page catalog's tests.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"
#include "core/base/Error.h"
#include "core/base/Hex.h"
#include "core/base/Sha256.h"
#include "core/drawing/Mark.h"
#include "core/text/RichText.h"
#include "core/text/StorageCharge.h"
#include "tests/core/archive/SessionFixtures.h"

namespace tolvo_pdf::drawing::testing {

inline constexpr PageSize kLetter{612, 792};
inline constexpr DrawingAdmission kStandard = DrawingAdmission::standard;
inline constexpr DrawingAdmission kComplete = DrawingAdmission::complete;

// The SHA-256 of the name in hex has the 64 characters that a PDF page reference needs. Equal
// names give equal keys, so pages made with the same asset name refer to one PDF.
inline std::string assetKey(std::string_view name) { return sha256Hex(asBytes(name)); }

inline PaperTemplate ruled(std::uint8_t kind = 1) {
  return {
      .kind = kind, .spacing = 24, .margin = 24, .lineWidth = 0.5, .background = {1, 1, 1}, .line = {0.75, 0.8, 0.9}};
}

inline CatalogPage pdfPage(std::uint64_t index, std::string_view asset = "source") {
  return {.id = newPageId(), .size = kLetter, .backing = PDFPageSource{assetKey(asset), index}};
}

inline CatalogPage paperPage(std::uint8_t kind = 1) {
  return {.id = newPageId(), .size = kLetter, .backing = ruled(kind)};
}

/// A smoothed pen stroke of `count` points across the page, with a fresh identity.
inline Mark penStroke(double y = 0.3, std::size_t count = 3) {
  Mark mark;
  mark.tool = Tool::pen;
  mark.id = newMarkId();
  // With three points x takes 0.1, 0.367 and 0.633; it stops short of 0.9 because i stays below
  // count. A count of zero gives a mark without points.
  for (std::size_t i = 0; i < count; ++i)
    mark.points.push_back({0.1 + 0.8 * static_cast<double>(i) / static_cast<double>(count), y});
  return mark;
}

/// An image mark of `image` in the top-left corner of the page.
inline Mark imageMark(std::shared_ptr<const ImageAsset> image) {
  Mark mark;
  mark.tool = Tool::image;
  mark.id = newMarkId();
  mark.smoothing = InkSmoothing::straight;
  mark.style = {.red = 0, .green = 0, .blue = 0, .width = 1, .opacity = 1};
  // The four corners in order around the rectangle, starting at the top left.
  mark.points = {{0.1, 0.1}, {0.2, 0.1}, {0.2, 0.2}, {0.1, 0.2}};
  mark.image = std::move(image);
  return mark;
}

inline std::shared_ptr<const ImageAsset> smallImage(std::uint8_t shade = 0x80) {
  // 4 by 4 pixels of four channels, 64 bytes in all. The shade fills the alpha channel too.
  std::vector<std::uint8_t> pixels(4 * 4 * 4, shade);
  return ImageAsset::fromRGBA(4, 4, pixels, ImageBlendMode::normal);
}

inline text::RichText plainText(const std::string& content) {
  return text::RichText::fromParagraphs({text::Paragraph(text::ParagraphStyle{}, {{content, {}}})});
}

/// A region covering the middle of a letter page.
inline text::FlowRegion middleRegion() { return {72, 72, 300, 400}; }

/// `count` pages of the one PDF, each with `marksPerPage` strokes.
inline std::vector<CatalogPage> pdfPages(std::size_t count, std::size_t marksPerPage = 0) {
  // The loop index becomes the page number in the PDF, so pages differ in both identity and source
  // page. With two marks per page the strokes lie at y 0.1 and 0.5.
  std::vector<CatalogPage> pages;
  for (std::size_t i = 0; i < count; ++i) {
    pages.push_back(pdfPage(i));
    for (std::size_t k = 0; k < marksPerPage; ++k)
      pages.back().marks.push_back(penStroke(0.1 + 0.8 * static_cast<double>(k) / static_cast<double>(marksPerPage)));
  }
  return pages;
}

inline std::vector<PageId> idsOf(const PageCatalog& catalog) { return catalog.project().pageIds; }

/// The history estimate as the history's budget defines it, walked object by object over every list.
inline std::uint64_t referenceEstimate(const CatalogPageList& next, const std::vector<PageCatalog::Command>& commands,
                                       std::size_t commandSlots) {
  // The caller passes the slot count because a copied command vector does not show the capacity of
  // the catalog's own array.
  std::uint64_t total = 48 * commandSlots;
  // Objects already charged, by address. Neighbouring commands share most of their pages, and a
  // shared object costs its bytes once.
  std::unordered_set<const void*> pages, stories, texts, images;
  auto stringBytes = [](const std::string& s) -> std::uint64_t {
    const char* object = reinterpret_cast<const char*>(&s);
    // Text stored inside the string object itself has no heap block and is charged a flat 23.
    // Otherwise the charge is the capacity plus the terminator.
    bool inside = s.data() >= object && s.data() < object + sizeof s;
    return inside ? 23 : s.capacity() + 1;
  };
  std::size_t largest = next.capacity();
  auto list = [&](const CatalogPageList& pageList, std::size_t slots) {
    largest = std::max(largest, slots);
    total += 16 * slots;
    for (const auto& page : pageList) {
      // The slots above are charged for every list, but a page seen before adds nothing more.
      if (!pages.insert(page.get()).second) continue;
      total += 168;
      if (page->story && stories.insert(page->story.get()).second)
        total += 80 + 48 * page->story->regions.capacity() + text::richTextStorageBytes(page->story->text);
      if (auto* source = std::get_if<PDFPageSource>(&page->backing)) total += stringBytes(source->assetKey);
      // Capacity, not size, is charged, so spare room in the vector counts as well.
      total += 688 * page->marks.capacity();
      for (const Mark& m : page->marks) {
        total += 16 * m.points.capacity() + 8 * m.widthFactors.capacity();
        if (m.pen) total += 8 * m.pen->pressures.capacity();
        total += stringBytes(m.text) + legacyMetadataStorageCharge(m.legacyMetadata);
        if (m.sourceAnchor) total += m.sourceAnchor->pageTextDigest.size();
        if (m.richText && texts.insert(m.richText.get()).second) total += text::richTextStorageBytes(*m.richText);
        if (m.image && images.insert(m.image.get()).second) total += m.image->encoded.size();
      }
    }
  };
  // The current list is charged by capacity and the command lists by size.
  list(next, next.capacity());
  for (const auto& command : commands) {
    list(command.before, command.before.size());
    list(command.after, command.after.size());
  }
  // Adds the slots by which the longest command list exceeds the current one: with a capacity of 3
  // and a command list of 5 pages, 16 * 2 = 32. `largest` starts at next.capacity(), so the
  // subtraction cannot wrap.
  total += 16 * (largest - next.capacity());
  return total;
}

}  // namespace tolvo_pdf::drawing::testing
