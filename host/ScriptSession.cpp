#include "host/ScriptSession.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <cmath>
#include <iostream>

#include "core/base/Hex.h"
#include "host/SaveRefusal.h"
#include "platform/system/channel/StandardCodec.h"

namespace tolvo_pdf::host {

namespace {

namespace codec = macos::standard_codec;

constexpr int kDefaultViewWidth = 800;
constexpr int kDefaultViewHeight = 600;
constexpr std::int64_t kLargestViewSide = 16384;
constexpr std::int64_t kLongestWaitMs = 3'600'000;
constexpr std::size_t kReadChunk = 65536;
// How long the saves at the end may take: longer than the library's own wait for its last saves.
constexpr int kSavesBeforeEndMs = 15'000;

std::int64_t integerField(const Json& request, const char* key) {
  const Json& value = request.contains(key) ? request[key] : Json();
  if (!value.is_number_integer()) throw ScriptError(std::string(key) + " takes an integer");
  return value.get<std::int64_t>();
}

std::string stringField(const Json& request, const char* key) {
  const Json& value = request.contains(key) ? request[key] : Json();
  if (!value.is_string()) throw ScriptError(std::string(key) + " takes a string");
  return value.get<std::string>();
}

QPointF pointField(const Json& request) {
  const Json& at = request.contains("at") ? request["at"] : Json();
  if (!at.is_array() || at.size() != 2 || !at[0].is_number() || !at[1].is_number()) {
    throw ScriptError("at takes two numbers");
  }
  QPointF point(at[0].get<double>(), at[1].get<double>());
  if (!std::isfinite(point.x()) || !std::isfinite(point.y())) throw ScriptError("at takes two numbers");
  return point;
}

Qt::KeyboardModifiers modifiersField(const Json& request) {
  Qt::KeyboardModifiers modifiers;
  if (!request.contains("modifiers")) return modifiers;
  const Json& names = request["modifiers"];
  if (!names.is_array()) throw ScriptError("modifiers takes a list of names");
  for (const auto& name : names) {
    auto modifier = name.is_string() ? modifierNamed(QString::fromStdString(name.get<std::string>())) : std::nullopt;
    if (!modifier) throw ScriptError("Unknown modifier");
    modifiers |= *modifier;
  }
  return modifiers;
}

}  // namespace

ScriptSession::ScriptSession(const Library& library, const HostFacts& facts)
    : engine_(std::make_unique<Engine>(library, facts,
                                       [this](const std::string& channel, ByteSpan message, std::uint64_t token) {
                                         libraryCalled(channel, message, token);
                                       })) {}

ScriptSession::~ScriptSession() = default;

// Standard input is read on the main thread when it has bytes: no reader thread, so nothing but the library's own
// queues posts to the event loop from elsewhere.
void ScriptSession::start() {
  // The last window closed ends the session as the end of the input does, its notes saved first.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] {
    viewsGoWithEngine_ = true;
    quit();
  });
  inputNotifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
  connect(inputNotifier_.get(), &QSocketNotifier::activated, this, [this] { readInput(); });
}

void ScriptSession::readInput() {
  char buffer[kReadChunk];
  ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (count <= 0) {
    inputNotifier_->setEnabled(false);
    if (!pendingInput_.empty()) lines_.push_back(std::exchange(pendingInput_, {}));
    inputEnded();
    return;
  }
  pendingInput_.append(buffer, static_cast<std::size_t>(count));
  std::size_t start = 0;
  for (std::size_t end; (end = pendingInput_.find('\n', start)) != std::string::npos; start = end + 1) {
    lines_.push_back(pendingInput_.substr(start, end - start));
  }
  pendingInput_.erase(0, start);
  // Nothing more is read until these lines are answered: input that waits stays in the pipe, not in memory.
  if (!lines_.empty()) inputNotifier_->setEnabled(false);
  pump();
}

void ScriptSession::inputEnded() {
  inputEnded_ = true;
  pump();
}

// One pump at a time: a request that runs the event loop (input events do) may meet a pump that a reply scheduled,
// and the lines go on from the outer loop, in order and each answered once, without the stack growing a level for
// each.
void ScriptSession::pump() {
  if (pumping_) return;
  pumping_ = true;
  while (!busy_ && !lines_.empty()) {
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    handle(line);
  }
  pumping_ = false;
  if (quitting_) return finish();
  if (busy_ || !lines_.empty()) return;
  if (inputEnded_) {
    finish();
  } else if (inputNotifier_) {
    inputNotifier_->setEnabled(true);
  }
}

