#pragma once

#include <QString>

#include <cstddef>
#include <vector>

#include "platform/richtext/text/TextAttributes.h"

namespace tolvo_pdf::macos {

/// A range of UTF-16 code units.
struct CharacterRange {
  qsizetype location = 0;
  qsizetype length = 0;
  qsizetype end() const { return location + length; }
  bool contains(qsizetype index) const { return index >= location && index < end(); }
  bool operator==(const CharacterRange&) const = default;
};

/// UTF-16 text with runs of attributes: a value. Runs never have length 0, and neighbouring runs with equal
/// attributes are merged, so two strings with the same characters and attributes have the same runs.
class AttributedString {
 public:
  struct Run {
    qsizetype start = 0;
    SharedAttributes attributes;
  };

  AttributedString() = default;
  AttributedString(QString text, SharedAttributes attributes);

  const QString& string() const { return text_; }
  qsizetype length() const { return text_.size(); }
  bool empty() const { return text_.isEmpty(); }

  /// The attributes at `index` (0 <= index < length) and, when asked, the whole run that has them.
  const SharedAttributes& attributesAt(qsizetype index, CharacterRange* effective = nullptr) const;

  void replace(CharacterRange range, const AttributedString& with);
  void replace(CharacterRange range, const QString& text, const SharedAttributes& attributes);
  void setAttributes(CharacterRange range, const SharedAttributes& attributes);
  void append(const AttributedString& tail);
  void append(const QString& text, const SharedAttributes& attributes);
  AttributedString substring(CharacterRange range) const;

  /// Calls `visit(range, attributes)` for each run clipped to `range`, in order.
  template <typename Visit>
  void forEachRun(CharacterRange range, Visit&& visit) const {
    if (range.length <= 0) return;
    std::size_t i = runIndex(range.location);
    for (; i < runs_.size() && runs_[i].start < range.end(); ++i) {
      qsizetype start = std::max(runs_[i].start, range.location);
      qsizetype end = std::min(runEnd(i), range.end());
      visit(CharacterRange{start, end - start}, runs_[i].attributes);
    }
  }

  const std::vector<Run>& runs() const { return runs_; }
  bool operator==(const AttributedString& other) const;

 private:
  std::size_t runIndex(qsizetype index) const;
  qsizetype runEnd(std::size_t i) const { return i + 1 < runs_.size() ? runs_[i + 1].start : text_.size(); }
  void normalize();

  QString text_;
  std::vector<Run> runs_;
};

}  // namespace tolvo_pdf::macos
