#include "core/pdf/Runtime.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/base/Error.h"

#ifndef TOLVO_PDFIUM_LIBRARY
#error "TOLVO_PDFIUM_LIBRARY names the PDFium build that the engine loads by default"
#endif

namespace tolvo_pdf::pdfium {
namespace {

/// The environment variable that names another PDFium build at run time.
constexpr const char* kLibraryVariable = "TOLVO_PDFIUM_LIBRARY";

/// Where an installed copy of the library keeps its PDFium, relative to the library's own folder.
constexpr const char* kInstalledLibrary = "tolvo_pdf/libpdfium.so";

/// The PDFium installed beside the shared object that holds this code, if there is one: an installed library
/// carries its own build and so does not depend on the tree it was built in.
std::string installedLibrary() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<const void*>(&installedLibrary), &self) == 0 || self.dli_fname == nullptr) return {};
  std::error_code ignored;
  std::filesystem::path candidate = std::filesystem::path(self.dli_fname).parent_path() / kInstalledLibrary;
  return std::filesystem::is_regular_file(candidate, ignored) ? candidate.string() : std::string();
}

/// The environment's choice, else the installed copy, else the build that the library was configured with.
std::string libraryPath() {
  const char* chosen = std::getenv(kLibraryVariable);
  if (chosen != nullptr && *chosen != '\0') return chosen;
  std::string installed = installedLibrary();
  return installed.empty() ? TOLVO_PDFIUM_LIBRARY : installed;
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
