#pragma once

#include <QColor>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace tolvo_pdf::macos {

/// The labels, writing direction and accent colour of the note panel. Immutable; shared by the canvas and every
/// panel it opens.
class TolvoPDFNoteEditorPresentation {
 public:
  using Labels = std::map<QString, QString>;

  /// Starts from the default labels and replaces each given one. Throws "Invalid note presentation" for more
  /// than 11 labels, "Invalid note presentation label" for a key that is not one of the eleven or a text that is
  /// not 1 to 512 UTF-16 units, and "Invalid note presentation accent" for a colour whose sRGB components are not
  /// all within 0..1. Without an accent the system's accent colour is used.
  TolvoPDFNoteEditorPresentation(const Labels& labels, bool rightToLeft, std::optional<QColor> accentColor);
  /// The default labels, left to right, the system accent.
  TolvoPDFNoteEditorPresentation() : TolvoPDFNoteEditorPresentation({}, false, std::nullopt) {}

  /// All eleven labels.
  const Labels& labels() const { return labels_; }
  const QString& label(const QString& key) const;
  bool rightToLeft() const { return rightToLeft_; }
  const QColor& accentColor() const { return accentColor_; }

  static const Labels& defaultLabels();

 private:
  Labels labels_;
  bool rightToLeft_;
  QColor accentColor_;
};

inline constexpr qsizetype kMaxNoteLabelLength = 512;

}  // namespace tolvo_pdf::macos
