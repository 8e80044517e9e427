#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/text/TextToolbarConfiguration.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"
#include "platform/richtext/toolbar/TextStylePreset.h"
#include "platform/richtext/toolbar/TolvoPDFFavoriteButton.h"
#include "platform/richtext/toolbar/ToolbarIcons.h"

namespace tolvo_pdf::macos {

class FormattingControls;
struct FormattingCommands;
class TextFavoritesRow;
class TextLinkPopover;
class ToolbarBar;

/// The formatting toolbar of one rich-text edit and, for a text box, the frame in which the editor's text sits
/// over the page. Each control turns into one editor command; after every change of the editor's content or
/// selection the controls are rewritten from the typing style, so they keep no state of their own. A host
/// shows the overlay over its pages, covering them: clicks outside the toolbar and the text fall through to it.
///
/// Box mode owns the text frame of a box editor and places it with `placeAtCorners`; flow mode places each page
/// of a page-flow editor with `placePage`. Main thread only. Failures of user actions go to `failed`; wrong
/// calls by the host throw `Error`.
///
/// The overlay wires its collaborators: the formatting controls, the favourites row and the link popover.
class TolvoPDFRichTextOverlay : public QWidget {
 public:
  /// A box editor for the text, in a text frame.
  explicit TolvoPDFRichTextOverlay(const text::RichText& text, QWidget* parent = nullptr);
  /// Throws "Text toolbar requires an editor", or "Page flow editors require host page placement" for a text
  /// frame around a page-flow editor.
  TolvoPDFRichTextOverlay(std::shared_ptr<TolvoPDFRichTextEditor> editor, bool includesTextFrame,
                          QWidget* parent = nullptr);
  ~TolvoPDFRichTextOverlay() override;

  TolvoPDFRichTextEditor& editor() const { return *editor_; }

  text::TextToolbarConfiguration toolbarConfiguration() const { return configuration_; }
  void setToolbarConfiguration(text::TextToolbarConfiguration configuration);
  using IconProvider = ToolbarIconProvider;
  /// Images for the controls that show one; a null icon keeps the built-in image. Empty: the built-in ones.
  void setToolbarIconProvider(IconProvider provider);
  const IconProvider& toolbarIconProvider() const { return iconProvider_; }
  bool showsToolbar() const { return showsToolbar_; }
  void setShowsToolbar(bool shows);

  void setTextStylePresets(const std::vector<TextStylePreset>& presets);
  const std::vector<TextStylePreset>& textStylePresets() const;
  void setTextFavorites(const std::vector<text::CharacterStyle>& favorites);
  std::vector<text::CharacterStyle> textFavorites() const;

  // Host blocks, each optional.
  std::function<void()> changed;
  std::function<void()> accepted;
  std::function<void()> cancelled;
  std::function<void(const QString&)> failed;
  std::function<void(const std::vector<text::CharacterStyle>&)> textFavoritesChanged;
  std::function<void(const QString&)> openTextLink;

  // Placement, in the overlay's coordinates; corners are top-left, top-right, bottom-right, bottom-left.
  void placeAtCorners(const QPointF corners[4], QSizeF physicalSize, const QRectF& visibleRect);
  void placePage(std::size_t page, const QPointF corners[4]);
  void placeToolbarInVisibleRect(const QRectF& visibleRect);

  /// Rewrites every control from the editor's typing style.
  void refresh();

  // The controls by toolbar control value, the bar and the link popover, for hosts and tests.
  QWidget* control(text::TextToolbarControl value) const;
  QWidget* toolbar() const;
  QWidget* favoritesRow() const;
  QWidget* linkPopover() const;
  /// The link popover's address field, error label and buttons ("Open Link", "Remove", "Apply").
  QLineEdit* linkAddressField() const;
  QLabel* linkErrorLabel() const;

  // Actions of the controls (also reachable by hosts).
  void apply(const text::CharacterStylePatch& patch);
  void applyParagraph(const text::ParagraphStylePatch& patch);
  void stepSize(double delta);
  void changeIndent(int direction);
  void addFavorite();
  void applyFavorite(int index);
  void removeFavorite(int index, std::uint64_t revision);
  void editLink();
  void applyLink();
  void removeLink();
  void openLink();
  std::uint64_t favoritesRevision() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void buildToolbar();
  FormattingCommands formattingCommands();
  void connectEditor();
  void report(const std::exception& failure) const;
  template <typename Action>
  void attempt(Action&& action);
  void afterCommand();
  void toggleList(text::ListKind kind);
  void updateToolbarAppearance();

  std::shared_ptr<TolvoPDFRichTextEditor> editor_;
  bool includesTextFrame_ = false;
  std::optional<std::array<QPointF, 4>> boxCorners_;
  QSizeF boxSize_;
  text::TextToolbarConfiguration configuration_;
  IconProvider iconProvider_;
  std::uint64_t iconProviderGeneration_ = 0;
  ToolbarBar* toolbar_ = nullptr;
  std::unique_ptr<FormattingControls> controls_;
  std::unique_ptr<TextFavoritesRow> favorites_;
  std::unique_ptr<TextLinkPopover> link_;
  QRectF toolbarVisibleRect_;
  bool refreshing_ = false;
  bool showsToolbar_ = true;
  QString appliedLook_;  // the colours and images the controls show now
};

}  // namespace tolvo_pdf::macos
