#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/Tools.h"

namespace tolvo_pdf::e2e {

using Json = nlohmann::ordered_json;

/// The environment of this process with each of `variables` ("NAME=value") in place of any of the same name.
std::vector<std::string> environmentWith(const std::vector<std::string>& variables);

/// tolvo_host from this build, running with its own data directory on the offscreen platform. Requests go to its
/// standard input one line each; answers come back one line each.
class HostProcess {
 public:
  /// A host on a data home of its own, which goes with it.
  explicit HostProcess(std::vector<std::string> arguments = {"--script"});
  /// A host that stores under dataHome (its XDG_DATA_HOME), which the caller owns and which outlives the host: a
  /// later host given the same folder finds what this one stored. `environment` ("NAME=value") changes its
  /// environment further.
  HostProcess(const std::string& dataHome, std::vector<std::string> arguments,
              std::vector<std::string> environment = {});
  /// The same, with the host's standard error written to the file `errors`.
  HostProcess(const std::string& dataHome, std::vector<std::string> arguments, std::vector<std::string> environment,
              const std::string& errors);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  /// Writes one request line and reads the answer line.
  Json request(const std::string& line);
  /// Writes one request line and leaves its answer unread, so that the host is busy with it.
  void send(const std::string& line);
  /// One line of standard output; empty at its end.
  std::string readLine();
  /// Closes standard input and returns the exit status.
  int finish();
  /// Stops reading the host's answers, as a reader that goes away: the host's next answer meets a closed pipe.
  void closeOutput();
  /// Waits until the host has stopped itself (SIGSTOP); false when it ended instead.
  bool waitUntilStopped();
  /// Ends the host with SIGKILL, as a crash or power loss would: nothing of it runs after.
  void kill();
  /// Sends the host `signal` with its standard input still open and returns the exit status, as `finish` does.
  int signal(int signal);
  /// The host's process id while it runs.
  pid_t pid() const { return pid_; }

 private:
  void start(const std::string& dataHome, std::vector<std::string> arguments, std::vector<std::string> environment,
             const std::string& errors = {});
  // Waits for the host to end; its exit status, or 128 and the signal that ended it.
  int reap();

  std::unique_ptr<testing::ScratchDirectory> ownHome_;
  pid_t pid_ = -1;
  // The exit status, once the host was seen to end.
  int ended_ = -1;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
};

}  // namespace tolvo_pdf::e2e
