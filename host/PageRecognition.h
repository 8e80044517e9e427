#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "host/ChannelCall.h"

class QAction;
class QDialog;
class QWidget;

namespace tolvo_pdf::host {

/// Recognises the printed text of the page in view: the editor makes the page's raster (`ocrRaster`), the OCR
/// channel reads it, and the text shows in a window of its own, where it can be selected and copied. The person is
/// told in a sentence what was found, or why nothing could be (no language data, the page changed). Main thread
/// only.
class PageRecognition final : public QObject {
 public:
  using Tell = std::function<void(const QString& sentence, bool error)>;

  PageRecognition(QWidget* window, ChannelCall editor, ChannelCall ocr, Tell tell);

  /// The Insert menu's entry.
  QAction* action() const { return action_; }
  /// Follows a state the editor published: the page and revision to read, and whether there is one.
  void follow(const Json& state);

 private:
  void recognise();
  void read(const Json& raster, const Json& languages, std::int64_t page);
  void showText(const QString& text, std::int64_t page);
  void fail(const QString& sentence);

  QWidget* window_;
  ChannelCall editor_;
  ChannelCall ocr_;
  Tell tell_;
  QAction* action_;
  Json state_;
  bool busy_ = false;
  QPointer<QDialog> shown_;
};

}  // namespace tolvo_pdf::host
