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
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  /// Writes one request line and reads the answer line.
  Json request(const std::string& line);
  /// One line of standard output; empty at its end.
  std::string readLine();
  /// Closes standard input and returns the exit status.
  int finish();

 private:
  pid_t pid_ = -1;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
  std::string dataHome_;
};

}  // namespace tolvo_pdf::e2e
