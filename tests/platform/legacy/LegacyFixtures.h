#pragma once

#include <QGuiApplication>
#include <QImage>

#include <filesystem>
#include <string>

#include "core/base/Bytes.h"
#include "platform/system/channel/FlutterValue.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos::testing {

/// The application object of the test program, offscreen, made on first use: text layout needs one.
QGuiApplication& application();

/// A worker queue that lives as long as the test program, as an editor's lives as long as the editor. Its thread,
/// which Qt adopts once it lays out text, never ends while the program exits: a thread that Qt adopted must not end
/// while Qt's own globals are being destroyed.
SerialQueue& workerQueue();

/// A legacy record of `kind` (absent: no "kind") on page `page` with `points`, valid in every other field.
FlutterValue legacyRecord(const char* kind, FlutterValue points, int page = 0, int id = 1);
/// The same record with one key replaced or added (an absent value removes the key).
FlutterValue with(const FlutterValue& map, const char* key, FlutterValue value);

/// A list of points [[x, y], ...].
FlutterValue pointList(std::initializer_list<std::pair<double, double>> points);
/// A text payload of `text` in Helvetica 12, black, natural alignment.
FlutterValue textPayload(const char* text);

/// Encoded image bytes of `image` in `format` ("PNG", "GIF", ...).
Bytes encodedImage(const QImage& image, const char* format);
FlutterValue bytesValue(Bytes bytes);

/// Writes `image` under the build folder's screenshot directory, for looking at, and returns its path.
std::filesystem::path saveScreenshot(const QImage& image, const std::string& name);

}  // namespace tolvo_pdf::macos::testing
