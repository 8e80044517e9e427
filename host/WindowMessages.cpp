/*
 * Turns failed calls and unreadable files into sentences for the person at the window, and
 * durations into clock text. The functions keep no state between calls; they choose by the step or
 * method, then by the error's code, reason or exact message, and end in a general sentence when
 * nothing more specific fits. Messages are compared as whole strings in most places, so a reworded
 * message from the editor falls through to the general sentence.
 */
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
// These values are compared with the number that `describeFailure` reads out of the error's
// message.
constexpr int kKeyringLocked = -25308;
constexpr int kKeyMissing = -25300;

// A missing key or a value that is no string gives an empty QString, which equals none of the
// codes and reasons compared below.
QString text(const Json& state, const char* key) {
  return state.contains(key) && state[key].is_string() ? QString::fromStdString(state[key].get<std::string>())
                                                       : QString();
}

}  // namespace

// The PDF's bytes, or why they could not be read, as a sentence.
std::optional<Bytes> readDocument(const std::string& path, QString& why) {
  // `why` is written only on failure. Errors other than `DocumentFileError` pass through to the
  // caller.
  try {
    return readDocumentFile(path);
  } catch (const DocumentFileError& error) {
    if (error.error() == ENOENT) {
      why = QStringLiteral("The file does not exist.");
    } else if (error.error() == EACCES) {
      why = QStringLiteral("You may not read it.");
    } else {
      why = QString::fromStdString(error.reason());
      // The reason is a phrase and is made a sentence: "read failed" becomes "Read failed." The
      // first character may be touched only when there is one.
      if (!why.isEmpty()) why[0] = why[0].toUpper();
      why += QLatin1Char('.');
    }
    return std::nullopt;
  }
}

// Why the editor could not read `pdf` as a document, in words for the person at the window; empty when its message
// is not about the file's contents.
QString describeUnreadable(const QString& message, const Bytes& pdf) {
  // Just these two messages lead to a look at the bytes. The password message has its own
  // sentence, and any other message gives the empty result that tells the caller to describe the
  // failure differently.
  if (message != QStringLiteral("Cannot open PDF snapshot") && message != QStringLiteral("Invalid annotation source")) {
    if (message == QStringLiteral("PDF password required or incorrect")) {
      return QStringLiteral("It is protected by a password, and this window opens only documents without one.");
    }
    return {};
  }
  // Asked before the header, as an empty file would otherwise be called not a PDF.
  if (pdf.empty()) return QStringLiteral("The file is empty.");
  // A PDF says so in its first kilobyte.
  const std::string head(reinterpret_cast<const char*>(pdf.data()), std::min<std::size_t>(pdf.size(), 1024));
  // The whole marker must lie within the bytes copied, so in a longer file it is found when it
  // starts at offset 1019 or earlier (1019 + 5 = 1024). A shorter file is searched to its end.
  if (head.find("%PDF-") == std::string::npos) return QStringLiteral("It is not a PDF file.");
  return QStringLiteral("The PDF is damaged or incomplete.");
}

