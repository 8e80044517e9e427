#pragma once

#include <QApplication>
#include <QImage>
#include <QString>

#include <filesystem>

namespace tolvo_pdf::macos::testing {

/// The application object of the test program, made on first use (offscreen in the test environment).
QApplication& application();

/// Writes an image into the build folder's screenshot directory and returns its path.
std::filesystem::path saveScreenshot(const QImage& image, const std::string& name);

}  // namespace tolvo_pdf::macos::testing
