/*
 * Contains the exceptions of dispatched jobs: `runAndDestroy` builds on `runGuarded`, which turns
 * whatever a job throws into a log line.
 */
#include "platform/system/dispatch/RunJob.h"

#include <QLoggingCategory>
#include <exception>

namespace tolvo_pdf::macos {

namespace {
Q_LOGGING_CATEGORY(lcDispatch, "tolvo.dispatch")

void logEscaped(std::string_view queue, const char* what) noexcept {
  // The length is passed along because a `string_view` need not end in a null byte.
  qCCritical(lcDispatch, "A job on %.*s ended with an exception: %s", static_cast<int>(queue.size()), queue.data(),
             what);
}
}  // namespace

void runGuarded(const Job& job, std::string_view queue) noexcept {
  try {
    job();
  } catch (const std::exception& error) {
    logEscaped(queue, error.what());
  } catch (...) {
    logEscaped(queue, "not a std::exception");
  }
}

void runAndDestroy(Job& job, std::string_view queue) noexcept {
  runGuarded(job, queue);
  job = nullptr;
}

}  // namespace tolvo_pdf::macos
