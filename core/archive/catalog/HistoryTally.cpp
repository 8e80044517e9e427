/*
 * Keeps a running memory charge for the page lists of history commands, counting a page, story,
 * rich text or image once however many lists share it. Objects are known by address: the first
 * reference adds the charge and the last one takes it away. `estimate` joins that sum with the
 * slots of the lists. A command must be added before it is removed, and must stay alive in
 * between, since a freed address could come back as another object.
 */
#include "core/archive/catalog/HistoryTally.h"

#include <algorithm>

#include "core/text/StorageCharge.h"

namespace tolvo_pdf::drawing::detail {
namespace {

// The charges of the estimate are fixed numbers of the history format's budget, not the sizes of this build's
// types: the same pages must be refused or admitted on every build.
constexpr std::uint64_t kCommandSlot = 48;
constexpr std::uint64_t kListSlot = 16;
constexpr std::uint64_t kPage = 168;
constexpr std::uint64_t kStory = 80;
constexpr std::uint64_t kRegionSlot = 48;
constexpr std::uint64_t kInlineString = 23;
constexpr std::uint64_t kMarkSlot = 688;
constexpr std::uint64_t kPointSlot = 16;
constexpr std::uint64_t kFactorSlot = 8;
constexpr std::uint64_t kPressureSlot = 8;

// The heap block of a string whose characters live outside the string object, else the inline charge.
std::uint64_t stringBytes(const std::string& text) {
  const char* object = reinterpret_cast<const char*>(&text);
  const char* data = text.data();
  bool inline_ = data >= object && data < object + sizeof text;
  // A string on the heap pays for its capacity and the terminator: capacity 64 costs 65.
  return inline_ ? kInlineString : text.capacity() + 1;
}

// Charges what this mark alone owns, by capacity, so that spare room counts too. Rich text and
// images may be shared between marks, so `addPage` charges them separately.
std::uint64_t markBytes(const Mark& mark) {
  std::uint64_t bytes = kPointSlot * mark.points.capacity() + kFactorSlot * mark.widthFactors.capacity();
  if (mark.pen) bytes += kPressureSlot * mark.pen->pressures.capacity();
  bytes += stringBytes(mark.text);
  bytes += legacyMetadataStorageCharge(mark.legacyMetadata);
  if (mark.sourceAnchor) bytes += mark.sourceAnchor->pageTextDigest.size();
  return bytes;
}

std::uint64_t pageBytes(const CatalogPage& page) {
  std::uint64_t bytes = kPage;
  if (const auto* source = std::get_if<PDFPageSource>(&page.backing)) bytes += stringBytes(source->assetKey);
  // Slots are charged even when unused: 3 marks in a vector with room for 4 cost 4 * 688 = 2752
  // before their own contents.
  bytes += kMarkSlot * page.marks.capacity();
  for (const Mark& mark : page.marks) bytes += markBytes(mark);
  return bytes;
}

std::uint64_t storyBytes(const PageTextStory& story) {
  return kStory + kRegionSlot * story.regions.capacity() + text::richTextStorageBytes(story.text);
}

}  // namespace

HistoryTally HistoryTally::of(const std::vector<std::shared_ptr<const PageCatalog::Command>>& commands,
                              std::size_t count) {
  HistoryTally tally;
  // Tallies the first `count` commands, so `count` must not exceed the list's size.
  for (std::size_t i = 0; i < count; ++i) tally.add(*commands[i]);
  return tally;
}

void HistoryTally::add(const PageCatalog::Command& command) {
  addList(command.before);
  addList(command.after);
}

void HistoryTally::remove(const PageCatalog::Command& command) {
  removeList(command.before);
  removeList(command.after);
}

std::uint64_t HistoryTally::estimate(const CatalogPageList& next, std::size_t commandSlots) const {
  std::uint64_t total =
      kCommandSlot * commandSlots + kListSlot * next.capacity() + kListSlot * listSlots_ + objectBytes_;
  // The map is ordered by list size, so its last key is the longest list tallied.
  std::uint64_t largest = listSizes_.empty() ? 0 : listSizes_.rbegin()->first;
  // Raises the charge for `next` to that of the longest list. With capacity 10 and a longest list
  // of 12, 160 bytes grow by 32 to 192. The test also keeps the unsigned subtraction from
  // wrapping.
  if (largest > next.capacity()) total += kListSlot * (largest - next.capacity());
  return total;
}

// Uses a tally of its own, so nothing is discounted for pages that the history already holds.
std::uint64_t HistoryTally::estimateAlone(const CatalogPageList& next) {
  HistoryTally tally;
  for (const auto& page : next) tally.addPage(*page);
  return tally.objectBytes_ + kListSlot * next.capacity();
}

void HistoryTally::addList(const CatalogPageList& list) {
  // Counts the size and not the capacity, so that `removeList` can subtract exactly what was
  // added.
  listSlots_ += list.size();
  ++listSizes_[list.size()];
  for (const auto& page : list) addPage(*page);
}

void HistoryTally::removeList(const CatalogPageList& list) {
  listSlots_ -= list.size();
  auto size = listSizes_.find(list.size());
  // A size that no list has any more must leave the map, or `estimate` would still take it for the
  // longest.
  if (--size->second == 0) listSizes_.erase(size);
  for (const auto& page : list) removePage(*page);
}

void HistoryTally::addPage(const CatalogPage& page) {
  auto [entry, added] = pages_.try_emplace(&page);
  // The count is tested before it grows, so only the first reference goes on to the charges. The
  // page's story, texts and images therefore gain references once a page, not once a list.
  if (entry->second.count++ > 0) return;
  entry->second.charge = pageBytes(page);
  objectBytes_ += entry->second.charge;
  if (page.story) addObject(stories_, page.story.get(), storyBytes(*page.story));
  for (const Mark& mark : page.marks) {
    if (mark.richText) addObject(texts_, mark.richText.get(), text::richTextStorageBytes(*mark.richText));
    if (mark.image) addObject(images_, mark.image.get(), mark.image->encoded.size());
  }
}

void HistoryTally::removePage(const CatalogPage& page) {
  auto entry = pages_.find(&page);
  if (--entry->second.count > 0) return;
  // Subtracts the charge stored on entry instead of computing it again, so the total returns to
  // where it was.
  objectBytes_ -= entry->second.charge;
  pages_.erase(entry);
  if (page.story) removeObject(stories_, page.story.get());
  for (const Mark& mark : page.marks) {
    if (mark.richText) removeObject(texts_, mark.richText.get());
    if (mark.image) removeObject(images_, mark.image.get());
  }
}

void HistoryTally::addObject(Objects& objects, const void* object, std::uint64_t charge) {
  auto [entry, added] = objects.try_emplace(object);
  if (entry->second.count++ > 0) return;
  entry->second.charge = charge;
  objectBytes_ += charge;
}

void HistoryTally::removeObject(Objects& objects, const void* object) {
  // The object must have been added before: the result of the search is used without a test.
  auto entry = objects.find(object);
  if (--entry->second.count > 0) return;
  objectBytes_ -= entry->second.charge;
  objects.erase(entry);
}

}  // namespace tolvo_pdf::drawing::detail
