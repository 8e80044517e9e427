#pragma once

#include <string>

#include "library/tolvo_pdf.h"

namespace tolvo_pdf::host {

/// The library's C entry point, resolved from libtolvo_pdf.so at run time.
struct Library {
  decltype(&tolvo_pdf_abi_version) abiVersion;
  decltype(&tolvo_pdf_last_error) lastError;
  decltype(&tolvo_engine_create) create;
  decltype(&tolvo_engine_register) registerPlugins;
  decltype(&tolvo_engine_send) send;
  decltype(&tolvo_engine_reply) reply;
  decltype(&tolvo_engine_create_view) createView;
  decltype(&tolvo_engine_dispose_view) disposeView;
  decltype(&tolvo_engine_destroy) destroy;

  /// Loads the library at `path` and resolves every function; throws `std::runtime_error` with the loader's
  /// message when one is missing or the library speaks another version. Call it once the application object
  /// exists. The library is never unloaded: it registers routines that the application object runs at its end.
  static Library load(const std::string& path);
};

/// libtolvo_pdf.so beside the running executable.
std::string libraryBesideExecutable();

}  // namespace tolvo_pdf::host
