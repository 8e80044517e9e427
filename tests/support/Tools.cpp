/*
 * Lets tests hand PDF bytes to command line tools and read back the result. The helpers that call
 * qpdf or poppler share one path: create a scratch folder, write the input there, run the tool
 * through the shell, then load its output before the folder is removed on return. The comma locale
 * is built the same way, but its folder and handle are kept in statics for the rest of the
 * process.
 */
#include "tests/support/Tools.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolvo_pdf::testing {

ScratchDirectory::ScratchDirectory() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // An empty XDG_CACHE_HOME counts as unset. Without HOME as well, the folder lands in .cache
  // under the working directory.
  std::filesystem::path parent =
      cache && *cache ? std::filesystem::path(cache) : std::filesystem::path(home ? home : ".") / ".cache";
  parent /= "tolvo_pdf";
  std::filesystem::create_directories(parent);
  std::string pattern = (parent / "test-XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs a writable buffer, and the string holds the
  // real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("Cannot create a scratch directory");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // With an error code remove_all reports a failed removal instead of throwing, which in a
  // destructor would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, ByteSpan bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // This also catches a failed open, since writing to an unopened stream leaves it in the failed
  // state.
  if (!out) throw std::runtime_error("Cannot write " + path.string());
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

int run(const std::string& command, std::string* output) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("Cannot run " + command);
  std::string text;
  char buffer[4096];
  // Reads until the command closes its output; a command with more output than the pipe holds
  // would otherwise block and never exit.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  int status = ::pclose(pipe);
  if (output) *output = std::move(text);
  // A command ended by a signal has no exit status and gives -1, so comparing with 0 covers that
  // case too.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::filesystem::path& path) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote added and the string reopened: it's becomes 'it'\''s'.
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool qpdfChecks(ByteSpan pdf, std::string* report) {
  ScratchDirectory scratch;
  writeFile(scratch / "check.pdf", pdf);
  std::string output;
  int status = run("qpdf --check " + quoted(scratch / "check.pdf"), &output);
  if (report) *report = output;
  // qpdf exits with 3 when it only has warnings, so they fail the check as well.
  return status == 0;
}

Raster popplerRender(ByteSpan pdf, int page, int dpi) {
  ScratchDirectory scratch;
  writeFile(scratch / "in.pdf", pdf);
  // The tools count pages from 1, so page 0 is passed as 1.
  std::string number = std::to_string(page + 1);
  std::string output;
  int status = run("pdftoppm -cropbox -r " + std::to_string(dpi) + " -f " + number + " -l " + number + " -singlefile " +
                       quoted(scratch / "in.pdf") + " " + quoted(scratch / "out"),
                   &output);
  if (status != 0) throw std::runtime_error("pdftoppm failed: " + output);
  Bytes ppm = readFile(scratch / "out.ppm");
  // The size and maximum stand at the very start, so a short prefix is enough to parse and the
  // pixels are not copied into the stream.
  std::string header(ppm.begin(), ppm.begin() + std::min<std::size_t>(ppm.size(), 64));
  std::istringstream in(header);
  std::string magic;
  int max = 0;
  Raster raster;
  in >> magic >> raster.width >> raster.height >> max;
  if (magic != "P6" || max != 255) throw std::runtime_error("Unexpected pdftoppm output");
  // Exactly one whitespace byte separates the maximum from the pixels. For a header of P6, 200 100
  // and 255 on three lines, tellg gives 14 and the pixels start at 15.
  std::size_t start = std::size_t(in.tellg()) + 1;
  raster.rgb.assign(ppm.begin() + std::ptrdiff_t(start), ppm.end());
  return raster;
}

std::string popplerText(ByteSpan pdf, int page) {
  ScratchDirectory scratch;
  writeFile(scratch / "in.pdf", pdf);
  std::string number = std::to_string(page + 1);
  std::string output;
  run("pdftotext -f " + number + " -l " + number + " " + quoted(scratch / "in.pdf") + " " +
      quoted(scratch / "out.txt"));
  // Throws if pdftotext left no output file.
  Bytes text = readFile(scratch / "out.txt");
  return std::string(text.begin(), text.end());
}

namespace {

locale_t commaLocale() {
  // Initialised on the first call. If that throws, the next call tries again.
  static const locale_t compiled = [] {
    static ScratchDirectory folder;
    std::string output;
    if (run("localedef -i de_DE -f UTF-8 " + quoted(folder / "de_DE.UTF-8"), &output) != 0)
      throw std::runtime_error("localedef failed: " + output);
    ::setenv("LOCPATH", folder.path().c_str(), 1);
    // LOCPATH is set only around this call, so that glibc finds the compiled folder while later
    // lookups and child processes do not see the variable.
    locale_t made = ::newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    ::unsetenv("LOCPATH");
    if (made == static_cast<locale_t>(nullptr)) throw std::runtime_error("Cannot load the compiled locale");
    return made;
  }();
  return compiled;
}

}  // namespace

// uselocale switches only the calling thread and returns its former locale, which the destructor
// puts back. Nested objects must therefore end in reverse order, on the thread that made them.
CommaLocale::CommaLocale() : previous_(::uselocale(commaLocale())) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 0.5);
  if (std::string(text) != "0,5") throw std::runtime_error("The comma locale is not in effect");
}

CommaLocale::~CommaLocale() { ::uselocale(previous_); }

Bytes encrypted(ByteSpan bytes, const std::string& password) {
  ScratchDirectory scratch;
  writeFile(scratch / "in.pdf", bytes);
  std::string output;
  // Quoted, so that an empty user password stays an argument of its own.
  int status = run("qpdf --encrypt '" + password + "' 'owner-" + password + "' 256 -- " + quoted(scratch / "in.pdf") +
                       " " + quoted(scratch / "out.pdf"),
                   &output);
  if (status != 0) throw std::runtime_error("qpdf --encrypt failed: " + output);
  return readFile(scratch / "out.pdf");
}

}  // namespace tolvo_pdf::testing

#if defined(TOLVO_SANITIZED)
// glibc keeps the search path of a locale loaded through LOCPATH for the life of the process; that is not ours.
// Weak: a test program with suppressions of its own defines them, and repeats this one.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }
#endif
