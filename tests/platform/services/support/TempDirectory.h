/*
 * Gives a test a directory of its own and lets it search the files written there. The constructor
 * picks the base from XDG_CACHE_HOME, or else from HOME, and creates a uniquely named directory in
 * it; the destructor deletes the tree.
 */
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tolvo_pdf::macos::testing {

/// A fresh directory under the user's cache directory, removed with everything in it when the test ends.
class TempDirectory {
 public:
  TempDirectory() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base = cache != nullptr ? cache : std::string(std::getenv("HOME")) + "/.cache";
    std::filesystem::create_directories(base);
    std::string pattern = base + "/services-test-XXXXXX";
    // mkdtemp fills in the X's in place, so afterwards `pattern` holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDirectory() {
    // Given an error code, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path) {
  // A file that cannot be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

/// True when some file under `root` holds `needle`.
inline bool anyFileHolds(const std::filesystem::path& root, const std::string& needle) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file() && readFile(entry.path()).find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace tolvo_pdf::macos::testing
