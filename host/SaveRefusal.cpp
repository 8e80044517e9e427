/*
 * Sorts an editor's refusal by comparing its whole message with fixed texts, so a reworded message
 * changes the outcome.
 */
#include "host/SaveRefusal.h"

namespace tolvo_pdf::host {

SaveRefusal classifySaveRefusal(const std::string& message) {
  if (message == "Document access unavailable" || message == "Revision preview is read-only" ||
      message == "Editor is closing") {
    return SaveRefusal::nothingToSave;
  }
  if (message == "Editor busy or read-only" || message == "Checkpoint is busy" ||
      message == "Reviewed note adoption is pending") {
    return SaveRefusal::busy;
  }
  // An unlisted message counts as lost changes.
  return SaveRefusal::failed;
}

}  // namespace tolvo_pdf::host
