// Bookmarks, paper pages inserted and removed. Each checks its arguments against the page list the call began
// with, then hands one catalog change to the editor's page-list edit; the reply comes from the edit's completion.

#include <optional>

#include "core/base/Error.h"
#include "core/drawing/geometry/PaperTemplate.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/methods/ToolArguments.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

namespace {

// The limits of a page's paper, both ends included. `readPaper` and `readSize` check against them
// before any number is narrowed or stored.
constexpr double kMaxPaperKind = 3;
constexpr double kMinPaperSpacing = 2, kMaxPaperLength = 720;
constexpr double kMinPaperLineWidth = 0.01;
constexpr double kMinPaperSide = 1, kMaxPaperSide = 4096;

/// The page of a 1-based `number` in the call's page list, or nothing when out of range.
const drawing::CatalogPage* pageNumbered(const EditorCall& call, const FlutterValue& number) {
  // The range is tested before the cast and the subtraction, so the index cannot wrap. With an
  // empty page list the range is 1 to 0 and every number is refused.
  if (!TPInteger(number, 1, static_cast<double>(call.pages.size()))) return nullptr;
  // Number 3 of five pages reads index 2. The pointer belongs to the call's page list, so the
  // methods below copy the page's id out of it for the edit.
  return call.pages[static_cast<std::size_t>(number.doubleValue()) - 1].get();
}

// A call without a catalog counts as revision 0.
std::uint64_t revisionOf(const EditorCall& call) { return call.catalog != nullptr ? call.catalog->revision() : 0; }

/// An integer option equal to `expected`; an absent one counts as `absent` when given.
bool matches(const FlutterValue& value, std::uint64_t expected, std::optional<std::uint64_t> absent = {}) {
  // With `absent` 0, a missing value matches only an expected 0; at revision 4 it is refused.
  // Without `absent`, a missing value goes on to the integer check.
  if (value.isAbsent() && absent) return *absent == expected;
  // Up to this bound a double holds every integer exactly, so a rounded neighbour cannot pass for
  // the expected number.
  return TPInteger(value, 0, 9007199254740991.0) && static_cast<std::uint64_t>(value.doubleValue()) == expected;
}

PaperTemplate readPaper(const FlutterValue& paper) {
  // The map test comes first, as the rest read its keys. The two colors are not covered here:
  // `TPPaperColor` checks them below and throws its own message.
  require(paper.isMap() && TPInteger(paper["kind"], 0, kMaxPaperKind) &&
              TPNumber(paper["spacing"], kMinPaperSpacing, kMaxPaperLength) &&
              TPNumber(paper["margin"], 0, kMaxPaperLength) &&
              TPNumber(paper["lineWidth"], kMinPaperLineWidth, kMaxPaperLength),
          "Invalid page paper");
  PaperTemplate result;
  result.kind = static_cast<std::uint8_t>(paper["kind"].doubleValue());
  result.spacing = paper["spacing"].doubleValue();
  result.margin = paper["margin"].doubleValue();
  result.lineWidth = paper["lineWidth"].doubleValue();
  result.background = TPPaperColor(paper["background"]);
  result.line = TPPaperColor(paper["line"]);
  return result;
}

PageSize readSize(const FlutterValue& size, PageSize fallback) {
  // Only a missing size takes the fallback; one that is present but malformed is refused.
  if (size.isAbsent()) return fallback;
  require(size.isList() && size.list().size() == 2 && TPNumber(size.list()[0], kMinPaperSide, kMaxPaperSide) &&
              TPNumber(size.list()[1], kMinPaperSide, kMaxPaperSide),
          "Invalid paper size");
  return {size.list()[0].doubleValue(), size.list()[1].doubleValue()};
}

}  // namespace

void setBookmarkMethod(TPDesktopEditor& editor, EditorCall& call) {
  const drawing::CatalogPage* page = pageNumbered(call, call.options["page"]);
  require(page != nullptr, "Invalid bookmark page");
  const bool on = TPBoolValue(call.options["enabled"]);
  // The change captures the id and the flag by value, so it depends neither on the call's page
  // list nor on the page's number.
  editor.edit([id = page->id, on](drawing::PageCatalog& catalog) { catalog.setBookmark(id, on); }, call.result);
}

void removePageMethod(TPDesktopEditor& editor, EditorCall& call) {
  // The document is compared before the page is looked up, since a page number means nothing in
  // another document. No default is given for a missing epoch.
  require(matches(call.options["expectedEpoch"], editor.document().generation), "Page removal document changed");
  const drawing::CatalogPage* page = pageNumbered(call, call.options["page"]);
  // The revision ties the number to the list the caller saw: page 3 at revision 7 may be a
  // different page at revision 8.
  require(page != nullptr && matches(call.options["expectedRevision"], revisionOf(call)),
          "Page removal target changed");
  // Refuses early, against the call's snapshot, before an edit is started.
  require(call.catalog->canErasePaper(page->id), "Only removable added paper can be deleted");
  editor.edit(
      [id = page->id](drawing::PageCatalog& catalog) {
        // Tested again on the catalog being edited, which is not the snapshot checked above; a
        // false result becomes an error instead of an edit that did nothing.
        require(catalog.erasePaper(id), "Only removable added paper can be deleted");
      },
      call.result);
}

void insertPageMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue& after = call.options["afterPage"];
  const std::size_t count = call.pages.size();
  // Zero is allowed and means before the first page; `count` means after the last.
  require(after.isAbsent() || TPInteger(after, 0, static_cast<double>(count)), "Page insertion anchor changed");
  const std::size_t afterPage = after.isAbsent() ? 0 : static_cast<std::size_t>(after.doubleValue());
  require(matches(call.options["expectedRevision"], revisionOf(call), 0), "Page insertion anchor changed");
  const PaperTemplate paper = readPaper(call.options["paper"]);
  // Guards the lookup of `beside`, which reads index 0 even when `afterPage` is 0.
  require(count > 0, "Page insertion anchor changed");
  const drawing::CatalogPage& beside = *call.pages[afterPage == 0 ? 0 : afterPage - 1];
  const PageSize size = readSize(call.options["size"], call.catalog->displayedSize(beside.id));
  validatePaperTemplate(paper, size.width, size.height);
  std::optional<drawing::PageId> before;
  // With five pages and `afterPage` 2, `beside` is index 1, `before` is the id at index 2 and the
  // new page is number 3. With `afterPage` 5 there is no following page and `before` stays empty.
  if (afterPage < count) before = call.pages[afterPage]->id;
  editor.edit([size, paper, before](drawing::PageCatalog& catalog) { catalog.insertPaper(size, paper, before); },
              call.result, static_cast<std::int64_t>(afterPage) + 1);
}

}  // namespace tolvo_pdf::macos
