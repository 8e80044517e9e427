#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cerrno>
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

#include "tests/e2e/EditorHost.h"
#include "tests/e2e/HostProcess.h"
#include "tests/support/PdfBuilder.h"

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
// A new sticky note's paper, (1.0, 0.94, 0.65), as the screen shows it, and how many of its pixels a note shows.
constexpr QRgb kStickyPaper = qRgb(255, 240, 166);
constexpr int kStickyPixels = 20'000;
// The colour of the window's error messages, and how many of its pixels a short message shows.
constexpr QRgb kErrorText = qRgb(176, 0, 32);
constexpr int kMessagePixels = 50;
// Where the window's controls are, in window coordinates: under the menu bar, the tool list and the width box.
constexpr const char* kToolList[] = {"60", "41"};
constexpr const char* kWidthBox[] = {"215", "41"};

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

// Whether an X server holds `display`: its lock file names a process that is still alive. A lock left by a server
// that was killed is not a holder; a new server removes such a lock and its socket itself.
bool displayHeld(int display) {
  std::ifstream lock("/tmp/.X" + std::to_string(display) + "-lock");
  if (!lock) return false;
  long pid = 0;
  if (!(lock >> pid) || pid <= 0) return true;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A child process with the environment of the test plus the given variables.
class Child {
 public:
  // Standard error goes to `errors` when given, else nowhere.
  Child(std::vector<std::string> argv, const std::vector<std::string>& extra, const fs::path& errors = {}) {
    std::vector<std::string> environment = environmentWith(extra);
    std::vector<char*> args;
    for (auto& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int sink = errors.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                              : open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    posix_spawn_file_actions_adddup2(&actions, sink, STDERR_FILENO);
    int status = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(sink);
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
  void signal(int signal) const { kill(pid_, signal); }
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

// Dark pixels (text and ink) inside the bounding box of the pixels of `paper`.
int darkPixelsOn(const QImage& image, QRgb paper) {
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != paper) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return 0;
  return pixelsNear(image.copy(left, top, right - left + 1, bottom - top + 1), qRgb(0, 0, 0), 90);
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
  void TearDown() override {
    windowManager_.reset();
    server_.reset();
  }
  // A desktop has a window manager: windows become active, dialogs stack and take the focus.
  void startWindowManager() {
    const std::optional<std::string> openbox = onPath("openbox");
    ASSERT_TRUE(openbox) << "openbox is not installed (scripts/setup --test installs it)";
    ASSERT_TRUE(onPath("xprop")) << "xprop is not installed (scripts/setup --test installs it)";
    windowManager_ = std::make_unique<Child>(std::vector<std::string>{*openbox}, display());
    // It has started once it names itself on the root window.
    bool managing = false;
    for (int poll = 0; poll < kPolls && !managing; ++poll) {
      managing = output({"xprop", "-root", "_OPENBOX_PID"}, display()).find(" = ") != std::string::npos;
      if (!managing) std::this_thread::sleep_for(kPoll);
    }
    ASSERT_TRUE(managing) << "openbox does not start";
  }

  // A display number that no server holds yet: the server gives up on a taken one, and another is tried.
  void startServer() {
    for (int display = 90 + static_cast<int>(getpid() % 50); display < 200; ++display) {
      if (displayHeld(display)) continue;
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
  std::unique_ptr<Child> startHost(const std::string& pdf = std::string(TOLVO_BINARY_DIR) + "/sample.pdf",
                                   std::vector<std::string> extra = {}) {
    extra.insert(extra.end(),
                 {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "XDG_DATA_HOME=" + dataHome_.path().string(),
                  "XDG_CONFIG_HOME=" + (dataHome_.path() / "config").string()});
    return std::make_unique<Child>(std::vector<std::string>{std::string(TOLVO_BINARY_DIR) + "/tolvo_host", pdf}, extra,
                                   errors());
  }
  // The host's standard error, where the window also writes the messages it shows.
  fs::path errors() const { return dataHome_.path() / "host-errors.txt"; }
  std::string errorText() const {
    std::ifstream in(errors());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The window once it shows, focused; empty if it never shows.
  // The search also finds a 1x1 helper window of the toolkit: the largest is the window.
  std::string hostWindow() {
    const std::string found = xdotool({"search", "--sync", "--name", "Tolvo PDF$"});
    std::string window;
    long largest = -1;
    for (std::size_t start = 0; start < found.size();) {
      std::size_t end = found.find('\n', start);
      if (end == std::string::npos) end = found.size();
      const std::string candidate = found.substr(start, end - start);
      start = end + 1;
      const std::string geometry = xdotool({"getwindowgeometry", candidate});
      const std::size_t at = geometry.find("Geometry: ");
      if (at == std::string::npos) continue;
      const std::string size = geometry.substr(at + 10);
      const long area = std::stol(size) * std::stol(size.substr(size.find('x') + 1));
      if (area > largest) largest = area, window = candidate;
    }
    if (!window.empty()) xdotool({"windowfocus", "--sync", window});
    return window;
  }
  QImage pageShown() {
    return screenWhen(screen(), [](const QImage& s) { return pixelsNear(s, qRgb(255, 255, 255), 0) > kPagePixels; });
  }
  // A zigzag drag across the page at height y, with real pointer events.
  void drawZigzag(const std::string& window, int y) {
    xdotool({"mousemove", "--window", window, "200", std::to_string(y), "mousedown", "1"});
    for (int x = 210; x <= 600; x += 10) {
      xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y + (x % 80) - 40)});
    }
    xdotool({"mouseup", "1"});
  }
  // Quits from the keyboard, as File > Quit does, and expects the host to end well.
  void quit(std::unique_ptr<Child>& host) {
    xdotool({"key", "--clearmodifiers", "ctrl+q"});
    EXPECT_EQ(host->exited(), std::optional<int>(0)) << "the window does not close from the keyboard";
    host.reset();
  }
  std::string xdotool(std::vector<std::string> arguments) {
    // Bounded: a window that never shows fails the test instead of hanging it.
    arguments.insert(arguments.begin(), {"timeout", "30", "xdotool"});
    return output(arguments, display());
  }
  fs::path screen() const { return screenDir_ / "Xvfb_screen0"; }
  // A file of the scratch folder with `bytes`.
  std::string write(const std::string& name, const Bytes& bytes) const {
    const fs::path path = dataHome_.path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  // Types `path` into the file chooser that the last key opened.
  void choose(const std::string& path) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    xdotool({"type", "--delay", "10", path});
    xdotool({"key", "Return"});
  }
  // Written beside the build, to be looked at.
  static void keep(const QImage& image, const char* name) {
    image.save(QString::fromStdString(std::string(TOLVO_BINARY_DIR) + "/" + name), "PNG");
  }

  std::optional<std::string> xvfb_;
  testing::ScratchDirectory dataHome_;
  fs::path screenDir_;
  std::string display_;
  std::unique_ptr<Child> server_;
  std::unique_ptr<Child> windowManager_;
};

// The window on a desktop with a window manager, as a person meets it: it becomes active, and its dialogs stack
// above it and take the focus.
class ManagedWindow : public Window {
 protected:
  void SetUp() override {
    Window::SetUp();
    if (!HasFatalFailure()) startWindowManager();
  }
};

// As a new user would: open the sample, pick a tool, type a width, draw, close the window from the keyboard, open
// it again. The first drag after the width is typed draws: the width is not sent again when the page takes the focus.
TEST_F(Window, AStrokeDrawnAfterAWidthChangeIsShownWhenTheDocumentOpensAgain) {
  auto host = startHost();
  ASSERT_TRUE(host->started());
  std::string window = hostWindow();
  ASSERT_FALSE(window.empty());
  QImage opened = pageShown();
  keep(opened, "e2e-window-opened.png");
  ASSERT_GT(pixelsNear(opened, qRgb(255, 255, 255), 0), kPagePixels) << "the page is never shown";
  // The sample's heading rule has the ink's colour: the strokes are counted over it.
  const int before = pixelsNear(opened, kInk, 40);

  // The tool list in the toolbar: the marker, then the pen again.
  for (const char* step : {"Down", "Up"}) {
    xdotool({"mousemove", "--window", window, kToolList[0], kToolList[1], "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool({"key", step, "Return"});
  }
  xdotool({"mousemove", "--window", window, kWidthBox[0], kWidthBox[1], "click", "1"});
  xdotool({"key", "ctrl+a"});
  xdotool({"type", "6"});
  xdotool({"key", "Return"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  drawZigzag(window, 400);
  QImage drawn =
      screenWhen(screen(), [before](const QImage& s) { return pixelsNear(s, kInk, 40) >= before + 3 * kInkPixels; });
  keep(drawn, "e2e-window-drawn.png");
  ASSERT_GE(pixelsNear(drawn, kInk, 40), before + 3 * kInkPixels) << "the first stroke after the width is not drawn";
  quit(host);

  auto again = startHost();
  QImage reopened = screenWhen(screen(), [before](const QImage& s) {
    return pixelsNear(s, qRgb(255, 255, 255), 0) > kPagePixels && pixelsNear(s, kInk, 40) >= before + 3 * kInkPixels;
  });
  keep(reopened, "e2e-window-reopened.png");
  EXPECT_GE(pixelsNear(reopened, kInk, 40), before + 3 * kInkPixels) << "the stroke is gone after reopening";
  hostWindow();
  quit(again);
}

// A logout ends the window with SIGTERM: it goes as its quit goes, with the stroke drawn the moment before saved.
TEST_F(Window, AStrokeDrawnJustBeforeSigtermIsShownWhenTheDocumentOpensAgain) {
  auto host = startHost();
  ASSERT_TRUE(host->started());
  std::string window = hostWindow();
  ASSERT_FALSE(window.empty());
  const int before = pixelsNear(pageShown(), kInk, 40);
  drawZigzag(window, 400);
  QImage drawn =
      screenWhen(screen(), [before](const QImage& s) { return pixelsNear(s, kInk, 40) >= before + kInkPixels; });
  ASSERT_GE(pixelsNear(drawn, kInk, 40), before + kInkPixels) << "the stroke is not drawn";
  host->signal(SIGTERM);
  EXPECT_EQ(host->exited(), std::optional<int>(0));
  host.reset();

  auto again = startHost();
  QImage reopened = screenWhen(screen(), [before](const QImage& s) {
    return pixelsNear(s, qRgb(255, 255, 255), 0) > kPagePixels && pixelsNear(s, kInk, 40) >= before + kInkPixels;
  });
  EXPECT_GE(pixelsNear(reopened, kInk, 40), before + kInkPixels) << "the stroke is gone after reopening";
  hostWindow();
  quit(again);
}

// The sticky-note tool: a click places a note and opens it for typing; what is typed is there after reopening.
TEST_F(Window, AStickyNotePlacedWithAClickTakesTypingAndIsThereWhenTheDocumentOpensAgain) {
  auto host = startHost();
  std::string window = hostWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_GT(pixelsNear(pageShown(), qRgb(255, 255, 255), 0), kPagePixels) << "the page is never shown";

  // "Sticky note" is the last tool but one.
  xdotool({"mousemove", "--window", window, kToolList[0], kToolList[1], "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  xdotool({"key", "End", "Up", "Return"});
  xdotool({"mousemove", "--window", window, "500", "700", "click", "1"});
  QImage placed = screenWhen(screen(), [](const QImage& s) { return pixelsNear(s, kStickyPaper, 0) > kStickyPixels; });
  keep(placed, "e2e-window-sticky-placed.png");
  ASSERT_GT(pixelsNear(placed, kStickyPaper, 0), kStickyPixels) << "no sticky note is placed";
  const int blank = darkPixelsOn(placed, kStickyPaper);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  xdotool({"type", "Call Ana"});
  QImage typed = screenWhen(screen(), [blank](const QImage& s) { return darkPixelsOn(s, kStickyPaper) > blank + 100; });
  keep(typed, "e2e-window-sticky-typed.png");
  ASSERT_GT(darkPixelsOn(typed, kStickyPaper), blank + 100) << "the note takes no typing";
  // A click beside the note ends the typing.
  xdotool({"mousemove", "--window", window, "800", "1000", "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  quit(host);

  auto again = startHost();
  QImage reopened = screenWhen(screen(), [blank](const QImage& s) {
    return pixelsNear(s, kStickyPaper, 0) > kStickyPixels && darkPixelsOn(s, kStickyPaper) > blank + 100;
  });
  keep(reopened, "e2e-window-sticky-reopened.png");
  EXPECT_GT(pixelsNear(reopened, kStickyPaper, 0), kStickyPixels) << "the sticky note is gone after reopening";
  EXPECT_GT(darkPixelsOn(reopened, kStickyPaper), blank + 100) << "its text is gone after reopening";
  hostWindow();
  quit(again);
}

// A file that cannot be read says so in the status bar and on standard error; File > Open then opens another one,
// which keeps what is drawn on it.
TEST_F(Window, AFailedOpenSaysWhyAndFileOpenOpensAnotherDocument) {
  const std::string missing = (dataHome_.path() / "missing.pdf").string();
  auto host = startHost(missing);
  std::string window = hostWindow();
  ASSERT_FALSE(window.empty());
  // Nothing else on an empty window has the colour of its messages.
  QImage failed = screenWhen(screen(), [](const QImage& s) { return pixelsNear(s, kErrorText, 40) > kMessagePixels; });
  keep(failed, "e2e-window-open-failed.png");
  EXPECT_GT(pixelsNear(failed, kErrorText, 40), kMessagePixels) << "no message in sight";
  EXPECT_NE(errorText().find("Could not open missing.pdf. The file does not exist."), std::string::npos) << errorText();
  EXPECT_LT(pixelsNear(failed, qRgb(255, 255, 255), 0), kPagePixels) << "a page is shown";

  xdotool({"key", "--clearmodifiers", "ctrl+o"});
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  xdotool({"type", "--delay", "10", samplePdf()});
  xdotool({"key", "Return"});
  QImage opened = pageShown();
  keep(opened, "e2e-window-file-open.png");
  ASSERT_GT(pixelsNear(opened, qRgb(255, 255, 255), 0), kPagePixels) << "File > Open opens nothing";
  const int before = pixelsNear(opened, kInk, 40);
  hostWindow();
  drawZigzag(window, 500);
  QImage drawn =
      screenWhen(screen(), [before](const QImage& s) { return pixelsNear(s, kInk, 40) >= before + kInkPixels; });
  ASSERT_GE(pixelsNear(drawn, kInk, 40), before + kInkPixels) << "the stroke is not on the screen";
  quit(host);

  auto again = startHost();
  QImage reopened = screenWhen(screen(), [before](const QImage& s) {
    return pixelsNear(s, qRgb(255, 255, 255), 0) > kPagePixels && pixelsNear(s, kInk, 40) >= before + kInkPixels;
  });
  EXPECT_GE(pixelsNear(reopened, kInk, 40), before + kInkPixels) << "the stroke is gone after reopening";
  hostWindow();
  quit(again);
}

// The bounding box of the pixels of `colour`; empty when there are none.
QRect boxOf(const QImage& image, QRgb colour) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == colour) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// A logout while saves fail: no one is there to ask, so the window ends, but says on standard error what it could
// not save, and its exit status says so too.
TEST_F(ManagedWindow, ASignalWhileSavesFailEndsTheWindowAndSaysWhatWasNotSaved) {
  auto host = startHost();
  std::string window = hostWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_GT(pixelsNear(pageShown(), qRgb(255, 255, 255), 0), kPagePixels) << "the page is never shown";
  const fs::path data = dataHome_.path() / "TolvoPDF";
  fs::remove_all(data);
  std::ofstream(data) << "not a folder";
  drawZigzag(window, 400);
  for (int poll = 0; poll < kPolls && errorText().find("Annotation storage is gone") == std::string::npos; ++poll) {
    std::this_thread::sleep_for(kPoll);
  }
  ASSERT_NE(errorText().find("Annotation storage is gone"), std::string::npos) << errorText();
  host->signal(SIGTERM);
  EXPECT_EQ(host->exited(), std::optional<int>(1));
  EXPECT_NE(errorText().find("the notes made since the last save were not saved"), std::string::npos) << errorText();
}

// At Fit Width the sample's pages fill the view's width, and at some widths the zoom computed back from the width
// overshoots it by a rounding error (at 997 points for its pages of 595): no horizontal scroll bar shows for that.
TEST_F(ManagedWindow, AtFitWidthNoHorizontalScrollBarShows) {
  auto host = startHost();
  std::string window = hostWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_GT(pixelsNear(pageShown(), qRgb(255, 255, 255), 0), kPagePixels) << "the page is never shown";
  xdotool({"windowsize", "--sync", window, "997", "1000"});
  // The window's client area on the screen.
  const std::string geometry = xdotool({"getwindowgeometry", window});
  const std::size_t position = geometry.find("Position: ") + 10;
  const int left = std::stoi(geometry.substr(position));
  const int top = std::stoi(geometry.substr(geometry.find(',', position) + 1));
  ASSERT_NE(geometry.find("Geometry: 997x1000"), std::string::npos) << geometry;
  // A horizontal bar shows its left arrow at the view's left edge, above the status bar, where otherwise only the
  // grey beside the page is.
  auto arrowPixels = [&](const QImage& s) {
    return pixelsNear(s.copy(left, top + 150, 16, 1000 - 150 - 35), qRgb(0, 0, 0), 120);
  };
  // Laid out again for the new width: the page's right edge, 24 points from the view's, has moved out to it.
  QImage fitted =
      screenWhen(screen(), [&](const QImage& s) { return s.pixel(left + 997 - 28, top + 400) == qRgb(255, 255, 255); });
  ASSERT_EQ(fitted.pixel(left + 997 - 28, top + 400), qRgb(255, 255, 255)) << "the page is not fitted to the width";
  keep(fitted, "e2e-window-fit-width.png");
  EXPECT_EQ(arrowPixels(fitted), 0) << "a horizontal scroll bar shows with nothing to scroll";
  quit(host);
}

// The active search hit, (255, 149, 0) over the white page, as the screen shows it.
bool hitPixel(QRgb pixel) {
  return qRed(pixel) >= 240 && qGreen(pixel) >= 150 && qGreen(pixel) <= 225 && qBlue(pixel) <= 175;
}

QRect hitBox(const QImage& screen) {
  QRect box;
  for (int y = 0; y < screen.height(); ++y) {
    for (int x = 0; x < screen.width(); ++x) {
      if (hitPixel(screen.pixel(x, y))) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// After an image is inserted the canvas holds the select tool, and the tool list says so; choosing the pen then
// inks, where a drag once moved the image instead.
TEST_F(Window, ThePenChosenAfterAnImageInsertionInksAndTheImageStays) {
  QImage picture(200, 120, QImage::Format_RGB32);
  const QRgb green = qRgb(0, 200, 0);
  picture.fill(green);
  const fs::path png = dataHome_.path() / "green.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(png.string()), "PNG"));
  auto host = startHost();
  std::string window = hostWindow();
  ASSERT_FALSE(window.empty());
  const int before = pixelsNear(pageShown(), kInk, 40);

  xdotool({"key", "--clearmodifiers", "ctrl+shift+i"});
  choose(png.string());
  // The whole picture, its sides as the file's: the chooser has gone from over it.
  QImage inserted = screenWhen(screen(), [&](const QImage& s) {
    const QRect box = boxOf(s, green);
    return box.width() > 100 && std::abs(box.width() * 3 - box.height() * 5) < 20;
  });
  keep(inserted, "e2e-window-image-inserted.png");
  const QRect placed = boxOf(inserted, green);
  ASSERT_GT(placed.width(), 100) << "the image is not inserted";

  // The list shows Select now; the pen is its first entry.
  xdotool({"mousemove", "--window", window, kToolList[0], kToolList[1], "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  xdotool({"key", "Home", "Return"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int y = placed.center().y();
  xdotool({"mousemove", std::to_string(placed.left() + 20), std::to_string(y), "mousedown", "1"});
  for (int x = placed.left() + 30; x < placed.right() - 20; x += 10) {
    xdotool({"mousemove", std::to_string(x), std::to_string(y + (x % 40) - 20)});
  }
  xdotool({"mouseup", "1"});
  QImage drawn =
      screenWhen(screen(), [before](const QImage& s) { return pixelsNear(s, kInk, 40) >= before + kInkPixels / 2; });
  keep(drawn, "e2e-window-image-inked.png");
  EXPECT_GE(pixelsNear(drawn, kInk, 40), before + kInkPixels / 2) << "the pen does not ink over the image";
  // Ink on its edge may cover a row of it; a drag that moves it moves it by as far as it went.
  const QRect after = boxOf(drawn, green);
  EXPECT_LE(std::abs(after.left() - placed.left()) + std::abs(after.top() - placed.top()), 4)
      << "the drag moved the image";
  quit(host);
}

// File > Open of a file that is no PDF, of a damaged PDF or of an empty file says which in a plain sentence, and
// leaves the open document open and the window's keys working.
TEST_F(Window, AFailedOpenKeepsTheOpenDocumentAndTheKeys) {
  std::ifstream sample(samplePdf(), std::ios::binary);
  const Bytes pdf((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
  ASSERT_GT(pdf.size(), 1000u);
  const struct {
    std::string path;
    const char* message;
  } files[] = {
      {write("notes.pdf", Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'}),
       "Could not open notes.pdf. It is not a PDF file."},
      {write("cut.pdf", Bytes(pdf.begin(), pdf.begin() + static_cast<std::ptrdiff_t>(pdf.size() / 2))),
       "Could not open cut.pdf. The PDF is damaged or incomplete."},
      {write("empty.pdf", Bytes{}), "Could not open empty.pdf. The file is empty."},
  };
  auto host = startHost();
  std::string window = hostWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_GT(pixelsNear(pageShown(), qRgb(255, 255, 255), 0), kPagePixels) << "the page is never shown";

  for (const auto& file : files) {
    hostWindow();
    xdotool({"key", "--clearmodifiers", "ctrl+o"});
    choose(file.path);
    for (int poll = 0; poll < kPolls && errorText().find(file.message) == std::string::npos; ++poll) {
      std::this_thread::sleep_for(kPoll);
    }
    EXPECT_NE(errorText().find(file.message), std::string::npos) << errorText();
  }
  QImage failed = screenWhen(screen(), [](const QImage& s) { return pixelsNear(s, kErrorText, 40) > kMessagePixels; });
  keep(failed, "e2e-window-open-kept.png");
  EXPECT_GT(pixelsNear(failed, kErrorText, 40), kMessagePixels) << "no message in sight";
  EXPECT_GT(pixelsNear(failed, qRgb(255, 255, 255), 0), kPagePixels) << "the open document was closed";

  // The keys still reach the menus: the chooser opens again, and the window quits. Without a window manager the
  // server gives the window its focus back by hand.
  hostWindow();
  xdotool({"key", "--clearmodifiers", "ctrl+o"});
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_NE(xdotool({"search", "--name", "Open a PDF"}), "") << "Ctrl+O opens no chooser after the failure";
  xdotool({"key", "Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  hostWindow();
  quit(host);
}

// Fifty pages, each filled with a red that tells its number: what the middle of the view shows says where it is.
Bytes numberedPages() {
  std::vector<testing::PageSpec> pages;
  for (int page = 1; page <= 50; ++page) {
    testing::PageSpec spec{612, 792, {}, {}, {}};
    spec.content = std::to_string(page * 4 / 255.0) + " 0.5 0.5 rg 0 0 612 792 re f 0 0 0 rg 256 346 100 100 re f";
    pages.push_back(spec);
  }
  return testing::simpleDocument(pages);
}

// The page under a point of the view beside its pages' black squares.
int pageInView(const QImage& screen) {
  const QRgb probe = screen.pixel(screen.width() / 4, screen.height() / 3);
  return qGreen(probe) > 100 && qGreen(probe) < 150 ? (qRed(probe) + 2) / 4 : 0;
}

// The pixels of the pages' black squares in the window, which a zoom makes larger; the screen is black beyond it.
int squarePixels(const QImage& screen) { return pixelsNear(screen.copy(0, 0, 960, 1150), qRgb(0, 0, 0), 0); }

// A desktop user's ways through a document: the page keys, a typed page number, Control with the wheel and with
// plus, and the scroll bar.
TEST_F(Window, PageKeysATypedPageAndZoomMoveTheView) {
  auto host = startHost(write("fifty.pdf", numberedPages()));
  std::string window = hostWindow();
  ASSERT_FALSE(window.empty());
  QImage first = screenWhen(screen(), [](const QImage& s) { return pageInView(s) == 1; });
  ASSERT_EQ(pageInView(first), 1) << "the first page is never shown";
  const int square = squarePixels(first);

  xdotool({"key", "Next", "Next"});
  QImage down = screenWhen(screen(), [](const QImage& s) { return pageInView(s) == 2; });
  keep(down, "e2e-window-page-down.png");
  EXPECT_EQ(pageInView(down), 2) << "Page Down does not move the view";
  xdotool({"key", "End"});
  QImage end = screenWhen(screen(), [](const QImage& s) { return pageInView(s) == 50; });
  EXPECT_EQ(pageInView(end), 50) << "End does not reach the last page";
  xdotool({"key", "Home"});
  EXPECT_EQ(pageInView(screenWhen(screen(), [](const QImage& s) { return pageInView(s) == 1; })), 1);

  xdotool({"key", "--clearmodifiers", "ctrl+g"});
  xdotool({"type", "37"});
  xdotool({"key", "Return"});
  QImage typed = screenWhen(screen(), [](const QImage& s) { return pageInView(s) == 37; });
  keep(typed, "e2e-window-page-typed.png");
  EXPECT_EQ(pageInView(typed), 37) << "a typed page number does not go there";

  xdotool(
      {"mousemove", "--window", window, "500", "600", "keydown", "ctrl", "click", "4", "click", "4", "keyup", "ctrl"});
  QImage wheel = screenWhen(screen(), [square](const QImage& s) { return squarePixels(s) > square; });
  keep(wheel, "e2e-window-wheel-zoom.png");
  EXPECT_GT(squarePixels(wheel), square * 5 / 4) << "Control with the wheel does not zoom";
  const int zoomed = squarePixels(wheel);
  xdotool({"key", "--clearmodifiers", "ctrl+0"});
  QImage fitted = screenWhen(screen(), [square](const QImage& s) { return squarePixels(s) <= square; });
  EXPECT_LT(squarePixels(fitted), zoomed) << "Control+0 does not fit the width again";
  xdotool({"key", "--clearmodifiers", "ctrl+plus"});
  QImage plus = screenWhen(screen(), [square](const QImage& s) { return squarePixels(s) > square; });
  keep(plus, "e2e-window-zoom-in.png");
  EXPECT_GT(squarePixels(plus), square * 5 / 4) << "Control+plus does not zoom";
  quit(host);
}

// The rows of a column of the screen that show page `page` of `numberedPages`.
int rowsOfPage(const QImage& screen, int x, int page) {
  int rows = 0;
  for (int y = 0; y < screen.height(); ++y) {
    const QRgb pixel = screen.pixel(x, y);
    rows +=
        std::abs(qRed(pixel) - page * 4) <= 1 && std::abs(qGreen(pixel) - 128) <= 1 && qBlue(pixel) == qGreen(pixel);
  }
  return rows;
}

// With a strip of page 1 above page 2, which fills the view, a picture inserted from the menu lands whole on page 2,
// where the person sees it, not cut off in the strip.
TEST_F(Window, APictureInsertedUnderAStripOfThePageAboveLandsWholeOnThePageInView) {
  QImage picture(200, 120, QImage::Format_RGB32);
  const QRgb blue = qRgb(0, 0, 255);
  picture.fill(blue);
  const fs::path png = dataHome_.path() / "blue.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(png.string()), "PNG"));
  auto host = startHost(write("fifty.pdf", numberedPages()));
  std::string window = hostWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(pageInView(screenWhen(screen(), [](const QImage& s) { return pageInView(s) == 1; })), 1);

  // The top of page 2, then the wheel up until a strip of page 1 taller than the line that names the current page.
  xdotool({"key", "--clearmodifiers", "ctrl+g"});
  xdotool({"type", "2"});
  xdotool({"key", "Return"});
  const int column = kScreenWidth / 4;
  QImage strip = screenWhen(screen(), [&](const QImage& s) { return rowsOfPage(s, column, 1) == 0; });
  ASSERT_EQ(rowsOfPage(strip, column, 1), 0) << "a typed page number does not go to the top of page 2";
  for (int notch = 0; notch < 10 && rowsOfPage(strip, column, 1) < 100; ++notch) {
    const int before = rowsOfPage(strip, column, 1);
    xdotool({"mousemove", "--window", window, "500", "600", "click", "4"});
    strip = screenWhen(screen(), [&](const QImage& s) { return rowsOfPage(s, column, 1) > before; });
  }
  keep(strip, "e2e-window-strip.png");
  const int stripRows = rowsOfPage(strip, column, 1);
  ASSERT_GE(stripRows, 100) << "the wheel does not scroll up";
  ASSERT_GT(rowsOfPage(strip, column, 2), stripRows * 3) << "page 2 does not fill the view";

  xdotool({"key", "--clearmodifiers", "ctrl+shift+i"});
  choose(png.string());
  QImage inserted = screenWhen(screen(), [&](const QImage& s) {
    const QRect box = boxOf(s, blue);
    return box.width() > 100 && std::abs(box.width() * 3 - box.height() * 5) < 20;
  });
  keep(inserted, "e2e-window-strip-picture.png");
  const QRect placed = boxOf(inserted, blue);
  ASSERT_GT(placed.width(), 100) << "the picture is not in sight whole";
  EXPECT_LT(std::abs(placed.width() * 3 - placed.height() * 5), 20) << "the picture is cut off";
  // Page 2 shows above and below it, beside its selection handles and the page's black square.
  for (int y : {placed.top() - 8, placed.bottom() + 8}) {
    const QRgb beside = inserted.pixel(placed.left() + 20, y);
    EXPECT_EQ(qRed(beside) / 4, 2) << "the picture is not on page 2 at " << y << ": " << qRed(beside);
  }
  hostWindow();
  quit(host);
}

// The ruled lines of the window's paper page, (0.65, 0.75, 0.9), as the screen shows them, and how many of their
// pixels a page in view shows.
constexpr QRgb kRuledLine = qRgb(166, 191, 230);
constexpr int kRuledPixels = 5'000;

// Writing in a text box and clicking beside it, as a person finishes typing, leaves nothing that blocks a page edit:
// Paper page inserts its page at once, and the typed text stays.
TEST_F(Window, PaperPageAfterTypingIntoATextBoxAndClickingBesideIt) {
  auto host = startHost();
  std::string window = hostWindow();
  ASSERT_FALSE(window.empty());
  QImage opened = pageShown();
  ASSERT_GT(pixelsNear(opened, qRgb(255, 255, 255), 0), kPagePixels) << "the page is never shown";
  const int blank = pixelsNear(opened, qRgb(0, 0, 0), 90);

  // "Text box" is the third tool from the end.
  xdotool({"mousemove", "--window", window, kToolList[0], kToolList[1], "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  xdotool({"key", "End", "Up", "Up", "Return"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  xdotool({"mousemove", "--window", window, "300", "650", "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  xdotool({"type", "Hello box"});
  QImage typed =
      screenWhen(screen(), [blank](const QImage& s) { return pixelsNear(s, qRgb(0, 0, 0), 90) > blank + 100; });
  ASSERT_GT(pixelsNear(typed, qRgb(0, 0, 0), 90), blank + 100) << "the text box takes no typing";
  xdotool({"mousemove", "--window", window, "700", "950", "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  keep(screenWhen(screen(), [](const QImage&) { return true; }), "e2e-window-text-clicked-beside.png");

  xdotool({"key", "--clearmodifiers", "ctrl+shift+n"});
  QImage paper = screenWhen(screen(), [](const QImage& s) { return pixelsNear(s, kRuledLine, 24) > kRuledPixels; });
  keep(paper, "e2e-window-text-paper-page.png");
  EXPECT_GT(pixelsNear(paper, kRuledLine, 24), kRuledPixels) << "no paper page is shown";
  EXPECT_EQ(errorText().find("Finish"), std::string::npos) << errorText();

  // Back on the first page, the text is there.
  xdotool({"key", "Home"});
  QImage first = screenWhen(screen(), [blank](const QImage& s) {
    return pixelsNear(s, kRuledLine, 24) < kRuledPixels && pixelsNear(s, qRgb(0, 0, 0), 90) > blank + 100;
  });
  EXPECT_GT(pixelsNear(first, qRgb(0, 0, 0), 90), blank + 100) << "the typed text is gone";
  quit(host);
}

// Where no keyring answers, the document is still shown, read-only, and the window says how to keep notes.
TEST_F(ManagedWindow, WithoutAKeyringTheDocumentIsShownReadOnly) {
  auto host = startHost(std::string(TOLVO_BINARY_DIR) + "/sample.pdf",
                        {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dataHome_.path() / "no-bus").string()});
  std::string window = hostWindow();
  ASSERT_FALSE(window.empty());
  QImage shown = screenWhen(screen(), [](const QImage& s) {
    return pixelsNear(s, qRgb(255, 255, 255), 0) > kPagePixels && pixelsNear(s, kErrorText, 40) > kMessagePixels;
  });
  keep(shown, "e2e-window-no-keyring.png");
  EXPECT_GT(pixelsNear(shown, qRgb(255, 255, 255), 0), kPagePixels) << "the document is not shown";
  EXPECT_NE(errorText().find("Start a keyring"), std::string::npos) << errorText();
  EXPECT_NE(errorText().find("shown read-only"), std::string::npos) << errorText();
  // The status bar shows the message whole: it ends well before the page number, where a longer one is cut off.
  int end = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb pixel = shown.pixel(x, y);
      if (std::abs(qRed(pixel) - qRed(kErrorText)) <= 40 && std::abs(qGreen(pixel) - qGreen(kErrorText)) <= 40 &&
          std::abs(qBlue(pixel) - qBlue(kErrorText)) <= 40) {
        end = std::max(end, x);
      }
    }
  }
  EXPECT_LT(end, kScreenWidth * 2 / 3) << "the message runs to the page number";

  // A search leaves the sentence in sight: it stays while the document is read-only.
  xdotool({"key", "--clearmodifiers", "ctrl+f"});
  xdotool({"type", "sample"});
  xdotool({"key", "Return"});
  QImage searched = screenWhen(screen(), [](const QImage& s) { return hitBox(s).width() > 30; });
  keep(searched, "e2e-window-no-keyring-searched.png");
  ASSERT_GT(hitBox(searched).width(), 30) << "the search finds nothing";
  EXPECT_GT(pixelsNear(searched, kErrorText, 40), kMessagePixels) << "the read-only sentence went with the search";
  quit(host);
}

// Saves that fail while the document is open: closing the window says what would be lost and offers to stay open,
// each time it is closed, and once the notes can be stored again the window quits with them saved.
TEST_F(ManagedWindow, QuittingWhileSavesFailAsksFirstAndStayingOpenKeepsTheNotes) {
  auto host = startHost();
  std::string window = hostWindow();
  ASSERT_FALSE(window.empty());
  const int before = pixelsNear(pageShown(), kInk, 40);
  // The data folder goes and a file takes its place: no store can be made there.
  const fs::path data = dataHome_.path() / "TolvoPDF";
  fs::remove_all(data);
  std::ofstream(data) << "not a folder";
  drawZigzag(window, 400);
  for (int poll = 0; poll < kPolls && errorText().find("Annotation storage is gone") == std::string::npos; ++poll) {
    std::this_thread::sleep_for(kPoll);
  }
  ASSERT_NE(errorText().find("Annotation storage is gone"), std::string::npos) << errorText();

  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    hostWindow();
    xdotool({"key", "--clearmodifiers", "ctrl+q"});
    const std::string asked = xdotool({"search", "--sync", "--name", "^Unsaved notes$"});
    ASSERT_FALSE(asked.empty()) << "no question before the notes are lost";
    keep(screenWhen(screen(), [](const QImage&) { return true; }), "e2e-window-unsaved-notes.png");
    EXPECT_EQ(host->exited(1), std::nullopt) << "the window quit without its notes";
    // Stay Open is the default answer.
    xdotool({"key", "Return"});
    for (int poll = 0; poll < kPolls && !xdotool({"search", "--name", "^Unsaved notes$"}).empty(); ++poll) {
      std::this_thread::sleep_for(kPoll);
    }
    EXPECT_EQ(host->exited(1), std::nullopt) << "staying open quit";
  }
  // File > Close, twice, keeps the document open too: nothing closes it without its notes but Quit Anyway.
  auto told = [this] {
    const std::string text = errorText();
    int count = 0;
    for (std::size_t at = text.find("Annotation storage is gone"); at != std::string::npos;
         at = text.find("Annotation storage is gone", at + 1)) {
      ++count;
    }
    return count;
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int earlier = told();
    hostWindow();
    xdotool({"key", "--clearmodifiers", "ctrl+w"});
    for (int poll = 0; poll < kPolls && told() == earlier; ++poll) std::this_thread::sleep_for(kPoll);
    EXPECT_GT(told(), earlier) << "File > Close says nothing";
  }
  QImage kept = screenWhen(screen(), [](const QImage&) { return true; });
  keep(kept, "e2e-window-unsaved-notes-close.png");
  EXPECT_GT(pixelsNear(kept, qRgb(255, 255, 255), 0), kPagePixels) << "File > Close closed the document";
  EXPECT_GE(pixelsNear(kept, kInk, 40), before + kInkPixels) << "the stroke is gone from the page";

  // The folder can be made again: the quit saves.
  fs::remove(data);
  hostWindow();
  quit(host);

  auto again = startHost();
  QImage reopened = screenWhen(screen(), [before](const QImage& s) {
    return pixelsNear(s, qRgb(255, 255, 255), 0) > kPagePixels && pixelsNear(s, kInk, 40) >= before + kInkPixels;
  });
  keep(reopened, "e2e-window-unsaved-notes-kept.png");
  EXPECT_GE(pixelsNear(reopened, kInk, 40), before + kInkPixels) << "the stroke is gone after reopening";
  hostWindow();
  quit(again);
}

// Three pages: a black block at the top of the first, the searched word in the middle of the second under a black
// rule.
Bytes blockAndNeedle() {
  std::vector<testing::PageSpec> pages(3, testing::PageSpec{612, 792, {}, {}, {}});
  pages[0].content = "0 0 0 rg 100 600 400 150 re f";
  pages[1].content = "0 0 0 rg 72 436 300 6 re f " + testing::textContent("needle", 72, 400, 24);
  return testing::simpleDocument(pages);
}

// A search from the keyboard: the hit shows with room above it, and Escape ends the search and gives the keys back
// to the page, without a click (which would leave a dot with the pen).
TEST_F(ManagedWindow, EscapeInTheSearchEndsItAndThePageTakesTheKeys) {
  auto host = startHost(write("needle.pdf", blockAndNeedle()));
  std::string window = hostWindow();
  ASSERT_FALSE(window.empty());
  // Inside the view: the screen beside the window is black too.
  auto blockShown = [](const QImage& s) { return pixelsNear(s.copy(150, 200, 800, 800), qRgb(0, 0, 0), 0) > 20'000; };
  ASSERT_TRUE(blockShown(screenWhen(screen(), blockShown))) << "the first page is never shown";

  xdotool({"key", "--clearmodifiers", "ctrl+f"});
  xdotool({"type", "needle"});
  xdotool({"key", "Return"});
  // The rule above the word is in sight too, once the page is sharp: the hit is not at the view's top edge.
  auto ruleAbove = [](const QImage& s, const QRect& hit) {
    return pixelsNear(s.copy(hit.left(), hit.top() - 60, 300, 58), qRgb(0, 0, 0), 100);
  };
  QImage found = screenWhen(screen(), [&](const QImage& s) {
    const QRect hit = hitBox(s);
    return hit.width() > 30 && ruleAbove(s, hit) > 500;
  });
  keep(found, "e2e-window-search-hit.png");
  const QRect hit = hitBox(found);
  ASSERT_GT(hit.width(), 30) << "the hit is not shown";
  EXPECT_GT(ruleAbove(found, hit), 500) << "the hit is at the top edge of the view";
  EXPECT_FALSE(blockShown(found));

  xdotool({"key", "Escape"});
  QImage ended = screenWhen(screen(), [](const QImage& s) { return hitBox(s).width() <= 30; });
  EXPECT_LE(hitBox(ended).width(), 30) << "Escape leaves the search on";
  xdotool({"key", "Home"});
  QImage home = screenWhen(screen(), blockShown);
  keep(home, "e2e-window-search-escape-home.png");
  EXPECT_TRUE(blockShown(home)) << "the page does not take the keys after Escape";
  quit(host);
}

}  // namespace
}  // namespace tolvo_pdf::e2e
