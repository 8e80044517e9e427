/*
 * Keeps one process-wide path behind a mutex; the getter copies it out under the lock, so a later
 * change never touches a string a caller holds.
 */
#include "platform/plugin/editor/open/EditorDataDirectory.h"

#include <mutex>

namespace tolvo_pdf::macos {
namespace {

std::mutex& directoryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& directory() {
  static std::string value;
  return value;
}

}  // namespace

void adoptEditorDataDirectory(std::string value) {
  std::lock_guard lock(directoryMutex());
  directory() = std::move(value);
}

std::string editorDataDirectory() {
  std::lock_guard lock(directoryMutex());
  return directory();
}

}  // namespace tolvo_pdf::macos
