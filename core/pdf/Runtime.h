#pragma once

// The process-wide PDFium runtime and its one lock. Internal to core/pdf.

#include <mutex>

#include "core/pdf/Pdfium.h"

namespace tolvo_pdf::pdfium {

/// The loaded library, started once, and the one non-recursive lock that serialises all PDFium work of the
/// process. It is created by the first use and never destroyed: a worker may still be rendering while the process
/// exits, and stopping PDFium under it would pull the library away.
struct Runtime {
  Api api;
  std::mutex mutex;
};

/// The runtime, loading and starting PDFium on first use (under the static-initialisation guard). Throws `Error`
/// when the library cannot be loaded or lacks a function; a later call tries again.
Runtime& runtime();

/// Holds the engine lock for one PDFium sequence and gives access to the functions. Never nest two in one thread.
class Locked {
 public:
  Locked() : runtime_(runtime()), lock_(runtime_.mutex) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  const Api& api() const { return runtime_.api; }
  const Api* operator->() const { return &runtime_.api; }

 private:
  Runtime& runtime_;
  std::lock_guard<std::mutex> lock_;
};

}  // namespace tolvo_pdf::pdfium
