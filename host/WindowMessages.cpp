#include "host/WindowMessages.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>

#include "host/DocumentFile.h"

namespace tolvo_pdf::host {

namespace {

// Keychain statuses that a person can act on.
constexpr int kNoKeyring = -25291;
constexpr int kKeyringLocked = -25308;
constexpr int kKeyMissing = -25300;

QString text(const Json& state, const char* key) {
  return state.contains(key) && state[key].is_string() ? QString::fromStdString(state[key].get<std::string>())
                                                       : QString();
}

}  // namespace

// The PDF's bytes, or why they could not be read, as a sentence.
std::optional<Bytes> readDocument(const std::string& path, QString& why) {
  try {
    return readDocumentFile(path);
  } catch (const DocumentFileError& error) {
    if (error.error() == ENOENT) {
      why = QStringLiteral("The file does not exist.");
    } else if (error.error() == EACCES) {
      why = QStringLiteral("You may not read it.");
    } else {
      why = QString::fromStdString(error.reason());
      if (!why.isEmpty()) why[0] = why[0].toUpper();
      why += QLatin1Char('.');
    }
    return std::nullopt;
  }
}

// Why the editor could not read `pdf` as a document, in words for the person at the window; empty when its message
// is not about the file's contents.
QString describeUnreadable(const QString& message, const Bytes& pdf) {
  if (message != QStringLiteral("Cannot open PDF snapshot") && message != QStringLiteral("Invalid annotation source")) {
    if (message == QStringLiteral("PDF password required or incorrect")) {
      return QStringLiteral("It is protected by a password, and this window opens only documents without one.");
    }
    return {};
  }
  if (pdf.empty()) return QStringLiteral("The file is empty.");
  // A PDF says so in its first kilobyte.
  const std::string head(reinterpret_cast<const char*>(pdf.data()), std::min<std::size_t>(pdf.size(), 1024));
  if (head.find("%PDF-") == std::string::npos) return QStringLiteral("It is not a PDF file.");
  return QStringLiteral("The PDF is damaged or incomplete.");
}

// What went wrong with a call, in words for the person at the window: the editor's own sentence, without the
// status codes that some of its messages carry for programs. Short enough for the status bar; where more is worth
// saying, `detail` receives it.
QString describeFailure(const std::string& method, const Json& answer, QString* detail) {
  if (!answer.contains("error")) return QStringLiteral("This editor cannot %1.").arg(QString::fromStdString(method));
  const Json& error = answer["error"];
  QString message = error.contains("message") && error["message"].is_string()
                        ? QString::fromStdString(error["message"].get<std::string>())
                        : QStringLiteral("The editor refused %1").arg(QString::fromStdString(method));
  QString reason = error.contains("details") ? text(error["details"], "reason") : QString();
  if (reason == QStringLiteral("local_key")) {
    QRegularExpressionMatch status = QRegularExpression(QStringLiteral("osstatus:(-?\\d+)")).match(message);
    int code = status.hasMatch() ? status.captured(1).toInt() : 0;
    if (code == kNoKeyring) {
      if (detail != nullptr) {
        *detail = QStringLiteral(
            "No keyring answered, and notes are sealed with a key kept there. Start a keyring (a Secret Service "
            "such as gnome-keyring) and open the document again.");
      }
      return QStringLiteral(
          "Notes cannot be kept until a keyring answers: start gnome-keyring, then open the "
          "document again.");
    }
    if (code == kKeyringLocked) return QStringLiteral("The keyring is locked. Unlock it and open the document again.");
    if (code == kKeyMissing) {
      return QStringLiteral("The keyring does not hold the key that seals its notes, so they cannot be opened.");
    }
    return QStringLiteral("The key that seals your notes could not be read from the keyring.");
  }
  if (reason == QStringLiteral("local_storage") && (method == "prepareAnnotationObjects" || method == "open")) {
    return QStringLiteral(
        "Its notes could not be opened: it may be open in another window, or their folder cannot "
        "be written.");
  }
  if (message == QStringLiteral("Document already open in another editor")) {
    return QStringLiteral("It is already open in another window.");
  }
  message.remove(QRegularExpression(QStringLiteral(";\\s*\\w+=\\S+")));
  if (!message.endsWith(QLatin1Char('.'))) message += QLatin1Char('.');
  return message;
}

}  // namespace tolvo_pdf::host
