/*
 * Keeps the menu's page entries in step with the open document. A published state goes through
 * `follow`, which asks the editor for bookmarks only when the document or revision differs from
 * `listed_`, and the answer rebuilds the entries through `list`. Both callbacks compare `listed_`
 * with the pair they were asked for, so it is set before the call.
 */
#include "host/BookmarksMenu.h"

namespace tolvo_pdf::host {

namespace {

// A missing or non-integer value counts as 0, so such a state still gives a comparable revision.
std::int64_t integer(const Json& state, const char* key) {
  return state.contains(key) && state[key].is_number_integer() ? state[key].get<std::int64_t>() : 0;
}

}  // namespace

BookmarksMenu::BookmarksMenu(QWidget* parent, ChannelCall editor, QAction* toggle, std::function<void()> goneTo)
    : QMenu(QStringLiteral("&Bookmarks"), parent), editor_(std::move(editor)), goneTo_(std::move(goneTo)) {
  addAction(toggle);
  addSeparator();
  list({});
}

void BookmarksMenu::follow(const Json& state, const std::string& document) {
  const bool open = state.contains("isOpen") && state["isOpen"].is_boolean() && state["isOpen"].get<bool>();
  if (!open || document.empty()) {
    if (listed_) list({});
    // Forgetting the pair makes the same document ask again when it is reopened at the same
    // revision.
    listed_.reset();
    return;
  }
  std::pair<std::string, std::int64_t> shown{document, integer(state, "revision")};
  if (listed_ == shown) return;
  listed_ = shown;
  editor_(
      "bookmarks", FlutterValue(),
      [this, shown](const Json& pages) {
        // A later change asked again: its answer is the one to show.
        if (listed_ != shown) return;
        std::vector<std::int64_t> bookmarked;
        if (pages.is_array()) {
          for (const Json& page : pages) {
            if (page.is_number_integer()) bookmarked.push_back(page.get<std::int64_t>());
          }
        }
        list(bookmarked);
      },
      [this, shown](const Json&) {
        // Asked again with the next state.
        if (listed_ == shown) listed_.reset();
      });
}

void BookmarksMenu::list(const std::vector<std::int64_t>& pages) {
  // Only the actions in `entries_` go; the toggle and separator stay. Deletion waits for the event
  // loop, since an entry may still be emitting its signal.
  for (QAction* entry : entries_) {
    removeAction(entry);
    entry->deleteLater();
  }
  entries_.clear();
  if (pages.empty()) {
    QAction* none = addAction(QStringLiteral("No bookmarked pages"));
    none->setEnabled(false);
    entries_.push_back(none);
    return;
  }
  for (std::int64_t page : pages) {
    QAction* entry = addAction(QStringLiteral("Page %1").arg(page));
    connect(entry, &QAction::triggered, this, [this, page] {
      editor_("page", FlutterValue(page),
              [this](const Json&) {
                if (goneTo_) goneTo_();
              },
              {});
    });
    entries_.push_back(entry);
  }
}

}  // namespace tolvo_pdf::host
