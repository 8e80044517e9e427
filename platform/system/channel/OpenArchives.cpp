#include "platform/system/channel/OpenArchives.h"

namespace tolvo_pdf::macos {

std::set<std::string>& TPOpenArchives() {
  // Never destroyed: an editor released late in the process's exit may still remove its key.
  static auto* archives = new std::set<std::string>;
  return *archives;
}

}  // namespace tolvo_pdf::macos
