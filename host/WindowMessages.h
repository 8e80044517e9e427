#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "core/base/Bytes.h"
#include "platform/system/Json.h"

namespace tolvo_pdf::host {

using macos::Json;

// What the window tells a person when a file or a call fails: plain sentences made from the library's answers, whose
// own texts stay as they are on the channels.

/// The PDF's bytes, or why they could not be read, as a sentence in `why`.
std::optional<Bytes> readDocument(const std::string& path, QString& why);

/// Why the editor could not read `pdf` as a document; empty when its message is not about the file's contents.
QString describeUnreadable(const QString& message, const Bytes& pdf);

/// What went wrong with a call of `method`, short enough for the status bar: the editor's own sentence without the
/// status codes that some of its messages carry for programs. Where more is worth saying, `detail` receives it.
QString describeFailure(const std::string& method, const Json& answer, QString* detail = nullptr);

/// A length of sound as a clock shows it: "0:04", "12:30", "1:02:03".
QString describeDuration(std::int64_t microseconds);

/// Why a spoken note could not be recorded, kept or played, from the answer of the audio channel's `step`
/// ("permission", "start", "stop", "load", "commit", "play"); an answer without an error is a refusal without one.
QString describeSpokenNoteFailure(const std::string& step, const Json& answer);

/// The sentence for a page whose text could not be recognised, from the answer of `step` ("capabilities" when the
/// recogniser has no language, "ocrRaster", "recognize").
QString describeRecognitionFailure(const std::string& step, const Json& answer);

}  // namespace tolvo_pdf::host
