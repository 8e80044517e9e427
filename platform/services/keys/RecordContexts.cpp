#include "platform/services/keys/RecordContexts.h"

#include "platform/services/keys/SealingContexts.h"

namespace tolvo_pdf::macos {

namespace {

std::string joined(std::string_view context, std::string_view label, std::string_view scopeKey) {
  std::string text;
  text.reserve(context.size() + label.size() + scopeKey.size());
  text.append(context).append(label).append(scopeKey);
  return text;
}

}  // namespace

std::string workspaceLinksContext(std::string_view context, std::string_view scopeKey) {
  return joined(context, sealing_context::kWorkspaceLinks, scopeKey);
}

std::string reviewProgressContext(std::string_view context, std::string_view scopeKey) {
  return joined(context, sealing_context::kReviewProgress, scopeKey);
}

}  // namespace tolvo_pdf::macos
