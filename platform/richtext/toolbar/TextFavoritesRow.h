#pragma once

#include <QToolButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/text/RichText.h"

namespace tolvo_pdf::macos {

/// The list of text favourites and the row of "Aa" buttons that shows it, one `TolvoPDFFavoriteButton` an entry
/// in list order. A click asks for the entry to be applied; the button's "Remove favorite" asks for its removal,
/// stamped with the revision of the list it was built for, so that a request made for a replaced list can be
/// told apart. Main thread only.
class TextFavoritesRow {
 public:
  using Apply = std::function<void(int index)>;
  using Remove = std::function<void(int index, std::uint64_t revision)>;

  /// Fills `row`, a widget with a horizontal layout; `add`, the add-favourite button, is enabled while the list
  /// has room. The callbacks may outlive this object inside the buttons' connections.
  TextFavoritesRow(QWidget* row, QToolButton* add, Apply apply, Remove remove);

  /// Validates and installs `favorites`, with a new revision, and rebuilds the buttons. The row shows when the
  /// list is not empty and `configured` says the toolbar holds it. Throws the model's message for more than 32
  /// entries or one with a link; the list and the buttons stay as they were then.
  void install(const std::vector<text::CharacterStyle>& favorites, bool configured);
  const std::vector<text::CharacterStyle>& favorites() const { return favorites_; }
  std::uint64_t revision() const { return revision_; }
  /// Whether `index` names an entry of the list.
  bool holds(int index) const { return index >= 0 && index < static_cast<int>(favorites_.size()); }

  /// Turns on exactly the buttons whose favourite equals `favorite`.
  void highlight(const text::CharacterStyle& favorite);

 private:
  QWidget* favoriteButton(std::size_t index);

  QWidget* row_;
  QToolButton* add_;
  Apply apply_;
  Remove remove_;
  std::vector<text::CharacterStyle> favorites_;
  std::uint64_t revision_ = 0;
};

}  // namespace tolvo_pdf::macos
