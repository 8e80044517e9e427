/*
 * Converts the editor's rich text model into one native attributed string, on the main thread
 * only. Each paragraph yields a shared paragraph format, and each run yields attributes with a
 * resolved font, colour and checked link, plus an origin that keeps the source style. Paragraphs
 * are joined by newlines, and the last one's attributes are returned separately. List identities
 * and font records are gathered across the whole conversion, so paragraphs must be handled in
 * order within one call. Invalid UTF-8, a bad link or no usable font throws, and no partial text
 * is returned.
 */
#include <QUrl>

#include <map>
#include <utility>

#include "core/base/Utf8.h"
#include "platform/richtext/MainThread.h"
#include "platform/richtext/convert/NativeRichText.h"
#include "platform/richtext/convert/TextStyleMapping.h"
#include "platform/richtext/text/QtUtf8.h"

namespace tolvo_pdf::macos {
namespace {

using ListMap = std::map<std::uint32_t, std::shared_ptr<const TextList>>;

QString decodeUtf8(const std::string& bytes) {
  auto units = utf8::toUtf16(bytes);
  require(units.has_value(), "Invalid UTF-8");
  // Built from code units: the UTF-8 constructor of QString would drop a leading U+FEFF.
  return QString(reinterpret_cast<const QChar*>(units->data()), static_cast<qsizetype>(units->size()));
}

std::shared_ptr<const TextList> listFor(const text::ListAncestor& entry, ListMap& lists) {
  // Entries with the same nonzero id share one TextList object, which makes them one list. The
  // first entry decides its format and start: id 7 starting at 3, then id 7 starting at 1, gives a
  // single list starting at 3. Id 0 has no identity and gets a new list every time.
  if (entry.listId != 0) {
    if (auto found = lists.find(entry.listId); found != lists.end()) return found->second;
  }
  auto list = std::make_shared<TextList>();
  list->format = detail::markerFormatOf(entry.kind, entry.checked);
  list->startingItemNumber = entry.start;
  if (entry.listId != 0) lists.emplace(entry.listId, list);
  return list;
}

std::shared_ptr<const ParagraphFormat> paragraphFormatOf(const text::ParagraphStyle& style, ListMap& lists) {
  auto format = std::make_shared<ParagraphFormat>();
  format->alignment = detail::nativeAlignment(style.alignment);
  format->direction = detail::nativeDirection(style.direction);
  // A multiple of exactly 1.0 is written as 0.0, the native value for no multiple; 1.5 stays 1.5.
  format->lineHeightMultiple = style.lineHeightMultiple == 1.0 ? 0.0 : style.lineHeightMultiple;
  format->headIndent = style.headIndent;
  format->firstLineHeadIndent = style.firstLineHeadIndent;
  format->lineSpacing = style.lineSpacing;
  format->paragraphSpacingBefore = style.paragraphSpacingBefore;
  format->paragraphSpacing = style.paragraphSpacing;
  // The paragraph's own list goes after its ancestors, so the last entry is the innermost. With
  // kind none the ancestors are ignored too.
  if (style.listKind != text::ListKind::none) {
    for (const text::ListAncestor& ancestor : style.listAncestors)
      format->textLists.push_back(listFor(ancestor, lists));
    format->textLists.push_back(
        listFor(text::ListAncestor{style.listKind, style.listStart, style.listId, style.checked}, lists));
  }
  return format;
}

class FontResolutions {
 public:
  explicit FontResolutions(std::vector<TextFontResolution>& records) : records_(records) {}

  TextFont resolve(const text::CharacterStyle& style) {
    // The exact face is tried first, then the family, then Helvetica. Anything after the first
    // attempt counts as substituted, even when the family itself is found.
    const std::string& name = style.fontFace.empty() ? style.fontFamily : style.fontFace;
    bool substituted = false;
    auto font = fonts::fontWithName(decodeUtf8(name), style.fontSize);
    if (!font) {
      substituted = true;
      font = fonts::fontWithName(decodeUtf8(style.fontFamily), style.fontSize);
      if (!font) font = fonts::fontWithName(QStringLiteral("Helvetica"), style.fontSize);
      require(font.has_value(), "No fallback font available");
    }
    // Traits are applied to whichever font was found and may not be available in it. That is no
    // failure: the record notes bold or italic as unavailable when the result lacks what was
    // asked.
    TextFont result = fonts::convertTraits(*font, style.bold, style.italic);
    record(style, result, substituted);
    return result;
  }

