#include <array>
#include <charconv>
#include <string>

#include "core/base/Error.h"
#include "core/base/Utf8.h"
#include "platform/canvas/find/DocumentSearch.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/navigation/NavigationMethods.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

namespace {

constexpr char kInvalidSearchQuery[] = "Invalid search query";
constexpr char kSearchResultChanged[] = "Search result changed";
/// The highest hit index "showSearchResult" names: the canvas keeps at most `kMaxSearchHits` hits.
constexpr double kMaxSearchResultIndex = static_cast<double>(kMaxSearchHits - 1);

/// The query as the canvas searches it: 1..256 UTF-16 units without U+0000.
std::u16string searchQuery(const FlutterValue& argument) {
  require(argument.isString(), kInvalidSearchQuery);
  const std::string& text = argument.string();
  std::optional<std::u16string> query = utf8::toUtf16(text);
  require(query.has_value() && !query->empty() && query->size() <= kMaxSearchQueryUnits &&
              query->find(u'\0') == std::u16string::npos,
          kInvalidSearchQuery);
  return std::move(*query);
}

/// "generation:revision:epoch". The epoch advances with every cancel, and every search cancels the one before, so
/// no two searches of one editor share a token.
std::string searchToken(std::uint64_t generation, std::uint64_t revision, std::uint64_t epoch) {
  std::string token;
  for (std::uint64_t part : {generation, revision, epoch}) {
    std::array<char, 24> digits{};
    auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), part);
    if (!token.empty()) token += ':';
    token.append(digits.data(), end);
  }
  return token;
}

}  // namespace

void searchMethod(TPDesktopEditor& editor, EditorCall& call) {
  std::u16string query = searchQuery(call.argument());
  editor.cancelSearch();
  EditorSearch& search = editor.search();
  search.query = call.argument().string();
  search.revision = call.catalog->revision();
  search.identity = searchToken(editor.document().generation, search.revision, search.epoch);
  search.result = call.result;
  // The answer comes from the canvas's search-change hook once the find has run through the document.
  try {
    editor.canvas().search().startSearch(query);
  } catch (...) {
    search.result = FlutterResult();
    throw;
  }
}

void clearSearchMethod(TPDesktopEditor& editor, EditorCall& call) {
  editor.cancelSearch();
  call.result(editor.state());
}

void showSearchResultMethod(TPDesktopEditor& editor, EditorCall& call) {
  const EditorSearch& search = editor.search();
  const FlutterValue& argument = call.argument();
  require(argument.isMap(), kSearchResultChanged);
  const FlutterValue& token = argument["token"];
  const FlutterValue& index = argument["index"];
  require(token.isString() && !search.identity.empty() && token.string() == search.identity &&
              search.revision == call.catalog->revision() && TPInteger(index, 0, kMaxSearchResultIndex),
          kSearchResultChanged);
  editor.canvas().search().showSearchResultAtIndex(static_cast<std::size_t>(integerOf(index)));
  call.result(editor.state());
}

}  // namespace tolvo_pdf::macos
