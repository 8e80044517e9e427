#include "core/pdf/Runtime.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "core/base/Error.h"

#ifndef TOLVO_PDFIUM_LIBRARY
#error "TOLVO_PDFIUM_LIBRARY names the PDFium build that the engine loads by default"
#endif

namespace tolvo_pdf::pdfium {
namespace {

/// The environment variable that names another PDFium build at run time.
constexpr const char* kLibraryVariable = "TOLVO_PDFIUM_LIBRARY";

std::string libraryPath() {
  const char* chosen = std::getenv(kLibraryVariable);
  return chosen != nullptr && *chosen != '\0' ? chosen : TOLVO_PDFIUM_LIBRARY;
}

void* openLibrary(const std::string& path) {
  // PDFium exports its own FreeType and operator new. Deep binding keeps its calls on its own copies, so that
  // neither Qt nor PDFium runs on the other's FreeType. The sanitizers refuse deep binding; there PDFium still
  // works, with slightly different pixels.
#if defined(TOLVO_SANITIZED)
  int flags = RTLD_NOW | RTLD_LOCAL;
#else
  int flags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif
  void* handle = dlopen(path.c_str(), flags);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw Error("Cannot load PDFium from " + path + ": " + (why != nullptr ? why : "unknown error"));
  }
  return handle;
}

Api lookUp(void* handle) {
  Api api;
#define TOLVO_PDFIUM_LOOKUP(name, result, parameters)                      \
  api.name = reinterpret_cast<result(*) parameters>(dlsym(handle, #name)); \
  if (api.name == nullptr) throw Error("PDFium lacks the function " + std::string(#name));
  TOLVO_PDFIUM_FUNCTIONS(TOLVO_PDFIUM_LOOKUP)
#undef TOLVO_PDFIUM_LOOKUP
  return api;
}

Runtime* start() {
  void* handle = openLibrary(libraryPath());
  Api api;
  try {
    api = lookUp(handle);
  } catch (...) {
    dlclose(handle);
    throw;
  }
  // The library handle is kept for the life of the process, like the runtime itself.
  auto* created = new Runtime{api, {}};
  FPDF_LIBRARY_CONFIG config{};
  config.version = 2;
  created->api.FPDF_InitLibraryWithConfig(&config);
  return created;
}

}  // namespace

Runtime& runtime() {
  static Runtime* const instance = start();
  return *instance;
}

}  // namespace tolvo_pdf::pdfium