void ScriptSession::quit() {
  if (inputNotifier_) inputNotifier_->setEnabled(false);
  lines_.clear();
  inputEnded_ = true;
  quitting_ = true;
  if (!pumping_) finish();
}

void ScriptSession::resume() {
  busy_ = false;
  // From the event loop, so that an answer given inside a callback of the library never runs the next request there.
  QTimer::singleShot(0, this, [this] { pump(); });
}

// Written whole or not at all as far as the reader can tell: a reader that has gone (EPIPE, SIGPIPE being ignored)
// or any other failed write ends the session as the end of the input does, the notes saved; nothing more is written.
void ScriptSession::answer(const Json& json) {
  if (outputClosed_) return;
  const std::string line = macos::writeJson(json) + '\n';
  for (std::size_t written = 0; written < line.size();) {
    const ssize_t count = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      outputClosed_ = true;
      quit();
      return;
    }
    written += static_cast<std::size_t>(count);
  }
}

void ScriptSession::handle(const std::string& line) {
  using Handler = void (ScriptSession::*)(const Json&);
  static const std::pair<const char*, Handler> kRequests[] = {
      {"create", &ScriptSession::create},
      {"dispose", &ScriptSession::dispose},
      {"call", &ScriptSession::call},
      {"await", &ScriptSession::await},
      {"pointer", &ScriptSession::pointer},
      {"key", &ScriptSession::key},
      {"type", &ScriptSession::type},
      {"wait", &ScriptSession::wait},
      {"screenshot", &ScriptSession::screenshot},
      {"closeWindow", &ScriptSession::closeWindow},
  };
  try {
    std::optional<Json> request = macos::parseJson(line);
    if (!request) throw ScriptError("Not a JSON text");
    if (!request->is_object()) throw ScriptError("Expected a JSON object");
    for (const auto& [name, handler] : kRequests) {
      if (request->contains(name)) return (this->*handler)(*request);
    }
    throw ScriptError("Unknown request");
  } catch (const std::exception& error) {
    busy_ = false;
    answer(Json{{"hostError", error.what()}});
  }
}

QWidget* ScriptSession::viewOf(const Json& request) const {
  auto found = views_.find(integerField(request, "view"));
  if (found == views_.end()) throw ScriptError("Unknown view");
  return found->second;
}

void ScriptSession::create(const Json& request) {
  std::int64_t id = integerField(request, "create");
  if (views_.count(id) != 0) throw ScriptError("The view exists");
  int width = kDefaultViewWidth;
  int height = kDefaultViewHeight;
  if (request.contains("size")) {
    const Json& size = request["size"];
    auto side = [](const Json& value) {
      return value.is_number_integer() && value.get<std::int64_t>() >= 1 &&
             value.get<std::int64_t>() <= kLargestViewSide;
    };
    if (!size.is_array() || size.size() != 2 || !side(size[0]) || !side(size[1])) {
      throw ScriptError("size takes two whole numbers of pixels");
    }
    width = size[0].get<int>();
    height = size[1].get<int>();
  }
  QWidget* view = engine_->createView(kEditorViewType, id);
  views_.emplace(id, view);
  // A window of its own.
  view->setWindowTitle(QStringLiteral("Tolvo PDF %1").arg(id));
  view->resize(width, height);
  view->show();
  view->activateWindow();
  if (QWindow* window = view->windowHandle()) window->requestActivate();
  QCoreApplication::processEvents();
  answer(Json::object());
}

void ScriptSession::dispose(const Json& request) {
  std::int64_t id = integerField(request, "dispose");
  if (views_.erase(id) == 0) throw ScriptError("Unknown view");
  published_.erase(id);
  engine_->disposeView(id);
  answer(Json::object());
}

void ScriptSession::call(const Json& request) {
  std::string channel = stringField(request, "call");
  std::string method = stringField(request, "method");
  FlutterValue arguments =
      request.contains("args") ? argumentsFromJson(request["args"], channel, method) : FlutterValue();
  Bytes message;
  try {
    // Moved: the bytes of a file are held once the message is encoded, in the message alone.
    message = codec::encodeMethodCall({method, std::move(arguments)});
  } catch (const std::exception& error) {
    throw ScriptError(error.what());
  }
  auto decode = [](std::optional<Bytes> reply) {
    try {
      return jsonFromReply(reply ? codec::decodeReply(ByteSpan(*reply)) : codec::decodeReply(std::nullopt));
    } catch (const std::exception& error) {
      return Json{{"hostError", std::string("Malformed reply: ") + error.what()}};
    }
  };
  if (!request.contains("id")) {
    busy_ = true;
    engine_->send(channel, message, [this, decode](std::optional<Bytes> reply) {
      answer(decode(std::move(reply)));
      resume();
    });
    return;
  }
  std::int64_t id = integerField(request, "id");
  if (calls_.count(id) != 0) throw ScriptError("The call id is in use");
  calls_.emplace(id, std::nullopt);
  try {
    sendWithId(channel, message, id, decode);
  } catch (...) {
    calls_.erase(id);
    throw;
  }
  answer(Json::object());
}

