#pragma once

#include <string>
#include <string_view>

namespace tolvo_pdf::macos {

// The texts that name a document opened in the desktop editor and the sealing contexts of its recovery files.
// Every place that forms one of them calls these functions, so that a file sealed by one part of the program opens
// in every other; their labels are in `sealing_context` and never change. Pure; any thread.

/// "label:<bytes of member>:<member>:<bytes of document>:<document>:<source hash>", lengths in UTF-8 bytes.
std::string documentIdentityText(std::string_view member, std::string_view document, std::string_view sourceHash);

/// The context of a document's legacy sync journal: the document's context and the sync-journal label.
std::string syncJournalContext(std::string_view context);

/// The contexts of a document's sealed workspace links and review progress for one scope key.
std::string workspaceLinksContext(std::string_view context, std::string_view scopeKey);
std::string reviewProgressContext(std::string_view context, std::string_view scopeKey);

}  // namespace tolvo_pdf::macos
