#include "platform/services/keys/DocumentIdentity.h"

#include "platform/services/keys/SealingContexts.h"

namespace tolvo_pdf::macos {

namespace {

std::string joined(std::string_view first, std::string_view label, std::string_view last) {
  std::string text;
  text.reserve(first.size() + label.size() + last.size());
  text.append(first).append(label).append(last);
  return text;
}

}  // namespace

std::string documentIdentityText(std::string_view member, std::string_view document, std::string_view sourceHash) {
  std::string text(sealing_context::kDesktopIdentity);
  for (std::string_view id : {member, document}) {
    text.append(":").append(std::to_string(id.size())).append(":").append(id);
  }
  text.append(":").append(sourceHash);
  return text;
}

std::string syncJournalContext(std::string_view context) { return joined(context, sealing_context::kSyncJournal, {}); }

std::string workspaceLinksContext(std::string_view context, std::string_view scopeKey) {
  return joined(context, sealing_context::kWorkspaceLinks, scopeKey);
}

std::string reviewProgressContext(std::string_view context, std::string_view scopeKey) {
  return joined(context, sealing_context::kReviewProgress, scopeKey);
}

}  // namespace tolvo_pdf::macos
