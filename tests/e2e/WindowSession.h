#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Bytes.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf::e2e {

/// A child process with the environment of the test plus `extra` ("NAME=value"); standard error goes to `errors`
/// when given, else nowhere. Killed when it goes.
class WindowChild {
 public:
  WindowChild(std::vector<std::string> argv, const std::vector<std::string>& extra,
              const std::filesystem::path& errors = {});
  ~WindowChild();
  WindowChild(const WindowChild&) = delete;
  WindowChild& operator=(const WindowChild&) = delete;

  bool started() const { return pid_ > 0; }
  /// The exit status once the child ends, waiting at most `polls` tenths of a second; empty if it still runs.
  std::optional<int> exited(int polls = 150);

 private:
  pid_t pid_ = -1;
};

/// The screen of an X server started with -fbdir; null when it cannot be read.
QImage readXvfbScreen(const std::filesystem::path& file);
/// How many pixels of `image` lie within `tolerance` of `colour` in each channel.
int pixelsNear(const QImage& image, QRgb colour, int tolerance);

/// A desktop for one window test: an X server of its own, a window manager on it (so that the window becomes
/// active and its shortcuts fire, as on a person's desktop), and the host's window on a data home of the test's
/// own, with its settings (XDG_CONFIG_HOME) there too.
class WindowSession : public ::testing::Test {
 protected:
  static constexpr int kScreenWidth = 1100;
  static constexpr int kScreenHeight = 1300;

  void SetUp() override;
  void TearDown() override;

  /// The host's window on `pdf`, with `extra` in its environment.
  std::unique_ptr<WindowChild> startHost(const std::string& pdf, std::vector<std::string> extra = {});
  /// The window once it shows, focused; empty if it never shows.
  std::string hostWindow();
  /// Presses `keys` (xdotool's names) in the focused window.
  void press(const std::string& keys);
  /// Types `text` in the focused window.
  void type(const std::string& text);
  std::string xdotool(std::vector<std::string> arguments);
  /// Quits from the keyboard and expects the host to end well.
  void quit(std::unique_ptr<WindowChild>& host);

  /// The screen as it is now.
  QImage screen() const;
  /// Polls the screen until `condition` holds on it, for at most 15 seconds; the last screen either way.
  QImage screenWhen(const std::function<bool(const QImage&)>& condition) const;
  /// What the host wrote on standard error, where the window also writes what it tells the person.
  std::string errorText() const;
  /// Waits until the host has written `sentence` on standard error past its first `from` bytes (what it wrote
  /// before, as `errorText().size()` gave it), for at most 15 seconds.
  bool told(const std::string& sentence, std::size_t from = 0) const;
  /// A file of the scratch folder with `bytes`.
  std::string write(const std::string& name, const Bytes& bytes) const;
  /// Written beside the build, to be looked at.
  static void keep(const QImage& image, const char* name);

  testing::ScratchDirectory dataHome_;

 private:
  void startServer();
  std::filesystem::path errors() const;

  std::filesystem::path screenDir_;
  std::string display_;
  std::unique_ptr<WindowChild> server_;
  std::unique_ptr<WindowChild> windowManager_;
};

}  // namespace tolvo_pdf::e2e
