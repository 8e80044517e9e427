/*
 * Combines a fixed table of default labels with the caller's replacements and settles the accent
 * colour, all in the constructor. The default table is both the fallback and the list of permitted
 * keys, so a finished object holds exactly the default keys and the lookup needs no fallback of
 * its own.
 */
#include "platform/richtext/notes/TolvoPDFNoteEditorPresentation.h"

#include <QGuiApplication>
#include <QPalette>

#include <cmath>

#include "core/base/Error.h"

namespace tolvo_pdf::macos {

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid.
const TolvoPDFNoteEditorPresentation::Labels& TolvoPDFNoteEditorPresentation::defaultLabels() {
  static const Labels labels = {
      {QStringLiteral("add"), QStringLiteral("Add Note")},
      {QStringLiteral("cancel"), QStringLiteral("Cancel")},
      {QStringLiteral("done"), QStringLiteral("Done")},
      {QStringLiteral("editTitle"), QStringLiteral("Edit PDF Note")},
      {QStringLiteral("hint"), QStringLiteral("Write a note. Arabic and multiple lines are supported.")},
      {QStringLiteral("newTitle"), QStringLiteral("New PDF Note")},
      {QStringLiteral("readTitle"), QStringLiteral("PDF Note")},
      {QStringLiteral("save"), QStringLiteral("Save Changes")},
      {QStringLiteral("saveFailure"), QStringLiteral("Could not save this note. Your text is kept. Try again.")},
      {QStringLiteral("textLabel"), QStringLiteral("Note text")},
      {QStringLiteral("validationLabel"), QStringLiteral("Note validation")},
  };
  return labels;
}

TolvoPDFNoteEditorPresentation::TolvoPDFNoteEditorPresentation(const Labels& labels, bool rightToLeft,
                                                               std::optional<QColor> accentColor)
    : labels_(defaultLabels()), rightToLeft_(rightToLeft) {
  // Map keys are unique, so a larger map must contain an unknown key; it is refused before the
  // loop.
  require(labels.size() <= defaultLabels().size(), "Invalid note presentation");
  for (const auto& [key, text] : labels) {
    // Keys are case-sensitive: "Add" is refused where "add" passes. Length counts UTF-16 units, so
    // a character outside the basic plane uses two of the 512.
    require(defaultLabels().count(key) && !text.isEmpty() && text.size() <= kMaxNoteLabelLength,
            "Invalid note presentation label");
    labels_[key] = text;
  }
  if (!accentColor) {
    // Read once: a later palette change does not reach this object.
    accentColor_ = QGuiApplication::palette().color(QPalette::Highlight);
    return;
  }
  // Validity is tested besides the range, because the components of an invalid colour can still
  // read as numbers within 0..1.
  QColor srgb = accentColor->toRgb();
  float components[] = {srgb.redF(), srgb.greenF(), srgb.blueF(), srgb.alphaF()};
  for (float c : components)
    require(accentColor->isValid() && std::isfinite(c) && c >= 0 && c <= 1, "Invalid note presentation accent");
  accentColor_ = srgb;
}

// Throws std::out_of_range for a key outside the default table.
const QString& TolvoPDFNoteEditorPresentation::label(const QString& key) const { return labels_.at(key); }

}  // namespace tolvo_pdf::macos
