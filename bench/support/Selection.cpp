/*
 * Keeps the text after `--prefix=` and compares it with the start of a benchmark's name; other
 * arguments are ignored, and the last prefix given wins.
 */
#include "bench/support/Selection.h"

#include <string_view>

namespace tolvo_pdf::bench {

Selection::Selection(int argc, char** argv) {
  constexpr std::string_view kOption = "--prefix=";
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.substr(0, kOption.size()) == kOption) prefix_ = argument.substr(kOption.size());
  }
}

// An empty prefix_ compares zero characters, so it matches any name.
bool Selection::wants(const std::string& name) const { return name.compare(0, prefix_.size(), prefix_) == 0; }

bool Selection::wantsAny(std::initializer_list<const char*> names) const {
  for (const char* name : names)
    if (wants(name)) return true;
  return false;
}

}  // namespace tolvo_pdf::bench
