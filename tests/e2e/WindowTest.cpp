#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/HostProcess.h"

namespace tolvo_pdf::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kScreenWidth = 1100;
constexpr int kScreenHeight = 1300;
constexpr int kPolls = 150;
constexpr auto kPoll = std::chrono::milliseconds(100);
// The window's default ink colour, (0.1, 0.2, 0.7), as the screen shows it.
constexpr QRgb kInk = qRgb(26, 51, 178);
// Pixels of ink that a drawn stroke adds at the least.
constexpr int kInkPixels = 300;
// Pure white pixels once a page is shown.
constexpr int kPagePixels = 100'000;

std::optional<std::string> onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// A child process with the environment of the test plus the given variables.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::vector<std::string>& extra) {
    std::vector<std::string> environment = environmentWith(extra);
    std::vector<char*> args;
    for (auto& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devNull, STDERR_FILENO);
    int status = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(devNull);
    if (status != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // The exit status once the child ends, waiting at most the polls given; empty if it is still running.
  std::optional<int> exited(int polls = kPolls) {
    for (int poll = 0; poll < polls; ++poll) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(kPoll);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
};

std::string output(std::vector<std::string> argv, const std::vector<std::string>& environment) {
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

// The screen of an X server started with -fbdir: a memory-mapped XWD dump that follows the screen as it changes.
QImage readScreen(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
  bool big = field(1, true) == 7;
  if (!big && field(1, false) != 7) return {};
  std::uint32_t headerSize = field(0, big), width = field(4, big), height = field(5, big);
  std::uint32_t bitsPerPixel = field(11, big), bytesPerLine = field(12, big), colours = field(19, big);
  std::size_t start = headerSize + std::size_t{colours} * 12;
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

int pixelsNear(const QImage& image, QRgb colour, int tolerance) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      QRgb pixel = image.pixel(x, y);
      if (std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
          std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance) {
        ++count;
      }
    }
  }
  return count;
}

// Polls the screen until the condition holds on it; the last screen either way.
template <typename Condition>
QImage screenWhen(const fs::path& file, Condition condition) {
  QImage screen;
  for (int poll = 0; poll < kPolls; ++poll) {
    screen = readScreen(file);
    if (!screen.isNull() && condition(screen)) return screen;
    std::this_thread::sleep_for(kPoll);
  }
  return screen;
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = onPath("Xvfb");
    ASSERT_TRUE(xvfb_) << "Xvfb is not installed (scripts/setup --test installs it)";
    ASSERT_TRUE(onPath("xdotool")) << "xdotool is not installed (scripts/setup --test installs it)";
    screenDir_ = dataHome_ / "screen";
    fs::create_directories(screenDir_);
    startServer();
  }
  void TearDown() override { server_.reset(); }

  // A display number that no server holds yet: the server gives up on a taken one, and another is tried.
  void startServer() {
    for (int display = 90 + static_cast<int>(getpid() % 50); display < 200; ++display) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
          fs::exists("/tmp/.X" + std::to_string(display) + "-lock")) {
        continue;
      }
      display_ = ":" + std::to_string(display);
      server_ = std::make_unique<Child>(
          std::vector<std::string>{*xvfb_, display_, "-screen", "0",
                                   std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24", "-fbdir",
                                   screenDir_.string(), "-nolisten", "tcp"},
          std::vector<std::string>{});
      for (int poll = 0; poll < kPolls && !fs::exists(screenDir_ / "Xvfb_screen0"); ++poll) {
        std::this_thread::sleep_for(kPoll);
      }
      if (!server_->exited(1) && !readScreen(screenDir_ / "Xvfb_screen0").isNull()) return;
      server_.reset();
    }
    FAIL() << "No X server could start";
  }

  std::vector<std::string> display() const { return {"DISPLAY=" + display_}; }
  std::unique_ptr<Child> startHost() {
    return std::make_unique<Child>(std::vector<std::string>{std::string(TOLVO_BINARY_DIR) + "/tolvo_host",
                                                            std::string(TOLVO_BINARY_DIR) + "/sample.pdf"},
                                   std::vector<std::string>{"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb",
                                                            "XDG_DATA_HOME=" + dataHome_.path().string()});
  }
  std::string xdotool(std::vector<std::string> arguments) {
    // Bounded: a window that never shows fails the test instead of hanging it.
    arguments.insert(arguments.begin(), {"timeout", "30", "xdotool"});
    return output(arguments, display());
  }
  fs::path screen() const { return screenDir_ / "Xvfb_screen0"; }
  // Written beside the build, to be looked at.
  static void keep(const QImage& image, const char* name) {
    image.save(QString::fromStdString(std::string(TOLVO_BINARY_DIR) + "/" + name), "PNG");
  }

  std::optional<std::string> xvfb_;
  testing::ScratchDirectory dataHome_;
  fs::path screenDir_;
  std::string display_;
  std::unique_ptr<Child> server_;
};

