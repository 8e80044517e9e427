/*
 * Starts child processes for the tests and collects what they print. The constructor of Child
 * merges the environment, spawns the program with pipes on its standard input and output, and
 * keeps the pid and the read end. Callers then read with readLine() or finish() and end the child
 * with finish(), kill() or the destructor; a pid_ of -1 means that nothing is left to reap.
 */
#include "Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tolvo_pdf::macos::testing {

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
             const std::string& input) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) {
    if (value.empty())
      merged.erase(name);
    else
      merged[name] = value;
  }
  std::vector<std::string> envText;
  for (const auto& [name, value] : merged) envText.push_back(name + "=" + value);
  // These pointers lead into envText and argCopy, so each vector is complete before its pointers
  // are taken; a later push_back could move the strings.
  std::vector<char*> envp, args;
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& text : argCopy) args.push_back(text.data());
  args.push_back(nullptr);

  // Close-on-exec keeps the pipe ends out of the child, apart from the copies that dup2 puts on 0
  // and 1.
  int out[2], in[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
    throw std::runtime_error("spawn " + argv[0]);
  // While the parent held the child's write end open, its own reads would never see the end of the
  // output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(in[0]);
  output_ = out[0];
  if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) throw std::runtime_error("write");
  ::close(in[1]);
}

Child::~Child() {
  if (pid_ > 0) kill(SIGKILL);
  if (output_ >= 0) ::close(output_);
}

std::string Child::finish() {
  std::string text;
  auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  for (;;) {
    pollfd ready{output_, POLLIN, 0};
    // Taken anew each round, so the 60 seconds bound the whole output, not each wait.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(guard - std::chrono::steady_clock::now()).count());
    if (left <= 0 || ::poll(&ready, 1, left) == 0) {
      kill(SIGKILL);
      throw std::runtime_error("a child process hung");
    }
    ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return text;
}

// Reads byte by byte, so what follows the newline stays in the pipe for the next readLine() or
// finish().
std::string Child::readLine() {
  std::string line;
  char c;
  while (::read(output_, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

void Child::kill(int signal) {
  // After finish() or an earlier kill() there is no child, and its old pid may belong to another
  // process.
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string selfPath() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) throw std::runtime_error("readlink");
  return std::string(path, static_cast<std::size_t>(n));
}

std::string runHelper(const std::string& command, const std::map<std::string, std::string>& environment) {
  auto env = environment;
  env["TOLVO_SERVICES_HELPER"] = command;
  Child child({selfPath()}, env);
  std::string out = child.finish();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace tolvo_pdf::macos::testing
