#pragma once

#include <QFrame>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/canvas/clipboard/CanvasClipboard.h"
#include "platform/canvas/gestures/CanvasSelection.h"
#include "platform/canvas/gestures/SelectionCommands.h"
#include "platform/canvas/images/CanvasImages.h"
#include "platform/canvas/objects/ObjectHost.h"
#include "platform/canvas/sticky/CanvasStickyNotes.h"

namespace tolvo_pdf::macos {

/// One button of the selection action bar; the value is also the button's tag and the icon provider's argument.
enum class SelectionAction : std::int32_t {
  cropImage = 0,
  duplicate = 1,
  cut = 2,
  copy = 3,
  lock = 4,
  moveForward = 5,
  moveBackward = 6,
  remove = 7,
  more = 8,
  editPoints = 9,
  stickyPaper = 10,
};
constexpr int kSelectionActionCount = 11;
/// The most actions a configuration set by the host may hold (the built-in one lists all eleven).
constexpr std::size_t kMaxConfiguredSelectionActions = 10;
constexpr double kMinSelectionButtonSize = 28;
constexpr double kMaxSelectionButtonSize = 56;
constexpr double kMaxSelectionBarRadius = 20;
constexpr double kSelectionBarHeight = 40;

/// The tool tip and accessibility label of each action, by value.
extern const std::array<const char*, kSelectionActionCount> kSelectionActionTitles;

/// Which buttons the bar has, in order, how wide each is and how round the bar's corners are.
struct SelectionActionsConfiguration {
  std::vector<SelectionAction> order{
      SelectionAction::stickyPaper, SelectionAction::editPoints,  SelectionAction::cropImage,
      SelectionAction::duplicate,   SelectionAction::cut,         SelectionAction::copy,
      SelectionAction::lock,        SelectionAction::moveForward, SelectionAction::moveBackward,
      SelectionAction::remove,      SelectionAction::more};
  double buttonSize = 36;
  double cornerRadius = 9;
};

/// The tags of the More menu's items: rotation, crop reset, the two flips, the two stacking ends; any other tag is
/// an opacity in percent.
enum class SelectionMoreItem : std::int32_t {
  rotate = 0,
  resetCrop = 1,
  flipHorizontally = 2,
  flipVertically = 3,
  bringToFront = 4,
  sendToBack = 5,
};

/// The host's button pictures: an icon for an action, or a null icon for the built-in picture.
using SelectionActionIconProvider = std::function<QIcon(SelectionAction)>;

/// The floating strip of buttons over the drawing selection while the select tool is active: crop, duplicate,
/// cut, copy, lock, restacking, delete, a More menu, polygon point editing and sticky paper. Which buttons show,
/// and whether they are enabled, follows the selection at every refresh; the bar keeps no selection state of its
/// own. Off until the host allows it. Main thread only.
class SelectionActionBar {
 public:
  struct Commands {
    SelectionCommands& selection;
    CanvasClipboard& clipboard;
    CanvasImages& images;
    CanvasStickyNotes& sticky;
  };

  SelectionActionBar(const ObjectContext& context, CanvasSelection& geometry, Commands commands);
  ~SelectionActionBar();
  SelectionActionBar(const SelectionActionBar&) = delete;
  SelectionActionBar& operator=(const SelectionActionBar&) = delete;

  const SelectionActionsConfiguration& configuration() const { return configuration_; }
  /// "Invalid selection action layout", "Invalid selection action order"; the old configuration stays.
  void setConfiguration(const SelectionActionsConfiguration& configuration);
  const SelectionActionIconProvider& iconProvider() const { return iconProvider_; }
  void setIconProvider(SelectionActionIconProvider provider);
  bool showsSelectionActions() const { return shows_; }
  void setShowsSelectionActions(bool shows);

  /// Builds, shows, hides, enables and places the bar.
  void update();
  /// Hides the bar (another document).
  void hide();
  /// The action of every button, by its tag; tags outside 0..10 do nothing.
  void selectionAction(std::int32_t tag, QWidget* sender = nullptr);
  /// The More menu for the current selection.
  std::unique_ptr<QMenu> buildMoreMenu();
  /// The action of the More menu's items, by tag.
  void selectionMore(std::int32_t tag);

  /// The bar, null until first shown.
  QFrame* bar() const { return bar_; }
  QToolButton* button(SelectionAction action) const;

 private:
  void build();
  void drop();
  void refreshButtons(const std::vector<drawing::Mark>& marks, double& width);
  void place(const std::vector<drawing::Mark>& marks, double width);
  QIcon iconFor(SelectionAction action, const char* symbol, const QColor& tint) const;

  ObjectContext context_;
  CanvasSelection& geometry_;
  Commands commands_;
  SelectionActionsConfiguration configuration_;
  SelectionActionIconProvider iconProvider_;
  bool shows_ = false;
  QPointer<QFrame> bar_;
  std::vector<std::pair<SelectionAction, QPointer<QToolButton>>> buttons_;
};

/// "Invalid selection action layout", "Invalid selection action order".
void validateSelectionActionsConfiguration(const SelectionActionsConfiguration& configuration);

}  // namespace tolvo_pdf::macos
