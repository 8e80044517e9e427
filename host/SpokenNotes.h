#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "host/ChannelCall.h"

class QAction;

namespace tolvo_pdf::host {

/// Spoken notes of the open document, through the library's audio channels: Record records one from the
/// microphone into an encrypted spool and, once stopped, publishes it in the document's audio manifest; Play plays
/// the one published last. Each step tells the person in a sentence what it did, or why it could not. Main thread
/// only.
class SpokenNotes final : public QObject {
 public:
  struct Channels {
    ChannelCall capture;   // tolvo_pdf/audio
    ChannelCall store;     // tolvo_pdf/audio-store
    ChannelCall playback;  // tolvo_pdf/audio-playback
  };
  /// What the window shows: a notice, or an error with its detail.
  using Tell = std::function<void(const QString& sentence, bool error)>;

  SpokenNotes(QObject* parent, Channels channels, Tell tell);
  ~SpokenNotes() override;

  /// The Insert menu's entries; their text says what a click does now.
  QAction* recordAction() const { return record_; }
  QAction* playAction() const { return play_; }

  /// The notes belong to `document` of `member`; an empty document (none open, or a read-only preview) ends what
  /// runs and turns the entries off.
  void follow(const std::string& member, const std::string& document, bool editable);

 private:
  enum class Phase : std::uint8_t { idle, starting, recording, stopping, publishing, loading, playing };

  void record();
  void started(const Json& status);
  void stop();
  void stopped(const Json& receipt);
  void publish(const Json& manifest, const Json& receipt);
  void playLast();
  void play(const Json& clip);
  void poll();
  void endPlayback(const QString& sentence);
  void release(const std::string& capture);
  void fail(const QString& sentence);
  void show();
  FlutterValue identity(const std::string& requestId) const;

  Channels channels_;
  Tell tell_;
  QAction* record_;
  QAction* play_;
  QTimer poll_;
  Phase phase_ = Phase::idle;
  std::string scope_;
  bool editable_ = false;
  // The capture or playback in progress, and how long the note played is.
  std::string request_;
  std::int64_t durationUs_ = 0;
};

}  // namespace tolvo_pdf::host
