#pragma once

// Internal to the file store: the names made and removed in a store's directory while the store is open, and the
// files in it written to or given other attributes.

#include <cstdint>
#include <string>
#include <vector>

namespace tolvo_pdf::posix {

/// One name made or removed in a watched directory, or a file of it altered.
struct NameChange {
  std::string name;
  bool added = false;  ///< made or moved in; else removed or moved out
  /// The file under the name may not be the one it was: written to, truncated, or given another mode, owner or
  /// times through this directory (the name neither made nor removed), or another file moved in over it. A write
  /// through a mapping, or through a link in another directory, is not reported.
  bool altered = false;
};

/// Follows the names of one directory through an inotify instance that the whole process shares. Closing an
/// instance makes the kernel wait until every watch of it is reaped, about ten milliseconds, and a store would pay
/// that each time it closes; removing one watch from an instance that stays open does not wait.
///
/// Changes are queued for each watch as they are read from the instance, whichever watch asks, in the order the
/// kernel reported them. Any thread may use a watch. A process forked from this one follows its directories
/// through an instance of its own; a watch it inherited no longer follows.
class DirectoryWatch {
 public:
  /// Starts following the directory open as `directory`. Without a way to follow it, `take` is false at once.
  explicit DirectoryWatch(int directory);
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  /// Appends the changes made since the watch began or since the last call, in order. False, with nothing
  /// appended, when some cannot be known: notifications were lost, the directory went, or none could be followed;
  /// it stays false from then on.
  bool take(std::vector<NameChange>& changes);

 private:
  int watch_ = -1;
  std::uint64_t instance_ = 0;  ///< which instance of the process the watch belongs to
};

}  // namespace tolvo_pdf::posix
