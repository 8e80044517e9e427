#pragma once

#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "core/store/AnnotationDigestKey.h"

namespace tolvo_pdf::drawing {

/// A map from digest keys to values for the indexes that every object read looks up: the object layer's buffer and
/// the objects it has verified, and the file store's pack index. They hold tens of thousands of entries for a large
/// document, and a lookup of a node-based map costs a division and a few cache misses. Here the slots are a flat
/// array of small tags and indexes into one vector of entries, so that a lookup touches one slot line and one entry.
///
/// Entries are never erased one by one, only all at once; they are kept in insertion order. A value stays where it
/// is until the next insertion, which may move it (what it owns on the heap, such as a vector's elements, does not
/// move).
template <typename Value>
class AnnotationDigestMap {
 public:
  using Entry = std::pair<AnnotationDigestKey, Value>;

  Value* find(const AnnotationDigestKey& key) {
    std::uint32_t index = locate(key);
    return index == kEmpty ? nullptr : &entries_[index - 1].second;
  }
  const Value* find(const AnnotationDigestKey& key) const {
    std::uint32_t index = locate(key);
    return index == kEmpty ? nullptr : &entries_[index - 1].second;
  }
  bool contains(const AnnotationDigestKey& key) const { return locate(key) != kEmpty; }

  /// The value of `key`, made from `args` when the key is new; the flag tells whether it was.
  template <typename... Args>
  std::pair<Value*, bool> tryEmplace(const AnnotationDigestKey& key, Args&&... args) {
    if (slots_.empty() || 2 * (entries_.size() + 1) > slots_.size()) grow();
    std::size_t at = start(key);
    const std::uint32_t tag = tagOf(key);
    for (;; at = (at + 1) & mask()) {
      Slot& slot = slots_[at];
      if (slot.index == kEmpty) {
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        slot = {tag, static_cast<std::uint32_t>(entries_.size())};
        return {&entries_.back().second, true};
      }
      if (slot.tag == tag && entries_[slot.index - 1].first == key) return {&entries_[slot.index - 1].second, false};
    }
  }
  Value& operator[](const AnnotationDigestKey& key) { return *tryEmplace(key).first; }

  void reserve(std::size_t count) {
    entries_.reserve(count);
    if (2 * count > slots_.size()) rehash(slotsFor(count));
  }
  void clear() {
    entries_.clear();
    slots_.clear();
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  /// The entries in insertion order.
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t index = kEmpty;  ///< one more than the entry's position; kEmpty for a free slot
  };
  static constexpr std::uint32_t kEmpty = 0;

  // A key is a SHA-256: its first eight bytes choose the slot and the next four are the tag that spares most
  // comparisons of whole keys.
  static std::uint32_t tagOf(const AnnotationDigestKey& key) {
    std::uint32_t tag;
    std::memcpy(&tag, key.bytes.data() + 8, sizeof tag);
    return tag;
  }
  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t start(const AnnotationDigestKey& key) const { return AnnotationDigestKeyHash()(key) & mask(); }

  std::uint32_t locate(const AnnotationDigestKey& key) const {
    if (slots_.empty()) return kEmpty;
    const std::uint32_t tag = tagOf(key);
    for (std::size_t at = start(key);; at = (at + 1) & mask()) {
      const Slot& slot = slots_[at];
      if (slot.index == kEmpty) return kEmpty;
      if (slot.tag == tag && entries_[slot.index - 1].first == key) return slot.index;
    }
  }

  // At most half of the slots are used, so that probes stay short.
  static std::size_t slotsFor(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    return capacity;
  }
  void grow() { rehash(slotsFor(entries_.size() + 1)); }
  void rehash(std::size_t capacity) {
    slots_.assign(capacity, Slot{});
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      std::size_t at = start(entries_[i].first);
      while (slots_[at].index != kEmpty) at = (at + 1) & mask();
      slots_[at] = {tagOf(entries_[i].first), static_cast<std::uint32_t>(i + 1)};
    }
  }

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
};

}  // namespace tolvo_pdf::drawing
