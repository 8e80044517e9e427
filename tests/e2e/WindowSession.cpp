/*
 * Runs a window test on a private virtual desktop: it starts an X server on a free display, puts a
 * window manager on it, then launches the host there with its data under a scratch folder. Input
 * goes in through the xdotool command, and results come back by polling two files, the server's
 * framebuffer dump and the host's standard error. Set-up must succeed before a host is started,
 * because the display name and the screen folder are filled in there. Every spawned process
 * belongs to a WindowChild, whose destruction kills and reaps it.
 */
#include "tests/e2e/WindowSession.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/e2e/HostProcess.h"

namespace tolvo_pdf::e2e {

namespace fs = std::filesystem;

namespace {

// 150 polls of 100 ms make the 15 seconds that the header promises; exited() there also counts in
// tenths of a second, so a change to kPoll changes its meaning.
constexpr int kPolls = 150;
constexpr auto kPoll = std::chrono::milliseconds(100);

// Walks PATH as a shell does: the first folder with an executable `name` wins. An empty entry
// leaves the bare name, which is looked up in the current folder.
std::optional<std::string> onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// Whether an X server holds `display`: its lock file names a process that is still alive.
bool displayHeld(int display) {
  std::ifstream lock("/tmp/.X" + std::to_string(display) + "-lock");
  if (!lock) return false;
  long pid = 0;
  // A lock without a readable process number counts as held, so the search moves on to another
  // display.
  if (!(lock >> pid) || pid <= 0) return true;
  // Signal 0 delivers nothing and only tests for the process; EPERM means that it exists but
  // belongs to another user.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Runs one shell command and returns its standard output without trailing newlines and spaces. The
// variables go in front as assignments, and the single quotes keep an argument such as "Tolvo
// PDF$" in one piece with its $ literal. The exit status is dropped, so a command that fails
// silently gives an empty string.
std::string output(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::string command;
  for (const auto& variable : environment) command += variable + " ";
  for (const auto& argument : argv) command += "'" + argument + "' ";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

WindowChild::WindowChild(std::vector<std::string> argv, const std::vector<std::string>& extra, const fs::path& errors) {
  std::vector<std::string> environment = environmentWith(extra);
  // These arrays only point into the strings of `argv` and `environment`, which must stay
  // unchanged until the spawn returns; both end with the null pointer that exec expects.
  std::vector<char*> args;
  for (auto& argument : argv) args.push_back(argument.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The descriptor itself closes on exec; the child keeps only the copy made as its standard
  // error. Appending lets a second host of the same test write after the first, so offsets taken
  // from errorText().size() stay valid.
  const int sink = errors.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                                  : open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  posix_spawn_file_actions_adddup2(&actions, sink, STDERR_FILENO);
  const int status = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(sink);
  if (status != 0) pid_ = -1;
}

WindowChild::~WindowChild() {
  // Without this guard a pid of -1 would make kill() signal every process the user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::optional<int> WindowChild::exited(int polls) {
  for (int poll = 0; poll < polls; ++poll) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped and its number may be reused, so it is forgotten here and the
      // destructor does not kill a stranger.
      pid_ = -1;
      // A death by signal is reported the shell's way: SIGKILL, 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(kPoll);
  }
  return std::nullopt;
}

QImage readXvfbScreen(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 100) return {};
  // The header is in the server's byte order: the version (7) tells which.
  auto field = [&](int index, bool big) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      auto byte = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(index * 4 + (big ? i : 3 - i))]);
      value = (value << 8) | byte;
    }
    return value;
  };
  const bool big = field(1, true) == 7;
  if (!big && field(1, false) != 7) return {};
  const std::uint32_t headerSize = field(0, big), width = field(4, big), height = field(5, big);
  const std::uint32_t bitsPerPixel = field(11, big), bytesPerLine = field(12, big), colours = field(19, big);
  // The pixels follow the header and a colour map of 12 bytes an entry: a header of 160 bytes with
  // 256 colours puts them at 160 + 3072 = 3232.
  const std::size_t start = headerSize + std::size_t{colours} * 12;
  if (bitsPerPixel != 32 || start + std::size_t{bytesPerLine} * height > bytes.size()) return {};
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const std::uint8_t*>(bytes.data() + start + std::size_t{y} * bytesPerLine);
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* pixel = line + x * 4;
      image.setPixel(static_cast<int>(x), static_cast<int>(y), qRgb(pixel[2], pixel[1], pixel[0]));
    }
  }
  return image;
}

// The tolerance is inclusive, and 0 counts exact matches only; a null image has no rows and gives
// 0.
int pixelsNear(const QImage& image, QRgb colour, int tolerance) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
          std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance) {
        ++count;
      }
    }
  }
  return count;
}

void WindowSession::SetUp() {
  ASSERT_TRUE(onPath("Xvfb")) << "Xvfb is not installed (scripts/setup --test installs it)";
  ASSERT_TRUE(onPath("xdotool")) << "xdotool is not installed (scripts/setup --test installs it)";
  ASSERT_TRUE(onPath("openbox")) << "openbox is not installed (scripts/setup --test installs it)";
  // The server writes its screen file into this folder, so it has to exist before the server
  // starts.
  screenDir_ = dataHome_ / "screen";
  fs::create_directories(screenDir_);
  startServer();
}

void WindowSession::TearDown() {
  // The window manager is a client of the server, so it goes first.
  windowManager_.reset();
  server_.reset();
}

