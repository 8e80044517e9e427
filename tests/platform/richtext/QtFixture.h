#pragma once

#include <QApplication>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

#include <filesystem>
#include <functional>
#include <string>

namespace tolvo_pdf::macos::testing {

/// The application object of the test program, made on first use (offscreen in the test environment).
QApplication& application();

/// Expects `action` to throw `Error` with exactly `message`.
void expectMessage(const std::function<void()>& action, const std::string& message);

/// A key press (and its release) as the window system delivers it.
void key(QWidget* widget, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {});
/// Types each character as a key of its own.
void typeInto(QWidget* widget, const QString& text);
/// A left click at a point of the widget (its centre when none is given); `times` clicks make a double or triple
/// click, as Qt reports them.
void click(QWidget* widget, std::optional<QPointF> at = std::nullopt, int times = 1);

/// Writes an image into the build folder's screenshot directory and returns its path.
std::filesystem::path saveScreenshot(const QImage& image, const std::string& name);

}  // namespace tolvo_pdf::macos::testing
