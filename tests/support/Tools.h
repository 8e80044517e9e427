#pragma once

// Independent judges and scratch space for tests: qpdf's own checker, poppler's renderer, and private folders.

#include <locale.h>

#include <filesystem>
#include <string>

#include "core/base/Bytes.h"

namespace tolvo_pdf::testing {

/// A fresh folder under the user's cache directory, removed with everything in it on destruction.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, ByteSpan bytes);
Bytes readFile(const std::filesystem::path& path);

/// Runs a shell command; returns its exit status and fills `output` with what it printed (both streams).
int run(const std::string& command, std::string* output = nullptr);

/// Quotes a path for the shell.
std::string quoted(const std::filesystem::path& path);

/// True when `qpdf --check` finds nothing wrong with the PDF (warnings count as wrong).
bool qpdfChecks(ByteSpan pdf, std::string* report = nullptr);

/// An RGB raster of poppler's rendering.
struct Raster {
  int width = 0;
  int height = 0;
  Bytes rgb;  ///< three bytes a pixel, rows from the top
  const std::uint8_t* at(int x, int y) const {
    return rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
  }
};

/// Page `page` (0-based) of its crop box rendered by pdftoppm at `dpi`.
Raster popplerRender(ByteSpan pdf, int page, int dpi = 72);

/// The text of page `page` (0-based) as pdftotext reads it.
std::string popplerText(ByteSpan pdf, int page);

/// For its lifetime, this thread formats and reads numbers with a decimal comma (German), as a host's locale may.
/// The locale is compiled once per process with `localedef` into a scratch folder.
class CommaLocale {
 public:
  CommaLocale();
  ~CommaLocale();
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

 private:
  locale_t previous_;
};

/// `bytes` encrypted by qpdf with the user password `password` (AES-256).
Bytes encrypted(ByteSpan bytes, const std::string& password);

}  // namespace tolvo_pdf::testing
