#pragma once

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/Engine.h"
#include "host/InputEvents.h"
#include "host/ScriptValues.h"

class QSocketNotifier;
class QWidget;

namespace tolvo_pdf::host {

/// The script mode: one JSON request a line on standard input, one JSON answer a line on standard output, in order.
/// A request that waits (a call without an id, an await, a wait) holds back the lines after it while the event
/// loop runs. The session ends at the end of the input, on SIGTERM, SIGINT or SIGHUP, and when standard output can
/// no longer be written (its reader has gone): each view whose last published state holds unsaved changes saves
/// ("save"), then the views
/// are disposed, the engine destroyed and the application quits. A view whose save fails is named on standard error
/// with the editor's reason, and the host then exits with status 1: those changes are lost.
/// Main thread only.
///
///   {"create":1,"size":[800,600]}, {"dispose":1}         {} once view 1 is shown in a window of its own, or gone
///   {"call":"tolvo_pdf/editor/1","method":"open","args":…} the reply: {"result":…}, {"error":{"code","message",
///                                                          "details"}} or {"notImplemented":true}
///   the same with "id":7, later {"await":7}                {} at once, then the reply
///   {"pointer":"down","view":1,"at":[x,y],"modifiers":["Shift"]}   (down, move, up)  {}
///   {"key":"Ctrl+Z","view":1}, {"type":"hello","view":1}   {}
///   {"wait":400}                                           {"calls":[{"channel","method","args"}]}: what the
///                                                          library called on the host since the last wait
///   {"screenshot":"page.png","view":1}                     {}
///   {"closeWindow":1}                                      {}, and view 1's window closes as its close button
///                                                          closes it; with the last window the session ends as
///                                                          at the end of the input, but the engine goes with the
///                                                          view still in it
///
/// Bytes go in as {"$file":"path"} (a regular file no larger than a document may be; for an argument whose receiver
/// takes less, no more than one byte past its limit is read) or {"$hex":"…"} and come out as {"$hex":"…"}. A JSON
/// integer is an integer on the channel, any other number a double. A line that makes no sense gets {"hostError":"…"},
/// and the session goes on.
class ScriptSession final : public QObject {
 public:
  /// The view type asked for by "create".
  static constexpr char kEditorViewType[] = "tolvo_pdf/editor";

  ScriptSession(const Library& library, const HostFacts& facts);
  ~ScriptSession() override;

  /// Starts reading standard input.
  void start();
  /// Ends the session as the end of the input does, without the lines still waiting: the views save, are disposed
  /// and the engine destroyed, which finishes the saves under way or due, and the application quits. A request
  /// being handled further up the stack finishes first.
  void quit();

 private:
  void readInput();
  void inputEnded();
  void pump();
  void handle(const std::string& line);
  void answer(const Json& json);
  void resume();
  void finish();
  void saveIfUnsaved(std::int64_t id);
  void saveBeforeEnd(std::int64_t id, int attempt);
  void endSoon();
  void end();

  void create(const Json& request);
  void dispose(const Json& request);
  void call(const Json& request);
  void sendWithId(const std::string& channel, const Bytes& message, std::int64_t id,
                  std::function<Json(std::optional<Bytes>)> decode);
  void await(const Json& request);
  void pointer(const Json& request);
  void key(const Json& request);
  void type(const Json& request);
  void wait(const Json& request);
  void screenshot(const Json& request);
  void closeWindow(const Json& request);

  QWidget* viewOf(const Json& request) const;
  void libraryCalled(const std::string& channel, ByteSpan message, std::uint64_t token);

  std::unique_ptr<Engine> engine_;
  InputEvents input_;
  std::unique_ptr<QSocketNotifier> inputNotifier_;
  // Input after the last complete line.
  std::string pendingInput_;
  std::deque<std::string> lines_;
  bool inputEnded_ = false;
  bool busy_ = false;
  // A pump is running further up the stack.
  bool pumping_ = false;
  bool quitting_ = false;
  // The session is ending: the views save, then the engine goes.
  bool ending_ = false;
  int savesBeforeEnd_ = 0;
  // A save at the end failed: the exit status says so.
  bool unsaved_ = false;
  bool outputClosed_ = false;
  bool viewsGoWithEngine_ = false;
  std::map<std::int64_t, QWidget*> views_;
  // Calls sent with an id: their answer once it came.
  std::map<std::int64_t, std::optional<Json>> calls_;
  std::optional<std::int64_t> awaiting_;
  // The last state each editor view published.
  std::map<std::int64_t, Json> published_;
  // What the library called on the host since the last wait.
  Json heard_ = Json::array();
};

}  // namespace tolvo_pdf::host