void ScriptSession::sendWithId(const std::string& channel, const Bytes& message, std::int64_t id,
                               std::function<Json(std::optional<Bytes>)> decode) {
  engine_->send(channel, message, [this, id, decode](std::optional<Bytes> reply) {
    auto found = calls_.find(id);
    if (found == calls_.end()) return;
    found->second = decode(std::move(reply));
    if (awaiting_ == id) {
      awaiting_.reset();
      answer(*found->second);
      calls_.erase(found);
      resume();
    }
  });
}

void ScriptSession::await(const Json& request) {
  std::int64_t id = integerField(request, "await");
  auto found = calls_.find(id);
  if (found == calls_.end()) throw ScriptError("No call has that id");
  if (found->second) {
    answer(*found->second);
    calls_.erase(found);
    return;
  }
  awaiting_ = id;
  busy_ = true;
}

void ScriptSession::pointer(const Json& request) {
  std::string phase = stringField(request, "pointer");
  PointerPhase which;
  if (phase == "down") {
    which = PointerPhase::down;
  } else if (phase == "move") {
    which = PointerPhase::move;
  } else if (phase == "up") {
    which = PointerPhase::up;
  } else {
    throw ScriptError("pointer takes down, move or up");
  }
  QWidget* view = viewOf(request);
  input_.pointer(view, which, pointField(request), modifiersField(request));
  answer(Json::object());
}

void ScriptSession::key(const Json& request) {
  std::string sequence = stringField(request, "key");
  if (!input_.key(viewOf(request), QString::fromStdString(sequence))) throw ScriptError("Unknown key");
  answer(Json::object());
}

void ScriptSession::type(const Json& request) {
  std::string text = stringField(request, "type");
  input_.type(viewOf(request), QString::fromStdString(text));
  answer(Json::object());
}

void ScriptSession::wait(const Json& request) {
  const Json& span = request["wait"];
  if (!span.is_number() || !(span.get<double>() >= 0 && span.get<double>() <= kLongestWaitMs)) {
    throw ScriptError("wait takes milliseconds");
  }
  busy_ = true;
  QTimer::singleShot(static_cast<int>(span.get<double>()), Qt::PreciseTimer, this, [this] {
    Json heard = std::exchange(heard_, Json::array());
    answer(Json{{"calls", std::move(heard)}});
    resume();
  });
}

void ScriptSession::screenshot(const Json& request) {
  std::string path = stringField(request, "screenshot");
  QWidget* view = viewOf(request);
  if (!view->grab().save(QString::fromStdString(path), "PNG")) throw ScriptError("Cannot write " + path);
  answer(Json::object());
}

void ScriptSession::closeWindow(const Json& request) {
  auto found = views_.find(integerField(request, "closeWindow"));
  if (found == views_.end()) throw ScriptError("Unknown view");
  answer(Json::object());
  found->second->window()->close();
}

void ScriptSession::libraryCalled(const std::string& channel, ByteSpan message, std::uint64_t token) {
  std::optional<Bytes> reply;
  try {
    macos::FlutterMethodCall call = codec::decodeMethodCall(message);
    Json arguments = jsonFromValue(call.arguments);
    constexpr std::string_view kEditorChannel = "tolvo_pdf/editor/";
    if (call.method == "state" && arguments.is_object() && channel.starts_with(kEditorChannel)) {
      try {
        published_[std::stoll(channel.substr(kEditorChannel.size()))] = arguments;
      } catch (const std::exception&) {
      }
    }
    heard_.push_back(Json{{"channel", channel}, {"method", call.method}, {"args", std::move(arguments)}});
    // As the host application's handler that returns nothing.
    reply = codec::encodeSuccess(FlutterValue());
  } catch (const std::exception&) {
    heard_.push_back(Json{{"channel", channel}, {"message", {{"$hex", toHex(message)}}}});
  }
  // Answered from the event loop: never inside the library's own send.
  QTimer::singleShot(0, this, [this, token, reply = std::move(reply)] {
    if (!engine_) return;
    try {
      engine_->reply(token, reply);
    } catch (const std::exception& error) {
      std::cerr << "tolvo_host: " << error.what() << '\n';
    }
  });
}

