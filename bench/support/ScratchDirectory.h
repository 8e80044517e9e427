#pragma once

// Benchmark data lives under the user's cache directory: the audio store refuses paths with a world-writable
// ancestor, and the system's temporary directory is one.

#include <string>

namespace tolvo_pdf::bench {

/// An empty directory of mode 0700 at `name` under `XDG_CACHE_HOME` (or ~/.cache), removed again on destruction.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& name);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  /// An empty directory of mode 0700 at `name` inside this one; whatever was there before is removed.
  std::string fresh(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace tolvo_pdf::bench
