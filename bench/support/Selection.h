#pragma once

// Which benchmarks a run asks for: `--prefix=P` selects those whose names begin with P; none selects all.

#include <initializer_list>
#include <string>

namespace tolvo_pdf::bench {

class Selection {
 public:
  Selection(int argc, char** argv);
  /// True when `name` begins with the prefix.
  bool wants(const std::string& name) const;
  /// True when any of `names` is wanted.
  bool wantsAny(std::initializer_list<const char*> names) const;

 private:
  std::string prefix_;
};

}  // namespace tolvo_pdf::bench
