/*
 * Resolves font names and traits to installed faces and wraps them, with a size, as fonts for
 * layout. A catalog is filled from fontconfig on first use and is only read afterwards. Lookups
 * find a face by PostScript name or by family, and a TextFont joins that face to a QFont enlarged
 * by kLayoutScale. Metrics read from that QFont are divided by the same factor to get back to the
 * font's own units.
 */
#include "platform/richtext/text/FontResolver.h"

#include <fontconfig/fontconfig.h>

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "core/base/Error.h"

namespace tolvo_pdf::macos {
namespace {

using FaceList = std::vector<std::shared_ptr<const FontFace>>;

// Helvetica is the model's default family. Where it is not installed, Liberation Sans (metric-compatible)
// stands in, under Helvetica's own names so that text reads back as it was written.
constexpr const char* kHelvetica = "Helvetica";
constexpr const char* kHelveticaBacking = "Liberation Sans";
const std::pair<const char*, const char*> kHelveticaNames[] = {
    {"LiberationSans", "Helvetica"},
    {"LiberationSans-Bold", "Helvetica-Bold"},
    {"LiberationSans-Italic", "Helvetica-Oblique"},
    {"LiberationSans-BoldItalic", "Helvetica-BoldOblique"},
};

// Reads the first value of a property, or gives an empty string if there is none. The pattern owns
// the characters, so they are copied.
QString fcString(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
  return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

int fcInt(FcPattern* pattern, const char* object, int fallback) {
  int value = fallback;
  FcPatternGetInteger(pattern, object, 0, &value);
  return value;
}

// Gives null for a face without a family or PostScript name, since the catalog uses both as keys.
// Weights from demibold up count as bold, and oblique counts as italic.
std::shared_ptr<const FontFace> faceOf(FcPattern* pattern) {
  auto face = std::make_shared<FontFace>();
  face->family = face->backingFamily = fcString(pattern, FC_FAMILY);
  face->backingStyle = fcString(pattern, FC_STYLE);
  face->postScriptName = fcString(pattern, FC_POSTSCRIPT_NAME);
  face->weight = fcInt(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  face->slant = fcInt(pattern, FC_SLANT, FC_SLANT_ROMAN);
  face->bold = face->weight >= FC_WEIGHT_DEMIBOLD;
  face->italic = face->slant != FC_SLANT_ROMAN;
  if (face->family.isEmpty() || face->postScriptName.isEmpty()) return nullptr;
  return face;
}

/// Every installed scalable face, read once.
class Catalog {
 public:
  // Never destroyed: worker threads may still lay out text while the process exits.
  static Catalog& shared() {
    static Catalog* catalog = new Catalog;
    return *catalog;
  }

  std::shared_ptr<const FontFace> byPostScriptName(const QString& name) const {
    // PostScript names must match exactly, while family names are compared without regard to case.
    auto found = byPostScript_.find(name);
    return found == byPostScript_.end() ? nullptr : found->second;
  }

  // Null for an unknown family. A list that is found has at least one face, because lists come
  // into being only when a face is added.
  const FaceList* family(const QString& name) const {
    auto found = byFamily_.find(name.toCaseFolded());
    return found == byFamily_.end() ? nullptr : &found->second;
  }

  QStringList families() const { return families_; }

 private:
  Catalog() {
    // Takes a reference that FcConfigDestroy below gives back.
    FcConfig* config = FcConfigReference(nullptr);  // the current configuration, Qt's own once it made one
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (set) {
      for (int i = 0; i < set->nfont; ++i) {
        // Only normal widths are kept. traitDistance does not look at width, so a condensed face
        // would tie with the normal one of equal weight and slant.
        if (fcInt(set->fonts[i], FC_WIDTH, FC_WIDTH_NORMAL) != FC_WIDTH_NORMAL) continue;
        if (auto face = faceOf(set->fonts[i])) add(face);
      }
      FcFontSetDestroy(set);
    }
    FcConfigDestroy(config);
    addHelveticaStandIn();
    // The keys are case-folded, so the name to show comes from the first face of each family.
    for (const auto& [key, faces] : byFamily_) families_.push_back(faces.front()->family);
    std::sort(families_.begin(), families_.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
  }

  void add(const std::shared_ptr<const FontFace>& face) {
    if (byPostScript_.count(face->postScriptName)) return;  // the first of duplicate files wins
    byPostScript_.emplace(face->postScriptName, face);
    byFamily_[face->family.toCaseFolded()].push_back(face);
  }

  void addHelveticaStandIn() {
    if (family(kHelvetica)) return;
    const FaceList* backing = family(kHelveticaBacking);
    if (!backing) return;
    for (const auto& member : FaceList(*backing)) {
      for (const auto& [backingName, name] : kHelveticaNames) {
        if (member->postScriptName != QLatin1String(backingName)) continue;
        // Only the outward names change. backingFamily and backingStyle stay those of the
        // installed face, and makeLayoutFont selects by them.
        auto face = std::make_shared<FontFace>(*member);
        face->family = kHelvetica;
        face->postScriptName = name;
        add(face);
      }
    }
  }

  std::map<QString, std::shared_ptr<const FontFace>> byPostScript_;
  std::map<QString, FaceList> byFamily_;
  QStringList families_;
};

// Slant counts four times as much as weight. When weight 200 and slant 100 are wanted, a face with
// 180 and 100 is 20 away and one with 200 and 110 is 40 away, so the first is nearer.
int traitDistance(const FontFace& face, int weight, int slant) {
  return std::abs(face.weight - weight) + 4 * std::abs(face.slant - slant);
}

// Needs a list that is not empty; of equally near faces the first wins.
std::shared_ptr<const FontFace> regularMember(const FaceList& faces) {
  return *std::min_element(faces.begin(), faces.end(), [](const auto& a, const auto& b) {
    return traitDistance(*a, FC_WEIGHT_REGULAR, FC_SLANT_ROMAN) < traitDistance(*b, FC_WEIGHT_REGULAR, FC_SLANT_ROMAN);
  });
}

std::shared_ptr<const QFont> makeLayoutFont(const FontFace& face, double size) {
  auto font = std::make_shared<QFont>();
  font->setFamilies({face.backingFamily});
  font->setStyleName(face.backingStyle);
  // QFont takes whole pixels, so the size is scaled before rounding to lose less of its fraction.
  // A pixel size must be above 0, hence the lower limit of 1.
  font->setPixelSize(std::max(1, static_cast<int>(std::lround(size * kLayoutScale))));
  // Hinting would fit glyphs to the enlarged pixel grid, and the metrics would no longer scale
  // evenly.
  font->setHintingPreference(QFont::PreferNoHinting);
  font->setKerning(true);
  return font;
}

}  // namespace

// The face must not be null. The layout font is made from face_, as the parameter has been moved
// from by then, so face_ must stay declared before layout_.
TextFont::TextFont(std::shared_ptr<const FontFace> face, double size)
    : face_(std::move(face)), size_(size), layout_(makeLayoutFont(*face_, size)) {}

double TextFont::ascender() const { return QFontMetricsF(*layout_).ascent() / kLayoutScale; }
double TextFont::descender() const { return QFontMetricsF(*layout_).descent() / kLayoutScale; }

bool TextFont::operator==(const TextFont& other) const {
  return (face_ == other.face_ || face_->postScriptName == other.face_->postScriptName) && size_ == other.size_;
}

namespace fonts {

// A PostScript name takes precedence and gives that exact face; a family name gives the member
// nearest to regular upright.
std::optional<TextFont> fontWithName(const QString& name, double size) {
  const Catalog& catalog = Catalog::shared();
  if (auto face = catalog.byPostScriptName(name)) return TextFont(face, size);
  if (const FaceList* family = catalog.family(name)) return TextFont(regularMember(*family), size);
  return std::nullopt;
}

// Looks within the font's own family for a face with just these traits, and returns the font
// unchanged if there is none.
TextFont convertTraits(const TextFont& font, bool bold, bool italic) {
  const FaceList* family = Catalog::shared().family(font.family());
  if (!family) return font;
  const FontFace& current = font.face();
  std::shared_ptr<const FontFace> best;
  for (const auto& member : *family) {
    if (member->bold != bold || member->italic != italic) continue;
    // A trait that does not change keeps its exact value. Turning a light face of weight 50 italic
    // looks for weight 50, so a light italic wins over a regular italic of weight 80, which is 30
    // away.
    int wantWeight = bold == current.bold ? current.weight : (bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    int wantSlant = italic == current.italic ? current.slant : (italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (!best || traitDistance(*member, wantWeight, wantSlant) < traitDistance(*best, wantWeight, wantSlant)) {
      best = member;
    }
  }
  return best ? TextFont(best, font.size()) : font;
}

TextFont systemFont(double size) {
  if (auto font = fontWithName(kHelvetica, size)) return *font;
  if (auto font = fontWithName(QStringLiteral("DejaVu Sans"), size)) return *font;
  QStringList families = Catalog::shared().families();
  require(!families.isEmpty(), "No fallback font available");
  // The lookup cannot come back empty, because each listed family name is also a key of the
  // catalog.
  return *fontWithName(families.front(), size);
}

QStringList familyNames() { return Catalog::shared().families(); }

}  // namespace fonts
}  // namespace tolvo_pdf::macos
