#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tolvo_pdf::macos {

/// Text is laid out at this many times its size in points, so that Qt's whole-pixel font sizes and hinting
/// never move a line break: layout units are 1/16 point, and painting scales by 1/16.
constexpr double kLayoutScale = 16.0;

/// One installed face, as fontconfig lists it. Immutable and shared.
struct FontFace {
  QString family;          // the family name that callers see ("Helvetica" for its stand-in)
  QString postScriptName;  // the PostScript name that callers see
  QString backingFamily;   // the installed family that draws it
  QString backingStyle;    // that family's style name
  int weight = 80;         // fontconfig weight
  int slant = 0;           // fontconfig slant
  bool bold = false;
  bool italic = false;
};

/// A face at a size in points. Equal when face and size are equal.
class TextFont {
 public:
  TextFont(std::shared_ptr<const FontFace> face, double size);

  const FontFace& face() const { return *face_; }
  const QString& family() const { return face_->family; }
  const QString& postScriptName() const { return face_->postScriptName; }
  double size() const { return size_; }
  bool bold() const { return face_->bold; }
  bool italic() const { return face_->italic; }

  /// The Qt font at kLayoutScale times the size, unhinted; glyphs it lacks fall back to other installed fonts.
  const QFont& layoutFont() const { return *layout_; }
  /// Ascent and descent in points.
  double ascender() const;
  double descender() const;

  bool operator==(const TextFont& other) const;

 private:
  std::shared_ptr<const FontFace> face_;
  double size_;
  std::shared_ptr<const QFont> layout_;
};

/// Fonts by name, through fontconfig: QFont would silently substitute and ignores PostScript names.
/// Thread-safe; results are cached for the process.
namespace fonts {

/// The face with that PostScript name, else the regular face of the family with that name; nothing when neither
/// is installed. "Helvetica" and its PostScript names are always installed (backed by Liberation Sans).
std::optional<TextFont> fontWithName(const QString& name, double size);

/// The member of the font's family closest to it that has (or lacks) bold and italic as asked; the font itself
/// when the family has no such member.
TextFont convertTraits(const TextFont& font, bool bold, bool italic);

/// The font that markers and unstyled text use.
TextFont systemFont(double size);

/// The installed families, sorted, "Helvetica" among them.
QStringList familyNames();

}  // namespace fonts
}  // namespace tolvo_pdf::macos
