/*
 * Walks a text storage paragraph by paragraph and builds one record for each paragraph that
 * belongs to a list. A paragraph's attributes come from its first character, its line feed or the
 * trailing style, in that order. From them follow the number, the marker text, its measured width
 * and the side it stands on. Numbering depends on visiting paragraphs in text order, because the
 * counters run on from one paragraph to the next.
 */
#include "platform/richtext/storage/ListRecords.h"

#include <unicode/ubidi.h>

#include <QFontMetricsF>

#include <algorithm>
#include <map>
#include <tuple>

#include "core/base/Utf8.h"
#include "core/text/Lists.h"

namespace tolvo_pdf::macos {
namespace {

/// Marker widths by marker, face and size: a long list measures the same few markers on every edit.
double measure(const QString& text, const TextFont& font) {
  struct Key {
    QString text;
    QString face;
    double size;
    bool operator<(const Key& o) const { return std::tie(text, face, size) < std::tie(o.text, o.face, o.size); }
  };
  static std::map<Key, double> widths;  // main thread only, as all of the text system
  Key key{text, font.postScriptName(), font.size()};
  if (auto found = widths.find(key); found != widths.end()) return found->second;
  double width = QFontMetricsF(font.layoutFont()).horizontalAdvance(text) / kLayoutScale;
  // Emptying the map before the insertion bounds its size and still keeps the width just measured.
  if (widths.size() > 4096) widths.clear();
  widths.emplace(std::move(key), width);
  return width;
}

// Needs a paragraph style with at least one text list, which listRecords checks before the call.
// The last entry of textLists is the innermost list and decides the marker; the number of entries
// decides the level, counted from 0.
ListRecord recordOf(CharacterRange range, QStringView content, const TextAttributes& attributes,
                    std::map<const TextList*, std::uint32_t>& counters) {
  const ParagraphFormat& style = *attributes.paragraph;
  const TextList& innermost = *style.textLists.back();
  ListRecord record{range, attributes.paragraph,
                    attributes.font ? *attributes.font : fonts::systemFont(kDefaultMarkerSize),
                    attributes.color ? *attributes.color : TextColor{}};
  record.checklist = innermost.format == ListMarkerFormat::check || innermost.format == ListMarkerFormat::box;
  record.checked = innermost.format == ListMarkerFormat::check;
  std::uint32_t number = innermost.startingItemNumber;
  if (innermost.format == ListMarkerFormat::decimal) {
    // Counters are keyed by the list object's address, so paragraphs number on only while they
    // share one TextList. With a starting number of 3 the first paragraph inserts 3 and keeps it,
    // and the next two get 4 and 5, even if other paragraphs stand between them.
    auto [entry, first] = counters.try_emplace(&innermost, innermost.startingItemNumber);
    if (!first) ++entry->second;
    number = entry->second;
  }
  record.marker = listMarkerText(innermost, number, style.textLists.size() - 1);
  record.markerWidth = measure(record.marker, record.markerFont);
  record.rightToLeft = naturalFlowAlignment(content, &style) == TextAlignment::right;
  return record;
}

}  // namespace

QString listMarkerText(const TextList& list, std::uint32_t number, std::size_t level) {
  switch (list.format) {
    case ListMarkerFormat::check: return QStringLiteral("\u2611");
    case ListMarkerFormat::box: return QStringLiteral("\u2610");
    case ListMarkerFormat::disc: return QStringLiteral("\u2022");
    case ListMarkerFormat::decimal: break;
  }
  std::string marker = text::numberedListMarker(std::max<std::uint32_t>(number, 1), static_cast<std::uint32_t>(level));
  return QString::fromStdString(marker);
}

ListRecords listRecords(const TolvoPDFFlowTextStorage& storage, const SharedAttributes& trailing) {
  auto records = std::make_shared<std::vector<ListRecord>>();
  std::map<const TextList*, std::uint32_t> counters;
  for (std::size_t p = 0; p < storage.paragraphCount(); ++p) {
    const StoredParagraph& paragraph = *storage.paragraph(p);
    const TextAttributes* attributes = nullptr;
    // The first character can speak for the whole paragraph because the storage gives all its runs
    // one paragraph style.
    if (!paragraph.content.empty()) {
      attributes = paragraph.content.attributesAt(0).get();
    } else if (paragraph.terminator) {
      attributes = paragraph.terminator.get();
    } else {
      attributes = trailing.get();  // the empty last paragraph counts only with a trailing style
    }
    if (!attributes || !attributes->paragraph || attributes->paragraph->textLists.empty()) continue;
    records->push_back(recordOf(storage.paragraphRange(p, true), paragraph.content.string(), *attributes, counters));
  }
  return records;
}

// For two nested lists and a marker 10 points wide this gives 24 + max(10 + 6, 24) = 48; a marker
// 30 points wide gives 24 + 36 = 60.
double listMarkerRoom(const ListRecord& record) {
  double levels = static_cast<double>(record.paragraphStyle->textLists.size() - 1);
  return levels * kListLevelStep + std::max(record.markerWidth + kListMarkerGap, kMinListMarkerRoom);
}

TextAlignment naturalFlowAlignment(QStringView text, const ParagraphFormat* format) {
  if (format && format->direction == WritingDirection::rightToLeft) return TextAlignment::right;
  if (format && format->direction == WritingDirection::leftToRight) return TextAlignment::left;
  UBiDiDirection direction =
      ubidi_getBaseDirection(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
  // Text without a strong character yields a neutral direction, which falls to left here.
  return direction == UBIDI_RTL ? TextAlignment::right : TextAlignment::left;
}

}  // namespace tolvo_pdf::macos
