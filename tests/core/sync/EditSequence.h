#pragma once

// Seeded edit sequences over a snapshot: marks of every tool, groups, sticky notes with what they hold, page list
// edits, page text stories, text drafts and receipts, each made through the catalog's own edits so that unchanged
// pages stay shared objects, as the editor leaves them.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/store/snapshot/AnnotationSnapshot.h"

namespace tolvo_pdf::drawing::sync_test {

/// The marks of one addition: a single mark, a group of two, or a sticky note followed by a mark it holds. Every
/// mark has a fresh identity; `kind` picks among `kMarkKinds`.
constexpr std::size_t kMarkKinds = 22;
std::vector<Mark> marksOfKind(std::size_t kind, std::uint32_t variation);

class EditSequence {
 public:
  explicit EditSequence(std::uint32_t seed) : random_(seed) {}

  /// One random edit; returns its name.
  std::string step(AnnotationSnapshot& snapshot);

  void addMarks(AnnotationSnapshot& snapshot, std::size_t page, std::size_t kind);
  void changeMark(AnnotationSnapshot& snapshot);
  void eraseMark(AnnotationSnapshot& snapshot);
  void addPaper(AnnotationSnapshot& snapshot);
  void erasePage(AnnotationSnapshot& snapshot);
  void movePage(AnnotationSnapshot& snapshot);
  void toggleBookmarkOrRotate(AnnotationSnapshot& snapshot);
  void addStory(AnnotationSnapshot& snapshot);
  void changeStory(AnnotationSnapshot& snapshot);
  void setDraft(AnnotationSnapshot& snapshot);
  void addReceipt(AnnotationSnapshot& snapshot);

 private:
  std::string edit(AnnotationSnapshot& snapshot);
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  std::mt19937 random_;
  std::uint32_t counter_ = 0;
};

}  // namespace tolvo_pdf::drawing::sync_test