// What went wrong with a call, in words for the person at the window: the editor's own sentence, without the
// status codes that some of its messages carry for programs. Short enough for the status bar; where more is worth
// saying, `detail` receives it.
QString describeFailure(const std::string& method, const Json& answer, QString* detail) {
  // An answer without an error, such as {"notImplemented": true}, means that the editor does not
  // know the method: for "save" the sentence is "This editor cannot save."
  if (!answer.contains("error")) return QStringLiteral("This editor cannot %1.").arg(QString::fromStdString(method));
  const Json& error = answer["error"];
  QString message = error.contains("message") && error["message"].is_string()
                        ? QString::fromStdString(error["message"].get<std::string>())
                        : QStringLiteral("The editor refused %1").arg(QString::fromStdString(method));
  QString reason = error.contains("details") ? text(error["details"], "reason") : QString();
  // The reason decides before the message does, since the status inside the message is of use only
  // for key failures.
  if (reason == QStringLiteral("local_key")) {
    QRegularExpressionMatch status = QRegularExpression(QStringLiteral("osstatus:(-?\\d+)")).match(message);
    // A message containing "osstatus:-25308" gives -25308, the locked keyring. Without a number
    // the code is 0, which matches none of the constants and leads to the general keyring
    // sentence.
    int code = status.hasMatch() ? status.captured(1).toInt() : 0;
    if (code == kNoKeyring) {
      // `detail` may be null, and this is the one case that fills it; otherwise it keeps what the
      // caller put there.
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
  // Only for the two methods that open the notes. With another method, such as "save", the same
  // reason falls through to the editor's own message.
  if (reason == QStringLiteral("local_storage") && (method == "prepareAnnotationObjects" || method == "open")) {
    return QStringLiteral(
        "Its notes could not be opened: it may be open in another window, or their folder cannot "
        "be written.");
  }
  if (message == QStringLiteral("Document already open in another editor")) {
    return QStringLiteral("It is already open in another window.");
  }
  // Drops a trailing status and then closes the sentence: "Write failed; errno=28" becomes "Write
  // failed."
  message.remove(QRegularExpression(QStringLiteral(";\\s*\\w+=\\S+")));
  if (!message.endsWith(QLatin1Char('.'))) message += QLatin1Char('.');
  return message;
}

// Whole seconds as m:ss, or h:mm:ss from one hour on. Fractions are cut off, so 65,900,000 µs
// gives "1:05", and a negative duration counts as 0 and gives "0:00".
QString describeDuration(std::int64_t microseconds) {
  const std::int64_t seconds = std::max<std::int64_t>(microseconds, 0) / 1'000'000;
  const std::int64_t hours = seconds / 3600;
  const QString minutesAndSeconds =
      QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (hours == 0) return minutesAndSeconds;
  // After an hour the minutes need two digits as well: 3725 seconds gives "2:05" first, padded to
  // "02:05", and so "1:02:05".
  return QStringLiteral("%1:%2").arg(hours).arg(minutesAndSeconds.rightJustified(5, QLatin1Char('0')));
}

// `step` is the name that `SpokenNotes` gives the failed step, not always the channel method: a
// manifest that cannot be loaded while a note is published comes as "commit". A step not named
// here gets the playback sentences at the end.
QString describeSpokenNoteFailure(const std::string& step, const Json& answer) {
  // Stays empty for an answer without an error, including the null one passed when a call
  // succeeded but its result was not acceptable.
  const QString code = answer.contains("error") ? text(answer["error"], "code") : QString();
  if (step == "permission") {
    return QStringLiteral("Recording needs the microphone, and this system does not let the window use it.");
  }
  if (step == "start") {
    if (code == QStringLiteral("audio_busy")) return QStringLiteral("Another spoken note is still being recorded.");
    return QStringLiteral(
        "No microphone could be opened, so nothing was recorded. Connect one, or start the sound server, and try "
        "again.");
  }
  if (step == "stop") {
    if (code == QStringLiteral("audio_unavailable")) {
      return QStringLiteral("Nothing was recorded: no sound came from the microphone.");
    }
    return QStringLiteral("The recording had already ended, and nothing of it was kept.");
  }
  if (step == "commit") {
    return QStringLiteral(
        "The spoken note was recorded but could not be kept with the document. Spoken notes kept before are "
        "unchanged.");
  }
  if (step == "load") return QStringLiteral("The spoken notes of this document cannot be read just now.");
  if (code == QStringLiteral("playback_unavailable")) {
    return QStringLiteral("The spoken note could not be played: no sound output is available.");
  }
  return QStringLiteral("The spoken note could not be played.");
}

// The step "ocrRaster" is told apart by the error's message and the remaining steps by its code.
// Missing language data is looked for first, because it gets the same sentence at whichever step
// it shows.
QString describeRecognitionFailure(const std::string& step, const Json& answer) {
  static const QString noLanguage = QStringLiteral(
      "No language data for text recognition is installed (Tesseract's traineddata files), so the page cannot be "
      "read.");
  if (step == "capabilities") return noLanguage;
  // Without an error this is a null value, from which `text` reads empty strings, so the general
  // sentence of the step is the result.
  const Json& error = answer.contains("error") ? answer["error"] : Json();
  const QString code = text(error, "code");
  const QString message = text(error, "message");
  // A search for the word in any case, unlike the exact comparisons below: any message that
  // mentions a language is taken to mean missing data.
  if (message.contains(QStringLiteral("language"), Qt::CaseInsensitive)) return noLanguage;
  if (step == "ocrRaster") {
    if (message == QStringLiteral("OCR is disabled by host text policy")) {
      return QStringLiteral("Text recognition is turned off for this document.");
    }
    if (message == QStringLiteral("OCR raster is busy")) return QStringLiteral("The page is still being read.");
    if (message == QStringLiteral("OCR page changed")) {
      return QStringLiteral("The page changed before it could be read. Try again.");
    }
    return QStringLiteral("The page could not be prepared for text recognition.");
  }
  if (code == QStringLiteral("ocr_busy")) return QStringLiteral("Another page is still being read.");
  if (code == QStringLiteral("ocr_cancelled")) return QStringLiteral("Reading the page was cancelled.");
  return QStringLiteral("The text of the page could not be recognised.");
}

}  // namespace tolvo_pdf::host
