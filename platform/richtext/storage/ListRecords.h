#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "platform/richtext/storage/TolvoPDFFlowTextStorage.h"

namespace tolvo_pdf::macos {

/// One list paragraph, with what is needed to show its marker.
struct ListRecord {
  CharacterRange paragraphRange;  // the paragraph with its line feed (length 0 for an empty last paragraph)
  std::shared_ptr<const ParagraphFormat> paragraphStyle;
  TextFont markerFont;
  TextColor markerColor;
  QString marker;
  double markerWidth = 0;  // points
  bool rightToLeft = false;
  bool checklist = false;
  bool checked = false;
};
using ListRecords = std::shared_ptr<const std::vector<ListRecord>>;

// Presentation of lists (points).
inline constexpr double kListLevelStep = 24.0;
inline constexpr double kListMarkerGap = 6.0;
inline constexpr double kMinListMarkerRoom = 24.0;
inline constexpr double kDefaultMarkerSize = 18.0;

/// The list paragraphs of a storage, in text order. A last, empty paragraph is styled by `trailing` and counts
/// only when `trailing` is given. Cached in the storage's state: computed once per state and trailing style.
ListRecords listRecords(const TolvoPDFFlowTextStorage& storage, const SharedAttributes& trailing);

/// The room a list paragraph's text leaves for its marker at the head of each line.
double listMarkerRoom(const ListRecord& record);

/// How natural alignment shows a paragraph: right for right-to-left text, else left. The direction is the
/// paragraph's base writing direction, else that of its first strong character; an empty text shows left.
TextAlignment naturalFlowAlignment(QStringView text, const ParagraphFormat* format);

/// The marker text of a list entry, as the model words it.
QString listMarkerText(const TextList& list, std::uint32_t number, std::size_t level);

}  // namespace tolvo_pdf::macos