 private:
  void record(const text::CharacterStyle& style, const TextFont& font, bool substituted) {
    TextFontResolution entry{style.fontFamily,
                             style.fontFace,
                             utf8Of(font.family()).value_or(std::string()),
                             utf8Of(font.postScriptName()).value_or(std::string()),
                             substituted,
                             style.bold && !font.bold(),
                             style.italic && !font.italic()};
    // Size is not compared, so one font used at 12 and 18 points is recorded once, while a missing
    // bold or italic makes a separate entry.
    for (const TextFontResolution& known : records_) {
      if (known.requestedFamily == entry.requestedFamily && known.requestedFace == entry.requestedFace &&
          known.resolvedFontName == entry.resolvedFontName && known.boldUnavailable == entry.boldUnavailable &&
          known.italicUnavailable == entry.italicUnavailable) {
        return;
      }
    }
    records_.push_back(std::move(entry));
  }

  std::vector<TextFontResolution>& records_;
};

std::optional<QString> checkedLink(const std::string& link) {
  if (link.empty()) return std::nullopt;
  QString value = decodeUtf8(link);
  // Strict mode refuses malformed text instead of repairing it, which matters because the original
  // text, not the parsed URL, is returned.
  QUrl url(value, QUrl::StrictMode);
  require(url.isValid() && !url.scheme().isEmpty(), "Invalid text link URL");
  QString scheme = url.scheme().toLower();
  // Only web links need a host; other schemes, such as mailto, pass without one.
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    require(!url.host().isEmpty(), "Text link is missing a host");
  }
  // The link's own text is kept: QUrl would normalise it.
  return value;
}

SharedAttributes runAttributes(const text::CharacterStyle& style,
                               const std::shared_ptr<const ParagraphFormat>& paragraph, FontResolutions& fonts) {
  // The origin keeps the requested style beside the values made from it, so the requested family
  // is still known when the font is a substitute.
  auto origin = std::make_shared<TolvoPDFTextOrigin>();
  origin->style = style;
  origin->font = fonts.resolve(style);
  origin->color = TextColor{style.color.red, style.color.green, style.color.blue, style.color.alpha};
  origin->link = checkedLink(style.link);

  auto attributes = std::make_shared<TextAttributes>();
  attributes->font = origin->font;
  attributes->color = origin->color;
  attributes->underline = style.underline ? 1 : 0;
  attributes->strikethrough = style.strikethrough ? 1 : 0;
  attributes->link = origin->link;
  attributes->paragraph = paragraph;
  attributes->origin = std::move(origin);
  return attributes;
}

}  // namespace

// Compares contents, not pointers: each run gets its own origin object, so equal runs would differ
// by address.
bool sameOrigin(const TolvoPDFTextOrigin& a, const TolvoPDFTextOrigin& b) {
  return a.style == b.style && a.font == b.font && a.color == b.color && a.link == b.link;
}

NativeRichText attributedRichText(const text::RichText& text) {
  detail::requireMainThread(detail::kAdapterThread);
  NativeRichText result;
  // Writes straight into the result's records, so `result` has to be declared first and outlive
  // it.
  FontResolutions fonts(result.fontResolutions);
  ListMap lists;
  const auto& paragraphs = text.paragraphs();
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    const text::Paragraph& paragraph = paragraphs[p];
    auto format = paragraphFormatOf(paragraph.style, lists);
    // Reset for each paragraph, so a newline cannot pick up attributes from the paragraph before.
    SharedAttributes last;
    for (const text::Run& run : paragraph.runs) {
      last = runAttributes(run.style, format, fonts);
      result.attributed.append(decodeUtf8(run.text), last);
    }
    // Three paragraphs give two newlines, each with the attributes of the run before it. The last
    // paragraph gets none; its attributes go to `trailing`, which keeps its format even when its
    // text is empty.
    if (p + 1 < paragraphs.size()) {
      result.attributed.append(QStringLiteral("\n"), last);
    } else {
      result.trailing = last;
    }
  }
  return result;
}

}  // namespace tolvo_pdf::macos
