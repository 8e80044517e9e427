#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvo_pdf::e2e {

using Json = nlohmann::ordered_json;

/// tolvo_host from this build, running with its own data directory on the offscreen platform. Requests go to its
/// standard input one line each; answers come back one line each.
class HostProcess {
 public:
  explicit HostProcess(std::vector<std::string> arguments = {"--script"});
  /// A host that stores under dataHome, which the caller owns and which outlives the host: a later host given the
  /// same folder finds what this one stored.
  HostProcess(std::string dataHome, std::vector<std::string> arguments);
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
  /// Ends the host with SIGKILL, as a crash or power loss would: nothing of it runs after.
  void kill();

  /// A new data directory under the user's cache, for hosts that share one; the caller removes it.
  static std::string makeDataHome();

 private:
  pid_t pid_ = -1;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
  std::string dataHome_;
  bool ownsDataHome_ = true;
};

}  // namespace tolvo_pdf::e2e
