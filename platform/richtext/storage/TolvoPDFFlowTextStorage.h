#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/richtext/text/AttributedString.h"

namespace tolvo_pdf::macos {

/// One paragraph of a storage: its characters without the line feed that ends it, and that line feed's
/// attributes (null for the last paragraph, which has none). Immutable and shared: an edit replaces only the
/// paragraphs it touches, so a layout can tell an unchanged paragraph by its address.
struct StoredParagraph {
  AttributedString content;
  SharedAttributes terminator;
};
using SharedParagraph = std::shared_ptr<const StoredParagraph>;

/// What one edit changed: paragraphs [first, first + removed) were replaced by [first, first + inserted).
struct StorageEdit {
  std::size_t firstParagraph = 0;
  std::size_t removed = 0;
  std::size_t inserted = 0;
  CharacterRange range;  // the edited characters before the edit
  qsizetype delta = 0;   // change in length
  bool characters = false;
};

/// The text storage of every rich-text layout: a sequence of shared immutable paragraphs, separated by line
/// feeds. After an edit every paragraph it touched takes the paragraph style of its first character (an empty
/// paragraph that of its line feed). Input-method preedit lives here as the marked range. Main thread only.
class TolvoPDFFlowTextStorage {
 public:
  TolvoPDFFlowTextStorage();

  qsizetype length() const { return length_; }
  /// The whole text; built on demand and kept until the next character edit.
  const QString& string() const;
  AttributedString attributedString() const { return attributedSubstring({0, length_}); }
  AttributedString attributedSubstring(CharacterRange range) const;
  /// The attributes at `index` (0 <= index < length), and the extent of their run within its paragraph.
  SharedAttributes attributesAt(qsizetype index, CharacterRange* effective = nullptr) const;

  void replaceCharacters(CharacterRange range, const AttributedString& with);
  void setAttributes(CharacterRange range, const SharedAttributes& attributes);
  void setAttributedString(const AttributedString& text) { replaceCharacters({0, length_}, text); }

  std::size_t paragraphCount() const { return paragraphs_.size(); }
  const SharedParagraph& paragraph(std::size_t index) const { return paragraphs_[index]; }
  qsizetype paragraphStart(std::size_t index) const { return starts_[index]; }
  /// The paragraph holding `position`; the end of a paragraph's characters (where its line feed is) belongs to it.
  std::size_t paragraphIndex(qsizetype position) const;
  /// The paragraph's characters, with its line feed when `withTerminator`.
  CharacterRange paragraphRange(std::size_t index, bool withTerminator) const;

  /// The preedit of an input method, if any: characters of the storage that are not committed yet.
  const std::optional<CharacterRange>& markedRange() const { return marked_; }
  void setMarkedRange(std::optional<CharacterRange> range) {
    marked_ = range;
    ++generation_;
  }

  /// Grows by one with every edit.
  std::uint64_t generation() const { return generation_; }

  using Observer = std::function<void(const StorageEdit&)>;
  /// Observers are called after each edit, in the order they were added. Returns a handle for removal.
  int addObserver(Observer observer);
  void removeObserver(int handle);

 private:
  void requireRange(CharacterRange range) const;
  AttributedString joined(std::size_t first, std::size_t last) const;
  std::vector<SharedParagraph> split(const AttributedString& text, bool lastHasTerminator) const;
  void splice(std::size_t first, std::size_t last, std::vector<SharedParagraph> replacement, CharacterRange range,
              qsizetype delta, bool characters);

  std::vector<SharedParagraph> paragraphs_;
  std::vector<qsizetype> starts_;
  qsizetype length_ = 0;
  std::optional<CharacterRange> marked_;
  std::uint64_t generation_ = 0;
  mutable QString string_;
  mutable bool stringValid_ = true;
  std::vector<std::pair<int, Observer>> observers_;
  int nextObserver_ = 1;
};

}  // namespace tolvo_pdf::macos
