#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "core/store/AnnotationDigestKey.h"

namespace tolvo_pdf::drawing {

/// A map from digest keys to values for the indexes that every object read looks up: the object layer's buffer and
/// the objects it has verified, what its read-ahead opened, and the file store's pack index. They hold tens of
/// thousands of entries for a large document, and a lookup of a node-based map costs a division and a few cache misses.
/// Here the slots are a flat array of small tags and indexes into one vector of entries, so that a lookup touches one
/// slot line and one entry.
///
/// Entries are never erased one by one, only all at once; they are kept in insertion order, in blocks that are
/// never moved: a value stays where it is until the map is cleared, and growing the map copies only the slots.
template <typename Value>
class AnnotationDigestMap {
 public:
  using Entry = std::pair<AnnotationDigestKey, Value>;

  AnnotationDigestMap() = default;
  AnnotationDigestMap(const AnnotationDigestMap&) = delete;
  AnnotationDigestMap& operator=(const AnnotationDigestMap&) = delete;
  ~AnnotationDigestMap() { clear(); }

  Value* find(const AnnotationDigestKey& key) {
    std::uint32_t index = locate(key);
    return index == kEmpty ? nullptr : &entry(index - 1).second;
  }
  const Value* find(const AnnotationDigestKey& key) const {
    std::uint32_t index = locate(key);
    return index == kEmpty ? nullptr : &entry(index - 1).second;
  }
  bool contains(const AnnotationDigestKey& key) const { return locate(key) != kEmpty; }

  /// The value of `key`, made from `args` when the key is new; the flag tells whether it was.
  template <typename... Args>
  std::pair<Value*, bool> tryEmplace(const AnnotationDigestKey& key, Args&&... args) {
    if (slots_.empty() || 4 * (size_ + 1) > 3 * slots_.size()) grow();
    std::size_t at = start(key);
    const std::uint32_t tag = tagOf(key);
    for (;; at = (at + 1) & mask()) {
      Slot& slot = slots_[at];
      if (slot.index == kEmpty) {
        if (size_ == blocks_.size() * kBlockEntries) blocks_.push_back(std::allocator<Entry>().allocate(kBlockEntries));
        Entry* made = blocks_.back() + size_ % kBlockEntries;
        std::construct_at(made, std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::forward<Args>(args)...));
        ++size_;
        slot = {tag, static_cast<std::uint32_t>(size_)};
        return {&made->second, true};
      }
      if (slot.tag == tag && entry(slot.index - 1).first == key) return {&entry(slot.index - 1).second, false};
    }
  }
  Value& operator[](const AnnotationDigestKey& key) { return *tryEmplace(key).first; }

  void reserve(std::size_t count) {
    if (4 * count > 3 * slots_.size()) rehash(slotsFor(count));
  }
  void clear() {
    for (std::size_t i = 0; i < size_; ++i) std::destroy_at(&entry(i));
    for (Entry* block : blocks_) std::allocator<Entry>().deallocate(block, kBlockEntries);
    blocks_.clear();
    size_ = 0;
    slots_.clear();
  }
  void swap(AnnotationDigestMap& other) noexcept {
    blocks_.swap(other.blocks_);
    std::swap(size_, other.size_);
    slots_.swap(other.slots_);
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  /// The entries in insertion order.
  template <typename Map, typename Item>
  class Iterator {
   public:
    Iterator(Map* map, std::size_t index) : map_(map), index_(index) {}
    Item& operator*() const { return map_->entry(index_); }
    Item* operator->() const { return &map_->entry(index_); }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    Map* map_;
    std::size_t index_;
  };
  auto begin() { return Iterator<AnnotationDigestMap, Entry>(this, 0); }
  auto end() { return Iterator<AnnotationDigestMap, Entry>(this, size_); }
  auto begin() const { return Iterator<const AnnotationDigestMap, const Entry>(this, 0); }
  auto end() const { return Iterator<const AnnotationDigestMap, const Entry>(this, size_); }

 private:
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t index = kEmpty;  ///< one more than the entry's position; kEmpty for a free slot
  };
  static constexpr std::uint32_t kEmpty = 0;
  /// Entries a block holds: a block is allocated whole when the one before it is full.
  static constexpr std::size_t kBlockEntries = 256;

  Entry& entry(std::size_t i) { return blocks_[i / kBlockEntries][i % kBlockEntries]; }
  const Entry& entry(std::size_t i) const { return blocks_[i / kBlockEntries][i % kBlockEntries]; }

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
      if (slot.tag == tag && entry(slot.index - 1).first == key) return slot.index;
    }
  }

  // At most three quarters of the slots are used: with the tags, a probe past a used slot costs a comparison of
  // four bytes in the same cache line, while a table of a whole document's objects at half load takes 1 MiB more.
  static std::size_t slotsFor(std::size_t count) {
    std::size_t capacity = 16;
    while (3 * capacity < 4 * count) capacity *= 2;
    return capacity;
  }
  void grow() { rehash(slotsFor(size_ + 1)); }
  void rehash(std::size_t capacity) {
    slots_.assign(capacity, Slot{});
    for (std::size_t i = 0; i < size_; ++i) {
      std::size_t at = start(entry(i).first);
      while (slots_[at].index != kEmpty) at = (at + 1) & mask();
      slots_[at] = {tagOf(entry(i).first), static_cast<std::uint32_t>(i + 1)};
    }
  }

  std::vector<Entry*> blocks_;
  std::size_t size_ = 0;
  std::vector<Slot> slots_;
};

}  // namespace tolvo_pdf::drawing
