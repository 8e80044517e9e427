/*
 * Empties and recreates one directory under the user's cache home for the object's lifetime, so
 * two live objects of the same name would delete each other's data.
 */
#include "bench/support/ScratchDirectory.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace tolvo_pdf::bench {

namespace fs = std::filesystem;

namespace {

std::string cacheHome() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // An empty XDG_CACHE_HOME counts as unset and falls through to HOME.
  if (cache != nullptr && *cache != '\0') return cache;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') std::abort();
  return std::string(home) + "/.cache";
}

void makePrivate(const std::string& path) {
  fs::remove_all(path);
  fs::create_directories(path);
  ::chmod(path.c_str(), 0700);
}

}  // namespace

ScratchDirectory::ScratchDirectory(const std::string& name) : path_(cacheHome() + "/" + name) { makePrivate(path_); }

ScratchDirectory::~ScratchDirectory() {
  // The error_code overload reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string ScratchDirectory::fresh(const std::string& name) const {
  std::string path = path_ + "/" + name;
  makePrivate(path);
  return path;
}

}  // namespace tolvo_pdf::bench
