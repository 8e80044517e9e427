#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace tolvo_pdf::host {

/// Turns SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C, a closed terminal) into a quit on the event
/// loop, so that the host ends as its own quit ends it, with the saves finished, rather than at once. The handler
/// only writes a byte to a pipe; the event loop reads it and calls `quit`, once however many signals come. One
/// instance in a process, made and destroyed on the main thread.
///
/// The handlers stay installed for the rest of the process once the first instance is made: after the instance has
/// gone the host is ending already (the library's teardown finishing its saves, the application object going), and
/// a further signal then changes nothing, where the default action would end the host with the signal's status.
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

/// Ignores SIGPIPE for the whole process, on purpose rather than by a library's side effect: a reply written to a
/// pipe whose reader has gone then fails with EPIPE, which the writer takes as the end of its session, instead of
/// ending the host before its saves. Call it first thing in `main`.
void ignoreBrokenPipes();

/// For tests of the end of the host: when TOLVO_HOST_STOP_AT_EXIT is set, the host stops itself (SIGSTOP) as the
/// last thing before it returns from `main`, after the library and the application object have gone, so that a
/// test can send it a signal at that moment and then let it go on.
void stopAtExitIfAsked();

}  // namespace tolvo_pdf::host
