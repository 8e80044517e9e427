/*
 * Runs a host program as a child process and talks to it over two pipes, a line for a request and
 * a line for an answer. The constructors all go through start(), which builds the environment,
 * spawns the child and keeps the parent's end of each pipe as a stream. pid_ is positive only
 * while a child is still to be waited for: the call that collects its end sets it to -1, and later
 * waits return at once.
 */
#include "tests/e2e/HostProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

extern char** environ;

namespace tolvo_pdf::e2e {

std::vector<std::string> environmentWith(const std::vector<std::string>& variables) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string variable = *entry;
    bool replaced = false;
    // The '=' is part of the comparison, so "HOME=/x" replaces "HOME=/root" but leaves
    // "HOMEPAGE=1" alone.
    for (const auto& own : variables) replaced |= variable.starts_with(own.substr(0, own.find('=') + 1));
    if (!replaced) environment.push_back(std::move(variable));
  }
  environment.insert(environment.end(), variables.begin(), variables.end());
  return environment;
}

HostProcess::HostProcess(std::vector<std::string> arguments) : ownHome_(std::make_unique<testing::ScratchDirectory>()) {
  start(ownHome_->path().string(), std::move(arguments), {});
}

HostProcess::HostProcess(const std::string& dataHome, std::vector<std::string> arguments,
                         std::vector<std::string> environment) {
  start(dataHome, std::move(arguments), std::move(environment));
}

HostProcess::HostProcess(const std::string& dataHome, std::vector<std::string> arguments,
                         std::vector<std::string> environment, const std::string& errors) {
  start(dataHome, std::move(arguments), std::move(environment), errors);
}

void HostProcess::start(const std::string& dataHome, std::vector<std::string> arguments,
                        std::vector<std::string> variables, const std::string& errors) {
  int toHost[2];
  int fromHost[2];
  // Close-on-exec, so that a host started later holds no end of this one's pipes: its input would never end.
  if (pipe2(toHost, O_CLOEXEC) != 0 || pipe2(fromHost, O_CLOEXEC) != 0) throw std::runtime_error("Cannot make pipes");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not inherit close-on-exec, so the child keeps them as its standard
  // streams while the original pipe ends go.
  posix_spawn_file_actions_adddup2(&actions, toHost[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromHost[1], STDOUT_FILENO);
  for (int fd : {toHost[0], toHost[1], fromHost[0], fromHost[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  if (!errors.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }

  variables.insert(variables.end(), {"XDG_DATA_HOME=" + dataHome, "QT_QPA_PLATFORM=offscreen"});
  std::vector<std::string> environment = environmentWith(variables);
  std::string program = std::string(TOLVO_BINARY_DIR) + "/tolvo_host";
  // argv and envp only point into these strings, which therefore must stay alive and unmoved until
  // the spawn has returned.
  std::vector<char*> argv{program.data()};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int status = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends: while it held the writing end of fromHost, readLine()
  // would never see the end of output.
  close(toHost[0]);
  close(fromHost[1]);
  if (status != 0) throw std::runtime_error("Cannot start " + program);
  input_ = fdopen(toHost[1], "w");
  output_ = fdopen(fromHost[0], "r");
}

HostProcess::~HostProcess() {
  if (pid_ > 0) finish();
  if (output_ != nullptr) fclose(output_);
}

void HostProcess::send(const std::string& line) {
  std::fputs((line + "\n").c_str(), input_);
  // A stream on a pipe is fully buffered; without the flush the host would not see the request
  // while the caller waits for its answer.
  std::fflush(input_);
}

Json HostProcess::request(const std::string& line) {
  send(line);
  // Answers are read in order, so one left unread by send() would be taken here for the answer to
  // this request.
  std::string answer = readLine();
  if (answer.empty()) throw std::runtime_error("The host gave no answer to " + line);
  return Json::parse(answer);
}

std::string HostProcess::readLine() {
  std::string line;
  if (output_ == nullptr) return line;
  int c;
  while ((c = std::fgetc(output_)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  return line;
}

int HostProcess::finish() {
  if (input_ != nullptr) {
    fclose(input_);
    // Input is closed before waiting, since a host still reading requests would otherwise never
    // end.
    input_ = nullptr;
  }
  return reap();
}

void HostProcess::closeOutput() {
  if (output_ == nullptr) return;
  fclose(output_);
  output_ = nullptr;
}

bool HostProcess::waitUntilStopped() {
  int status = 0;
  if (waitpid(pid_, &status, WUNTRACED) != pid_) return false;
  if (WIFSTOPPED(status)) return true;
  // This waitpid has already collected the child, so its status is kept for a later reap() to
  // return.
  pid_ = -1;
  ended_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

int HostProcess::signal(int signal) {
  ::kill(pid_, signal);
  // Waiting comes before closing the input, so that the signal and not the end of input is what
  // ends the host.
  int status = reap();
  if (input_ != nullptr) {
    fclose(input_);
    input_ = nullptr;
  }
  return status;
}

int HostProcess::reap() {
  if (pid_ <= 0) return ended_;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A host ended by SIGKILL (9) gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void HostProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  finish();
}

}  // namespace tolvo_pdf::e2e
