#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace tolvo_pdf::host {

/// Turns SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C, a closed terminal) into a quit on the event
/// loop, so that the host ends as its own quit ends it, with the saves finished, rather than at once. The handler
/// only writes a byte to a pipe; the event loop reads it and calls `quit`, once however many signals come. One
/// instance in a process, made and destroyed on the main thread; destroying it gives the signals their default
/// actions back.
class QuitSignals final : public QObject {
 public:
  explicit QuitSignals(std::function<void()> quit);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  void received();

  std::function<void()> quit_;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  bool quitting_ = false;
};

}  // namespace tolvo_pdf::host