// Every view with unsaved changes saves before the engine goes, so that a save that fails is told on standard error
// and in the exit status: the library's teardown saves once more, but tells nobody. Saves that do not answer in
// time count as failed, and the session ends all the same.
void ScriptSession::finish() {
  if (!engine_ || ending_) return;
  ending_ = true;
  if (inputNotifier_) inputNotifier_->setEnabled(false);
  for (const auto& [id, view] : views_) saveIfUnsaved(id);
  if (savesBeforeEnd_ == 0) {
    endSoon();
    return;
  }
  QTimer::singleShot(kSavesBeforeEndMs, this, [this] {
    if (!engine_ || savesBeforeEnd_ == 0) return;
    unsaved_ = true;
    std::cerr << "tolvo_host: the last saves did not answer in time; changes since the last save may be lost\n";
    end();
  });
}

// A view whose last published state says it holds nothing unsaved is left to the engine's end; the others save. The
// state is read once a call sent now comes back: the states published before it have reached the host by then.
void ScriptSession::saveIfUnsaved(std::int64_t id) {
  ++savesBeforeEnd_;
  auto heard = [this, id](std::optional<Bytes>) {
    --savesBeforeEnd_;
    auto found = published_.find(id);
    const bool saved = found != published_.end() && (found->second.value("isOpen", false) == false ||
                                                     found->second.value("readOnlyPreview", false) ||
                                                     found->second.value("saveState", std::string()) == "saved");
    if (!saved) {
      saveBeforeEnd(id, 0);
    } else if (savesBeforeEnd_ == 0) {
      endSoon();
    }
  };
  try {
    engine_->send("tolvo_pdf/editor/" + std::to_string(id), codec::encodeMethodCall({"bookmarks", FlutterValue()}),
                  std::move(heard));
  } catch (const std::exception&) {
    --savesBeforeEnd_;
    saveBeforeEnd(id, 0);
  }
}

void ScriptSession::saveBeforeEnd(std::int64_t id, int attempt) {
  if (!engine_) return;
  ++savesBeforeEnd_;
  const std::string channel = "tolvo_pdf/editor/" + std::to_string(id);
  auto saved = [this, id, attempt](std::optional<Bytes> reply) {
    --savesBeforeEnd_;
    std::optional<std::string> failure;
    try {
      Json answer = jsonFromReply(reply ? codec::decodeReply(ByteSpan(*reply)) : codec::decodeReply(std::nullopt));
      if (answer.contains("error")) failure = answer["error"].value("message", std::string("The save failed"));
    } catch (const std::exception& error) {
      failure = error.what();
    }
    switch (failure ? classifySaveRefusal(*failure) : SaveRefusal::nothingToSave) {
      case SaveRefusal::nothingToSave: break;
      case SaveRefusal::busy:
        if (attempt < kBusySaveAttempts) {
          ++savesBeforeEnd_;
          QTimer::singleShot(kBusySaveRetryMs, this, [this, id, attempt] {
            --savesBeforeEnd_;
            saveBeforeEnd(id, attempt + 1);
          });
          return;
        }
        [[fallthrough]];
      case SaveRefusal::failed:
        unsaved_ = true;
        std::cerr << "tolvo_host: the changes made in view " << id
                  << " since its last save were not saved, and are lost as the host ends: " << *failure << '\n';
        break;
    }
    if (savesBeforeEnd_ == 0) endSoon();
  };
  try {
    engine_->send(channel, codec::encodeMethodCall({"save", FlutterValue()}), std::move(saved));
  } catch (const std::exception& error) {
    --savesBeforeEnd_;
    unsaved_ = true;
    std::cerr << "tolvo_host: view " << id << " could not be saved before the host ends: " << error.what() << '\n';
    if (savesBeforeEnd_ == 0) endSoon();
  }
}

// From the event loop: the last save's answer comes inside a callback of the engine, which must not end there.
void ScriptSession::endSoon() {
  QTimer::singleShot(0, this, [this] { end(); });
}

void ScriptSession::end() {
  if (!engine_) return;
  // A window closed as its close button closes it takes the view with it into the engine's end.
  if (!viewsGoWithEngine_) {
    for (const auto& [id, view] : views_) {
      try {
        engine_->disposeView(id);
      } catch (const std::exception& error) {
        std::cerr << "tolvo_host: " << error.what() << '\n';
      }
    }
    views_.clear();
  }
  engine_.reset();
  views_.clear();
  QCoreApplication::exit(unsaved_ ? kUnsavedExitStatus : 0);
}

}  // namespace tolvo_pdf::host
