#pragma once

#include <QMenu>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/ChannelCall.h"

namespace tolvo_pdf::host {

/// The window's Bookmarks menu: the toggle of the page in view, then one entry for each bookmarked page, which goes
/// to it. The entries are the editor's own list (`bookmarks`), asked again whenever the open document or its page
/// list changes, as setting and removing a bookmark does. Main thread only.
class BookmarksMenu final : public QMenu {
 public:
  /// `editor` calls the editor in the window; `toggle` is the window's Bookmark action, listed first. `goneTo`
  /// runs once an entry has brought its page into view.
  BookmarksMenu(QWidget* parent, ChannelCall editor, QAction* toggle, std::function<void()> goneTo);

  /// Follows a state the editor published for `document` (empty while none is open).
  void follow(const Json& state, const std::string& document);

 private:
  void list(const std::vector<std::int64_t>& pages);

  ChannelCall editor_;
  std::function<void()> goneTo_;
  // The document and page-list revision that the entries show, or are being asked for.
  std::optional<std::pair<std::string, std::int64_t>> listed_;
  std::vector<QAction*> entries_;
};

}  // namespace tolvo_pdf::host