// A display number that no server holds yet: the server gives up on a taken one, and another is tried.
void WindowSession::startServer() {
  // Starting from the process number spreads tests that run in parallel: process 1234 begins at
  // 150 + 34 = 184.
  for (int display = 150 + static_cast<int>(getpid() % 50); display < 250; ++display) {
    if (displayHeld(display)) continue;
    display_ = ":" + std::to_string(display);
    server_ = std::make_unique<WindowChild>(
        std::vector<std::string>{*onPath("Xvfb"), display_, "-screen", "0",
                                 std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24", "-fbdir",
                                 screenDir_.string(), "-nolisten", "tcp"},
        std::vector<std::string>{});
    for (int poll = 0; poll < kPolls && !fs::exists(screenDir_ / "Xvfb_screen0"); ++poll) {
      std::this_thread::sleep_for(kPoll);
    }
    // The file alone is not enough: the server must still be running a moment later, and its dump
    // must parse as a screen.
    if (!server_->exited(1) && !readXvfbScreen(screenDir_ / "Xvfb_screen0").isNull()) {
      windowManager_ = std::make_unique<WindowChild>(std::vector<std::string>{"openbox"},
                                                     std::vector<std::string>{"DISPLAY=" + display_});
      return;
    }
    server_.reset();
  }
  FAIL() << "No X server could start";
}

std::unique_ptr<WindowChild> WindowSession::startHost(const std::string& pdf, std::vector<std::string> extra) {
  extra.insert(extra.end(), {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "XDG_DATA_HOME=" + dataHome_.path().string(),
                             "XDG_CONFIG_HOME=" + (dataHome_.path() / "config").string()});
  return std::make_unique<WindowChild>(std::vector<std::string>{std::string(TOLVO_BINARY_DIR) + "/tolvo_host", pdf},
                                       extra, errors());
}

std::string WindowSession::hostWindow() {
  // The toolkit's helper windows carry the name too, at a size of one pixel: the window is the largest of them.
  const std::string found = xdotool({"search", "--sync", "--name", "Tolvo PDF$"});
  std::string window;
  // Below any real area, so the first window with a geometry is taken.
  long largest = -1;
  for (std::size_t start = 0; start < found.size();) {
    std::size_t end = found.find('\n', start);
    if (end == std::string::npos) end = found.size();
    const std::string candidate = found.substr(start, end - start);
    start = end + 1;
    const std::string geometry = xdotool({"getwindowgeometry", candidate});
    const std::size_t at = geometry.find("Geometry: ");
    if (at == std::string::npos) continue;
    // Skips the ten characters of "Geometry: ". From "1000x1200" the first stol stops at the x and
    // gives 1000, the second reads 1200; that area beats the 1 of a 1x1 helper.
    const std::string size = geometry.substr(at + 10);
    const long area = std::stol(size) * std::stol(size.substr(size.find('x') + 1));
    if (area > largest) largest = area, window = candidate;
  }
  if (!window.empty()) xdotool({"windowactivate", "--sync", window});
  return window;
}

void WindowSession::press(const std::string& keys) { xdotool({"key", "--clearmodifiers", keys}); }

void WindowSession::type(const std::string& text) { xdotool({"type", "--delay", "20", text}); }

std::string WindowSession::xdotool(std::vector<std::string> arguments) {
  // Bounded: a window that never shows fails the test instead of hanging it.
  arguments.insert(arguments.begin(), {"timeout", "30", "xdotool"});
  return output(arguments, {"DISPLAY=" + display_});
}

void WindowSession::quit(std::unique_ptr<WindowChild>& host) {
  // Called for its side effect: it activates the window again, so that the shortcut reaches the
  // host.
  hostWindow();
  press("ctrl+q");
  EXPECT_EQ(host->exited(), std::optional<int>(0)) << "the window does not close from the keyboard";
  // Kills the host if it has not ended by itself, so a failed quit leaves no process behind.
  host.reset();
}

QImage WindowSession::screen() const { return readXvfbScreen(screenDir_ / "Xvfb_screen0"); }

QImage WindowSession::screenWhen(const std::function<bool(const QImage&)>& condition) const {
  QImage shown;
  for (int poll = 0; poll < kPolls; ++poll) {
    shown = screen();
    // The condition never sees a null image. After a timeout the last screen is returned all the
    // same, so callers have to check it again.
    if (!shown.isNull() && condition(shown)) return shown;
    std::this_thread::sleep_for(kPoll);
  }
  return shown;
}

fs::path WindowSession::errors() const { return dataHome_.path() / "host-errors.txt"; }

std::string WindowSession::errorText() const {
  std::ifstream in(errors());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WindowSession::told(const std::string& sentence, std::size_t from) const {
  for (int poll = 0; poll < kPolls; ++poll) {
    // The whole file is read again on each poll; a `from` beyond its present end simply finds
    // nothing yet.
    if (errorText().find(sentence, from) != std::string::npos) return true;
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

std::string WindowSession::write(const std::string& name, const Bytes& bytes) const {
  const fs::path path = dataHome_.path() / name;
  // The temporary stream closes at the end of this statement, so the file is flushed before its
  // path is handed out.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

void WindowSession::keep(const QImage& image, const char* name) {
  image.save(QString::fromStdString(std::string(TOLVO_BINARY_DIR) + "/" + name), "PNG");
}

}  // namespace tolvo_pdf::e2e
