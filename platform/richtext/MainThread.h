#pragma once

#include <QCoreApplication>
#include <QThread>

#include "core/base/Error.h"

// Internal to platform/richtext.
namespace tolvo_pdf::macos::detail {

/// True on the thread of the application object; false before one exists, since the text system needs it.
inline bool onMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

inline void requireMainThread(const char* message) { require(onMainThread(), message); }

inline constexpr const char* kAdapterThread = "Rich text AppKit adapter requires the main thread";

}  // namespace tolvo_pdf::macos::detail
