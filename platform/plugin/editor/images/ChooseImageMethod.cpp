// Choosing an image file in a sheet over the editor's window; its bytes go to Dart, which hands them back to
// "insertImage". Until then the hand-off stays pending and no second choice starts.

#include <QFileDialog>
#include <QImageReader>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/base/Error.h"
#include "platform/canvas/render/ImageImport.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/images/ImageLimits.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/save/EditorMoment.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {

namespace {

/// The shown window the sheet opens on: the host's view's, else the editor's own. None for an editor that is in
/// no shown window (a headless one): a sheet there could never be answered.
QWidget* sheetWindow(TPDesktopEditor& editor) {
  for (QWidget* widget : {editor.flutterView(), static_cast<QWidget*>(&editor)}) {
    if (widget != nullptr && widget->window()->isVisible()) return widget->window();
  }
  return nullptr;
}

/// Every raster format the image import reads, as one name filter.
QString imageFilter() {
  QStringList patterns;
  for (const QByteArray& format : QImageReader::supportedImageFormats()) {
    if (format == "svg" || format == "svgz" || format == "pdf") continue;  // never a vector format
    patterns << QStringLiteral("*.") + QString::fromLatin1(format);
  }
  return QStringLiteral("Images (") + patterns.join(u' ') + u')';
}

/// The choice still belongs to the document it was started for.
bool stillCurrent(const TPDesktopEditor& editor, std::uint64_t generation) {
  const EditorDocument& document = editor.document();
  return document.generation == generation && !document.suspended && !document.closing;
}

/// Reads the chosen file on the worker; the outcome reaches the main thread, which answers `result` once.
void readChosenFile(TPDesktopEditor& editor, const QUrl& url, std::uint64_t generation, FlutterResult result) {
  struct Outcome {
    std::optional<Bytes> bytes;
    std::string error = "Cannot open image file";
  };
  auto outcome = std::make_shared<Outcome>();
  auto reply = std::make_shared<FlutterResult>(std::move(result));
  editor.onWorker(
      [url, outcome] {
        try {
          outcome->bytes = readMediaFile(url, kMaxImageInputBytes);
        } catch (const std::exception& error) {
          outcome->error = error.what();
        }
      },
      [outcome, reply, generation](TPDesktopEditor& later) {
        if (!outcome->bytes) {
          later.jobs().imageHandoffPending = false;
          (*reply)(TPError(outcome->error));
        } else if (!stillCurrent(later, generation)) {
          later.jobs().imageHandoffPending = false;
          (*reply)(FlutterValue::null());
        } else {
          // The bytes are with Dart now; the hand-off ends with the "insertImage" that brings them back.
          (*reply)(FlutterValue::bytes(std::move(*outcome->bytes)));
        }
      },
      [reply] { (*reply)(TPError(kEditorDisposed)); });
}

}  // namespace

void chooseImageMethod(TPDesktopEditor& editor, EditorCall& call) {
  EditorJobs& jobs = editor.jobs();
  require(!jobs.imageHandoffPending && jobs.mediaJobs == 0, "Image import already pending");
  QWidget* window = sheetWindow(editor);
  if (window == nullptr) {
    call.result(FlutterValue::null());
    return;
  }
  jobs.imageHandoffPending = true;
  const std::uint64_t generation = editor.document().generation;

  auto* dialog = new QFileDialog(window, QStringLiteral("Choose Image"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilter(imageFilter());
  // The editor holds the reply while the sheet is open, and answers it "Editor disposed" should it go first; the
  // sheet goes with it.
  jobs.imageChoice = std::move(call.result);
  QObject::connect(&editor, &QObject::destroyed, dialog, &QObject::deleteLater);
  std::weak_ptr<TPDesktopEditor> weak = editor.weak();
  // `finished` comes once, for a confirmation or any way of closing the sheet.
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, weak, generation](int code) {
    auto chooser = weak.lock();
    if (chooser == nullptr) return;
    FlutterResult reply = std::exchange(chooser->jobs().imageChoice, FlutterResult());
    if (!reply) return;
    const QList<QUrl> urls = dialog->selectedUrls();
    if (code != QDialog::Accepted || urls.size() != 1 || !stillCurrent(*chooser, generation)) {
      chooser->jobs().imageHandoffPending = false;
      reply(FlutterValue::null());
      return;
    }
    readChosenFile(*chooser, urls.front(), generation, std::move(reply));
  });
  dialog->open();
}

}  // namespace tolvo_pdf::macos
