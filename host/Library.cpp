/*
 * Opens the shared library and fills a table of function pointers by symbol name, then compares
 * versions. Any failed step throws, so a caller never receives a partly filled table.
 */
#include "host/Library.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <stdexcept>

namespace tolvo_pdf::host {

namespace {

template <class Function>
void resolve(void* handle, const char* name, Function& slot) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("The library lacks ") + name);
  slot = reinterpret_cast<Function>(symbol);
}

}  // namespace

Library Library::load(const std::string& path) {
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
  // keeps the library's symbols out of lookups by libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(std::string("Cannot load the library: ") + dlerror());
  Library library{};
  resolve(handle, "tolvo_pdf_abi_version", library.abiVersion);
  resolve(handle, "tolvo_pdf_last_error", library.lastError);
  resolve(handle, "tolvo_engine_create", library.create);
  resolve(handle, "tolvo_engine_register", library.registerPlugins);
  resolve(handle, "tolvo_engine_send", library.send);
  resolve(handle, "tolvo_engine_reply", library.reply);
  resolve(handle, "tolvo_engine_create_view", library.createView);
  resolve(handle, "tolvo_engine_dispose_view", library.disposeView);
  resolve(handle, "tolvo_engine_destroy", library.destroy);
  // The constant comes from the header the host was compiled with, whose signatures the pointers
  // above assume.
  if (library.abiVersion() != TOLVO_PDF_ABI_VERSION) throw std::runtime_error("The library speaks another version");
  return library;
}

std::string libraryBesideExecutable() {
  return (QCoreApplication::applicationDirPath() + "/libtolvo_pdf.so").toStdString();
}

}  // namespace tolvo_pdf::host
