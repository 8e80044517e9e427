#pragma once

#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

#include "core/text/ParagraphFormatting.h"
#include "core/text/TextToolbarConfiguration.h"
#include "platform/richtext/toolbar/FramePlacement.h"
#include "platform/richtext/toolbar/TextStylePreset.h"
#include "platform/richtext/toolbar/ToolbarIcons.h"
#include "platform/richtext/toolbar/ToolbarLook.h"

namespace tolvo_pdf::macos {

/// What the controls ask of the toolbar that owns them. Every member is set.
struct FormattingCommands {
  std::function<void(const text::CharacterStylePatch&)> apply;
  std::function<void(const text::ParagraphStylePatch&)> applyParagraph;
  std::function<void(text::ListKind)> toggleList;  // the list kind of the typing paragraph, or none when it has it
  std::function<void(double delta)> stepSize;
  std::function<void(int direction)> changeIndent;
  std::function<void()> addFavorite;
  std::function<void()> editLink;
  std::function<void()> cancel;
  std::function<void()> finish;
  std::function<void()> refresh;  // shows the typing style again, after a choice that changes nothing
  std::function<void(const QString& message)> fail;
};

/// The widgets of the formatting toolbar, one for each toolbar control value: the configured ones in a row that
/// scrolls sideways inside the bar, cancel and finish at the bar's trailing end. A control turns what the user
/// chose into one of the `FormattingCommands`; `show` writes the typing style back into the controls, which keep
/// no state of their own beyond it. Main thread only; the widgets belong to the bar.
class FormattingControls {
 public:
  /// Builds every control, hidden, in `bar`. Colour choosers open over `owner`.
  FormattingControls(QWidget* owner, QWidget* bar, FormattingCommands commands);

  /// The control of `value`, or null for a value that has none.
  QWidget* control(text::TextToolbarControl value) const;
  QToolButton* addFavoriteButton() const { return addFavorite_; }
  QToolButton* linkButton() const { return linkButton_; }
  /// An empty row with a horizontal layout, for the favourite buttons.
  QWidget* favoritesRow() const { return favoritesRow_; }

  /// Puts the configured controls into the row in their order and hides the others; the favourites row is shown
  /// only when `hasFavorites`.
  void arrange(const text::TextToolbarConfiguration& configuration, bool hasFavorites);
  /// Whether the configuration put the control of `value` into the row.
  bool isArranged(text::TextToolbarControl value) const;

  /// The presets of the style pop-up, after "Custom"; the pop-up is hidden when there are none.
  void setPresets(const std::vector<TextStylePreset>& presets);
  const std::vector<TextStylePreset>& presets() const { return presets_; }

  /// Shows the typing paragraph and the style of its run. The size field keeps what is being typed into it.
  void show(const text::Paragraph& typing);
  /// The colour of the typing style, as the colour well shows it.
  QColor currentColor() const { return currentColor_; }

  /// Gives each control that shows an image the provider's image, else the built-in one in the look's
  /// foreground (in its accent when on), and the colour well its swatch. Returns false, with the rest left as
  /// it was, as soon as `current` turns false after a call of the provider: a newer provider took over.
  bool showLook(const ToolbarLook& look, const ToolbarIconProvider& provider, const std::function<bool()>& current);

  /// The widths the configured row and the actions need.
  double rowWidth() const;
  double actionsWidth() const;
  void place(const ToolbarGeometry& geometry);
  /// Scrolls the row to its end, where a new favourite appears.
  void scrollToEnd();

 private:
  QToolButton* iconButton(text::TextToolbarControl value, const QString& label, std::function<void()> action,
                          bool toggle = false);
  QComboBox* popUp(text::TextToolbarControl value, const QString& label, int width, const QStringList& items,
                   void (FormattingControls::*chosen)());
  void build();
  void showSwatch(const ToolbarLook& look);

  void presetChanged();
  void fontChanged();
  void sizeChanged();
  void chooseColor();
  void colorChanged(const QColor& color);
  void toggleChanged(text::TextToolbarControl value);
  void spacingChanged();
  void alignmentChanged();

  QWidget* owner_;
  QWidget* bar_;
  FormattingCommands commands_;
  std::map<int, QWidget*> controls_;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  QWidget* actions_ = nullptr;
  QComboBox* preset_ = nullptr;
  QComboBox* font_ = nullptr;
  QLineEdit* size_ = nullptr;
  QToolButton* color_ = nullptr;
  QComboBox* spacing_ = nullptr;
  QComboBox* alignment_ = nullptr;
  QToolButton* addFavorite_ = nullptr;
  QWidget* favoritesRow_ = nullptr;
  QToolButton* linkButton_ = nullptr;
  std::vector<TextStylePreset> presets_;
  QColor currentColor_ = Qt::black;
  bool writing_ = false;  // `show` or `setPresets` is writing the controls: they send no commands meanwhile
};

}  // namespace tolvo_pdf::macos
