#pragma once

#include <string>
#include <string_view>

namespace tolvo_pdf::macos {

// The sealing contexts of a document's scoped records. Every place that seals or opens one calls these, so that a
// record sealed by one part of the program opens in every other; their labels are in `sealing_context` and never
// change. (The identity text of a document and the context of its sync journal are formed with the storage
// session, in platform/plugin/storage/DocumentIdentity.h.) Pure; any thread.

/// The contexts of a document's sealed workspace links and review progress for one scope key: the document's
/// context, the record's label and the scope key.
std::string workspaceLinksContext(std::string_view context, std::string_view scopeKey);
std::string reviewProgressContext(std::string_view context, std::string_view scopeKey);

}  // namespace tolvo_pdf::macos
