// How the window lets a document go: it saves first, and asks before a failed save costs the notes.
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <iostream>

#include "host/HostWindow.h"
#include "host/SaveRefusal.h"
#include "host/WindowMessages.h"

namespace tolvo_pdf::host {

namespace {

bool flag(const Json& state, const char* key) {
  return state.contains(key) && state[key].is_boolean() && state[key].get<bool>();
}

}  // namespace

// Before the document is closed it is saved, on its own: an editor whose notes can be stored nowhere lets the close
// after a refused one end the document without them (as a host that has told its user asks), so the window never
// closes after a failed save unless the user lets the notes go. `refused` gets the reason; the document stays open.
void HostWindow::saveBeforeClosing(std::function<void()> saved, std::function<void(const QString&)> refused,
                                   int attempt) {
  if (!flag(state_, "isOpen") || flag(state_, "readOnlyPreview") || flag(state_, "accessSuspended")) {
    saved();
    return;
  }
  call(
      "save", FlutterValue(), [saved](const Json&) { saved(); },
      [this, saved, refused, attempt](const Json& answer) {
        const std::string message =
            answer.contains("error") ? answer["error"].value("message", std::string()) : std::string();
        switch (classifySaveRefusal(message)) {
          case SaveRefusal::nothingToSave: saved(); return;
          case SaveRefusal::busy:
            if (attempt < kBusySaveAttempts) {
              QTimer::singleShot(kBusySaveRetryMs, this,
                                 [this, saved, refused, attempt] { saveBeforeClosing(saved, refused, attempt + 1); });
              return;
            }
            break;
          case SaveRefusal::failed: break;
        }
        refused(describeFailure("save", answer));
      });
}

void HostWindow::quitWithoutAsking() {
  saveBeforeClosing([] { QCoreApplication::exit(0); },
                    [](const QString& why) {
                      std::cerr << "tolvo_host: the notes made since the last save were not saved, and are lost as "
                                   "the host ends: "
                                << why.toStdString() << '\n';
                      QCoreApplication::exit(kUnsavedExitStatus);
                    });
}

void HostWindow::closeThenQuit() {
  call(
      "close", FlutterValue(), [this](const Json&) { quitNow(); },
      [this](const Json& answer) { closeRefused(describeFailure("close", answer)); });
}

void HostWindow::quitNow() {
  if (closed_) return;
  closed_ = true;
  dropOpening();
  takeCentralWidget();
  engine_->disposeView(view_);
  QTimer::singleShot(0, this, [this] { close(); });
}

// The notes could not be saved: the document stays open and editable unless the user lets it go.
void HostWindow::closeRefused(const QString& why) {
  closing_ = false;
  showSaveError(why);
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Unsaved notes"),
                              QStringLiteral("The notes made since the last save could not be saved, and quitting "
                                             "now loses them."),
                              QMessageBox::NoButton, this);
  box->setInformativeText(
      QStringLiteral("%1\n\nStay open to save them once the disk has room or the folder can be written again.")
          .arg(why));
  QPushButton* stay = box->addButton(QStringLiteral("Stay Open"), QMessageBox::RejectRole);
  QPushButton* quit = box->addButton(QStringLiteral("Quit Anyway"), QMessageBox::DestructiveRole);
  box->setDefaultButton(stay);
  box->setEscapeButton(stay);
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::buttonClicked, this, [this, quit](QAbstractButton* clicked) {
    if (clicked != quit || closed_) return;
    std::cerr << "tolvo_host: quit without the notes made since the last save\n";
    quitNow();
  });
  box->open();
}

}  // namespace tolvo_pdf::host
