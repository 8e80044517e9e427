/*
 * Cuts an edited string into paragraphs and runs and rebuilds the model text from them, failing at
 * the first thing the model has no form for. The entry point tests thread, length and encoding,
 * then hands over to a Reader made for that one conversion. Its read() finds the paragraph bounds,
 * readParagraph() settles one paragraph style, and appendRun() merges and counts runs. List
 * numbers, run count and metadata size build up across the paragraphs, so a Reader cannot serve a
 * second text.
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

std::string requireUtf8(QStringView text) {
  auto bytes = utf8Of(text);
  require(bytes.has_value(), "Invalid UTF-16 text");
  return std::move(*bytes);
}

// U+2028 is not among these, so a line separator stays inside its run's text.
bool isParagraphEnd(QChar c) { return c == u'\n' || c == u'\r' || c == QChar(0x2029); }

/// The state of one conversion.
class Reader {
 public:
  // readParagraph dereferences trailing_ without a test, so null is replaced here.
  explicit Reader(const SharedAttributes& trailing) : trailing_(trailing ? trailing : emptyAttributes()) {}

  text::RichText read(const AttributedString& text) {
    const QString& string = text.string();
    qsizetype position = 0;
    // The body runs at least once: an empty string gives one empty paragraph. "a\n" gives two, the
    // second with start and end at 2.
    while (true) {
      require(paragraphs_.size() < text::kMaxParagraphs, "Native paragraph limit");
      qsizetype end = position;
      while (end < string.size() && !isParagraphEnd(string[end])) ++end;
      readParagraph(text, position, end);
      if (end == string.size()) break;
      // CR LF is one separator: in "a\r\nb" end is 1 and the next paragraph starts at 3, not at an
      // empty one between the two characters.
      position = end + ((string[end] == u'\r' && end + 1 < string.size() && string[end + 1] == u'\n') ? 2 : 1);
    }
    return text::RichText::fromParagraphs(std::move(paragraphs_));
  }

 private:
  void readParagraph(const AttributedString& text, qsizetype start, qsizetype end) {
    // An empty paragraph inside the text has its separator at `start` and takes its style from
    // there. At the end of the text there is no character left to ask, hence trailing_.
    const TextAttributes& styleSource = start < text.length() ? *text.attributesAt(start) : *trailing_;
    text::Paragraph paragraph;
    paragraph.style = paragraphStyleOf(styleSource);
    paragraph.runs.clear();
    if (start == end) {
      // An empty paragraph still gets one run, which carries its character style. The editor's
      // typingModel() reads the typing style back through this run.
      appendRun(paragraph, QString(), styleSource);
    } else {
      text.forEachRun({start, end - start}, [&](CharacterRange piece, const SharedAttributes& attributes) {
        // List numbers take part in this comparison. Two pieces of a numbered paragraph must
        // therefore share the same TextList object; equal copies get different numbers and are
        // refused.
        require(paragraphStyleOf(*attributes) == paragraph.style, "Inconsistent style within one paragraph");
        appendRun(paragraph, text.string().mid(piece.location, piece.length), *attributes);
      });
    }
    paragraphs_.push_back(std::move(paragraph));
  }

  void appendRun(text::Paragraph& paragraph, const QString& characters, const TextAttributes& attributes) {
    text::Run run{requireUtf8(characters), characterStyleOf(attributes)};
    // Neighbouring runs of one style become one; the model keeps no two equal neighbours.
    if (!paragraph.runs.empty() && paragraph.runs.back().style == run.style) {
      paragraph.runs.back().text += run.text;
      return;
    }
    // Counted after merging and over the whole text, so pieces that join a neighbour cost nothing
    // here or in the metadata sum below.
    require(++runCount_ <= text::kMaxRuns, "Native run limit");
    metadataBytes_ += run.style.fontFamily.size() + run.style.fontFace.size() + run.style.link.size();
    require(metadataBytes_ <= text::kMaxMetadataBytes, "Native text metadata limit");
    paragraph.runs.push_back(std::move(run));
  }

  text::ParagraphStyle paragraphStyleOf(const TextAttributes& attributes) {
    text::ParagraphStyle style;
    if (!attributes.paragraph) return style;
    const ParagraphFormat& format = *attributes.paragraph;
    // The model style has no field for a tail indent, so a non-zero one is refused.
    require(format.tailIndent == 0, "Unsupported paragraph layout attribute");
    style.alignment = detail::modelAlignment(format.alignment);
    style.direction = detail::modelDirection(format.direction);
    // Zero means that no multiple is set, which the model writes as 1.0.
    style.lineHeightMultiple = format.lineHeightMultiple == 0.0 ? 1.0 : format.lineHeightMultiple;
    style.headIndent = format.headIndent;
    style.firstLineHeadIndent = format.firstLineHeadIndent;
    style.lineSpacing = format.lineSpacing;
    style.paragraphSpacingBefore = format.paragraphSpacingBefore;
    style.paragraphSpacing = format.paragraphSpacing;
    if (format.textLists.empty()) return style;
    require(format.textLists.size() <= kMaxNativeTextLists, "Text list nesting limit");
    // The lists run from the outermost to the paragraph's own. With three of them the last gives
    // kind, start, number and check state, the first two become the ancestors, and listLevel is 2.
    std::vector<text::ListAncestor> chain;
    for (const auto& list : format.textLists) chain.push_back(entryOf(*list));
    text::ListAncestor own = chain.back();
    chain.pop_back();
    style.listKind = own.kind;
    style.listStart = own.start;
    style.listId = own.listId;
    style.checked = own.checked;
    style.listLevel = static_cast<std::uint32_t>(chain.size());
    style.listAncestors = std::move(chain);
    return style;
  }

  // For bullets and checklists the starting number is ignored and the list number is 0; a
  // checklist's state is held in its marker format.
  text::ListAncestor entryOf(const TextList& list) {
    switch (list.format) {
      case ListMarkerFormat::disc: return {text::ListKind::bullet, 1, 0, false};
      case ListMarkerFormat::check: return {text::ListKind::checklist, 1, 0, true};
      case ListMarkerFormat::box: return {text::ListKind::checklist, 1, 0, false};
      case ListMarkerFormat::decimal: break;
      default: fail("Unsupported native list marker");
    }
    require(list.startingItemNumber >= 1 && list.startingItemNumber <= text::kMaxListStart,
            "Invalid native list start");
    // The object's identity, not its content, makes a list. The first numbered list met gets 1,
    // the next 2, and a later paragraph that points at the first object gets 1 again.
    auto [entry, added] = listIds_.try_emplace(&list, static_cast<std::uint32_t>(listIds_.size() + 1));
    return {text::ListKind::numbered, list.startingItemNumber, entry->second, false};
  }

  text::CharacterStyle characterStyleOf(const TextAttributes& attributes) {
    text::CharacterStyle style;
    const TolvoPDFTextOrigin* origin = attributes.origin.get();
    readFont(attributes, origin, style);
    if (attributes.color) {
      // An unchanged colour returns the model's own value rather than the components of the
      // converted one.
      if (origin && *attributes.color == origin->color) {
        style.color = origin->style.color;
      } else {
        const TextColor& c = *attributes.color;
        style.color = {c.red, c.green, c.blue, c.alpha};
      }
    }
    style.underline = decoration(attributes.underline);
    style.strikethrough = decoration(attributes.strikethrough);
    if (attributes.link) style.link = linkOf(*attributes.link, origin);
    return style;
  }

  static void readFont(const TextAttributes& attributes, const TolvoPDFTextOrigin* origin,
                       text::CharacterStyle& style) {
    if (!attributes.font) return;
    const TextFont& font = *attributes.font;
    if (origin && origin->font && font == *origin->font) {
      style.fontFamily = origin->style.fontFamily;
      style.fontFace = origin->style.fontFace;
      style.fontSize = origin->style.fontSize;
      style.bold = origin->style.bold;
      style.italic = origin->style.italic;
      return;
    }
    // The model stores a name and a size. If a font rebuilt from these two differs, it holds
    // settings that would be lost.
    auto again = fonts::fontWithName(font.postScriptName(), font.size());
    require(again && *again == font, "Unsupported font variation, transform or feature settings");
    // When just the face or size changed, the requested family name is kept even if another family
    // stands in for it.
    bool sameFamily = origin && origin->font && origin->font->family() == font.family();
    style.fontFamily = sameFamily ? origin->style.fontFamily : requireUtf8(font.family());
    style.fontFace = requireUtf8(font.postScriptName());
    style.fontSize = font.size();
    style.bold = font.bold();
    style.italic = font.italic();
  }

  // Absent and 0 read as false and 1 as true; any other value, such as 2, is refused.
  static bool decoration(const std::optional<int>& value) {
    if (!value) return false;
    require(*value == 0 || *value == 1, "Unsupported text decoration");
    return *value == 1;
  }

  static std::string linkOf(const QString& link, const TolvoPDFTextOrigin* origin) {
    require(link.size() <= kMaxNativeLinkLength, "Native link length limit");
    QUrl url(link, QUrl::StrictMode);
    require(url.isValid() && !url.scheme().isEmpty(), "Invalid text URL");
    QString scheme = url.scheme().toLower();
    require(scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"),
            "Unsupported text URL scheme");
    // A mailto address has no host part, so the test is for web links.
    if (scheme != QLatin1String("mailto")) require(!url.host().isEmpty(), "Text URL is missing a host");
    // Reached after the checks above, so an unchanged link must pass them too; it then returns in
    // the model's own spelling.
    if (origin && origin->link == link) return origin->style.link;
    return requireUtf8(link);
  }

  SharedAttributes trailing_;
  std::vector<text::Paragraph> paragraphs_;
  std::map<const TextList*, std::uint32_t> listIds_;
  std::size_t runCount_ = 0;
  std::uint64_t metadataBytes_ = 0;
};

}  // namespace

text::RichText richTextFromAttributedString(const AttributedString& text, const SharedAttributes& trailing) {
  detail::requireMainThread(detail::kAdapterThread);
  require(text.length() <= kMaxNativeTextLength, "Native text length limit");
  auto bytes = utf8Of(text.string());
  require(bytes.has_value(), "Invalid UTF-16 text");
  // Both limits are needed: 600000 characters of two bytes each pass the UTF-16 limit but make
  // 1200000 bytes, which is over this one.
  require(bytes->size() <= kMaxNativeTextBytes, "Native text byte limit");
  return Reader(trailing).read(text);
}

}  // namespace tolvo_pdf::macos