// As a new user would: open the sample, pick a tool, draw, close the window from the keyboard, open it again.
TEST_F(Window, AStrokeDrawnInTheWindowIsShownWhenTheDocumentOpensAgain) {
  auto host = startHost();
  ASSERT_TRUE(host->started());
  std::string window = xdotool({"search", "--sync", "--name", "^Tolvo PDF$"});
  ASSERT_FALSE(window.empty());
  window = window.substr(0, window.find('\n'));
  QImage opened =
      screenWhen(screen(), [](const QImage& s) { return pixelsNear(s, qRgb(255, 255, 255), 0) > kPagePixels; });
  keep(opened, "e2e-window-opened.png");
  ASSERT_GT(pixelsNear(opened, qRgb(255, 255, 255), 0), kPagePixels) << "the page is never shown";
  // The sample's heading rule has the ink's colour: the strokes are counted over it.
  const int before = pixelsNear(opened, kInk, 40);

  // The tool list in the toolbar: the marker, then the pen again.
  xdotool({"windowfocus", "--sync", window});
  for (const char* step : {"Down", "Up"}) {
    xdotool({"mousemove", "--window", window, "60", "20", "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool({"key", step, "Return"});
  }
  xdotool({"mousemove", "--window", window, "200", "400", "mousedown", "1"});
  for (int x = 210; x <= 600; x += 10) {
    xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(400 + (x % 80) - 40)});
  }
  xdotool({"mouseup", "1"});
  QImage drawn =
      screenWhen(screen(), [before](const QImage& s) { return pixelsNear(s, kInk, 40) >= before + kInkPixels; });
  keep(drawn, "e2e-window-drawn.png");
  ASSERT_GE(pixelsNear(drawn, kInk, 40), before + kInkPixels) << "the stroke is not on the screen";

  xdotool({"key", "--clearmodifiers", "ctrl+q"});
  EXPECT_EQ(host->exited(), std::optional<int>(0)) << "the window does not close from the keyboard";
  host.reset();

  auto again = startHost();
  QImage reopened = screenWhen(screen(), [before](const QImage& s) {
    return pixelsNear(s, qRgb(255, 255, 255), 0) > kPagePixels && pixelsNear(s, kInk, 40) >= before + kInkPixels;
  });
  keep(reopened, "e2e-window-reopened.png");
  EXPECT_GE(pixelsNear(reopened, kInk, 40), before + kInkPixels) << "the stroke is gone after reopening";
  window = xdotool({"search", "--sync", "--name", "^Tolvo PDF$"});
  xdotool({"windowfocus", "--sync", window.substr(0, window.find('\n'))});
  xdotool({"key", "--clearmodifiers", "ctrl+q"});
  EXPECT_EQ(again->exited(), std::optional<int>(0));
}

}  // namespace
}  // namespace tolvo_pdf::e2e
