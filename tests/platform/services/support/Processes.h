#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace tolvo_pdf::macos::testing {

/// A child process with its standard output read through a pipe. Killed and reaped when dropped.
class Child {
 public:
  /// Starts `argv` with the current environment changed by `environment` (an empty value unsets), and
  /// `input` written to its standard input.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
        const std::string& input = "");
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  /// Reads the output until the child closes it, then reaps it; returns the output. Aborts the test run after
  /// a generous guard, so that a hanging child fails instead of blocking.
  std::string finish();
  /// One line of output, without its newline; empty when the output ends first.
  std::string readLine();
  /// Stops the child with `signal` and reaps it.
  void kill(int signal);

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

/// The path of the running test binary.
std::string selfPath();

/// Runs this test binary as a helper (see Helpers.cpp) with `command` and the changed environment; returns its
/// output line.
std::string runHelper(const std::string& command, const std::map<std::string, std::string>& environment = {});

}  // namespace tolvo_pdf::macos::testing
