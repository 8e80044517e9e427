#pragma once

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Bytes.h"
#include "platform/plugin/ocr/TextRecognitionEngine.h"
#include "tests/support/PngChunks.h"

namespace tolvo_pdf::macos::testing {

using tolvo_pdf::testing_support::withChunkAfterHeader;
using tolvo_pdf::testing_support::withHeaderSize;

inline Bytes encodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(bytes.begin(), bytes.end());
}

/// A blank white raster, as PNG.
inline Bytes blankPng(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  return encodePng(image);
}

struct TextLine {
  QString text;
  QRect box;  // where it was drawn, in pixels
};

/// Black lines of printed text, 48 px Liberation Serif, one under the other. On a transparent raster when
/// `transparent`, so that only compositing on white makes them readable. Needs a QGuiApplication.
inline QImage renderLines(const QStringList& texts, QSize size, bool transparent, std::vector<TextLine>* drawn) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(transparent ? Qt::transparent : Qt::white);
  QPainter painter(&image);
  QFont font("Liberation Serif");
  font.setPixelSize(48);
  painter.setFont(font);
  painter.setPen(Qt::black);
  int y = 60;
  for (const QString& text : texts) {
    QRect box = painter.fontMetrics().boundingRect(text).translated(40, y);
    painter.drawText(40, y, text);
    if (drawn != nullptr) drawn->push_back({text, box});
    y += 90;
  }
  return image;
}

/// An engine that answers what the test gives it, and can hold a recognition until the test lets it go or it is
/// cancelled.
class FakeEngine final : public TextRecognitionEngine {
 public:
  struct Script {
    std::vector<std::string> languages{"en-US", "fr-FR"};
    bool listFails = false;
    std::vector<TextObservation> observations;
    bool performFails = false;
    bool hold = false;
  };

  explicit FakeEngine(Script script) : state_(std::make_shared<State>()) { state_->script = std::move(script); }

  std::vector<std::string> supportedLanguages() const override {
    if (state_->script.listFails) throw Error("Local OCR languages unavailable");
    return state_->script.languages;
  }
  unsigned revision() const override { return 7; }
  std::shared_ptr<TextRecognitionRequest> makeRequest(const std::vector<std::string>& languages) const override {
    std::lock_guard lock(state_->mutex);
    state_->requested.push_back(languages);
    return std::make_shared<Request>(state_);
  }

  /// Blocks until a recognition is held inside `perform`.
  void awaitHeld() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->held; });
  }
  bool held() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
  }
  /// Lets a held recognition finish with the scripted outcome.
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }
  std::vector<std::vector<std::string>> requested() const {
    std::lock_guard lock(state_->mutex);
    return state_->requested;
  }
  int performed() const {
    std::lock_guard lock(state_->mutex);
    return state_->performed;
  }

 private:
  struct State {
    Script script;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> requested;
    int performed = 0;
    bool held = false;
    bool released = false;
  };

  class Request final : public TextRecognitionRequest {
   public:
    explicit Request(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::optional<std::vector<TextObservation>> perform(const QImage& image) override {
      if (image.format() != QImage::Format_RGB888) return std::nullopt;
      std::unique_lock lock(state_->mutex);
      ++state_->performed;
      if (state_->script.hold) {
        state_->held = true;
        state_->changed.notify_all();
        state_->changed.wait(lock, [&] { return state_->released || cancelled_; });
      }
      if (cancelled_ || state_->script.performFails) return std::nullopt;
      return state_->script.observations;
    }
    void cancel() override {
      std::lock_guard lock(state_->mutex);
      cancelled_ = true;
      state_->changed.notify_all();
    }

   private:
    std::shared_ptr<State> state_;
    bool cancelled_ = false;  // guarded by the state's mutex
  };

  std::shared_ptr<State> state_;
};

}  // namespace tolvo_pdf::macos::testing
