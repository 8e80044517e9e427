#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <system_error>

#include "core/base/File.h"
#include "core/pdf/DocumentImpl.h"
#include "core/pdf/Runtime.h"
#include "core/pdf/Snapshot.h"
#include "core/pdf/structure/AppendedAnnotations.h"

namespace tolvo_pdf {
namespace pdfium {
namespace {

constexpr std::size_t kMaxSnapshotBytes = 512u << 20;

int writeBlock(FPDF_FILEWRITE* self, const void* data, unsigned long size) {
  auto* target = static_cast<WriteTarget*>(self);
  if (size == 0) return 1;
  if (!target->take(static_cast<const std::uint8_t*>(data), size)) target->failed = true;
  return target->failed ? 0 : 1;
}

}  // namespace

WriteTarget::WriteTarget() : FPDF_FILEWRITE{1, &writeBlock} {}

bool save(const Api& api, FPDF_DOCUMENT document, WriteTarget& target, FPDF_DWORD flags) {
  bool saved = api.FPDF_SaveAsCopy(document, &target, flags) != 0;
  return saved && !target.failed;
}

bool SnapshotOutput::take(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxSnapshotBytes - bytes.size()) return false;
  try {
    bytes.insert(bytes.end(), data, data + size);
  } catch (...) {
    return false;
  }
  return true;
}

Bytes snapshot(const Api& api, FPDF_DOCUMENT document, const char* failure) {
  SnapshotOutput output;
  require(save(api, document, output, kSaveSnapshot), failure);
  return std::move(output.bytes);
}

}  // namespace pdfium

namespace {

constexpr const char* kTemporaryName = ".tolvo-pdf-XXXXXX";

std::string systemError(int error) { return std::error_code(error, std::generic_category()).message(); }

/// The temporary export file: written through the durable-file seam, removed on every exit, success included
/// (by then the published name holds the file).
struct ExportFile final : pdfium::WriteTarget {
  static constexpr std::size_t kTail = 1024;
  static constexpr std::uint64_t kHandOnBytes = 4 << 20;

  file::Fd fd;
  std::string path;
  std::uint64_t written = 0;
  std::uint64_t handedOn = 0;  ///< the bytes the disk was asked to start writing
  std::string tail;            ///< the last bytes written, where a PDF names its cross-reference section

  ~ExportFile() override {
    fd.reset();
    if (!path.empty()) ::unlink(path.c_str());
  }
  bool take(const std::uint8_t* data, std::size_t size) override {
    if (file::writeAll(fd.get(), ByteSpan(data, size)) != 0) return false;
    written += size;
    // The file is handed to the disk as it grows, so that the flush at the end waits for little more than its
    // last blocks. Only a hint: the flush still decides.
    if (written - handedOn >= kHandOnBytes) {
      ::sync_file_range(fd.get(), static_cast<off_t>(handedOn), static_cast<off_t>(written - handedOn),
                        SYNC_FILE_RANGE_WRITE);
      handedOn = written;
    }
    std::size_t kept = std::min(size, kTail);
    tail.append(reinterpret_cast<const char*>(data + size - kept), kept);
    if (tail.size() > 2 * kTail) tail.erase(0, tail.size() - kTail);
    return true;
  }
  /// Empties the file for a second save.
  bool restart() {
    failed = false;
    written = 0;
    handedOn = 0;
    tail.clear();
    return ::ftruncate(fd.get(), 0) == 0 && ::lseek(fd.get(), 0, SEEK_SET) == 0;
  }
};

}  // namespace

void Document::exportCopy(const std::filesystem::path& destination) const {
  require(!destination.empty(), "Export path is empty");
  if (std::filesystem::exists(std::filesystem::symlink_status(destination)))
    throw Error("Export destination already exists");
  std::filesystem::path directory = destination.parent_path();
  if (directory.empty()) directory = ".";

  ExportFile file;
  std::string pattern = (directory / kTemporaryName).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw Error("Cannot create export: " + systemError(errno));
  file.fd.reset(fd);
  file.path = pattern;

  // Pending annotations are written by us, after PDFium's save of everything else, as an appended update.
  pdfium::PendingPages pending;
  std::future<detail::PreparedAnnotations> prepared;
  detail::SavedFile saved;
  {
    pdfium::Locked pdf;
    const pdfium::Api& api = pdf.api();
    if (!impl_->pending.empty()) {
      pending = impl_->pending;
      // The records are immutable: what does not depend on the saved file is worked out while PDFium saves.
      prepared = std::async(std::launch::async, [&pending] { return detail::prepareAnnotations(pending); });
      saved.pageCount = api.FPDF_GetPageCount(impl_->document);
      for (const auto& [index, records] : pending) {
        pdfium::Page loaded(api, impl_->document, index);
        saved.annotationCounts[index] = api.FPDFPage_GetAnnotCount(loaded.get());
      }
    }
    require(pdfium::save(api, impl_->document, file, pdfium::kSaveNoIncremental), "PDF export write failed");
  }
  if (!pending.empty()) {
    saved.size = file.written;
    saved.tail = file.tail;
    auto write = [&file](ByteSpan piece) { return file.take(piece.data(), piece.size()); };
    if (!detail::appendPendingUpdate(file.path, saved, pending, prepared, write)) {
      // A saved form the update cannot extend (an encrypted document, say): PDFium writes the annotations.
      pdfium::Locked pdf;
      pdfium::flushAllPending(pdf.api(), *impl_);
      require(file.restart() && pdfium::save(pdf.api(), impl_->document, file, pdfium::kSaveNoIncremental),
              "PDF export write failed");
    }
  }
  require(file::fsyncFd(file.fd.get()) == 0, "Cannot flush PDF export");
  require(::close(file.fd.release()) == 0, "Cannot close PDF export");
  file::Fd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  require(static_cast<bool>(folder), "Cannot open PDF export directory");
  if (file::Errno error = file::linkAt(AT_FDCWD, file.path.c_str(), AT_FDCWD, destination.c_str()); error != 0)
    throw Error("Cannot publish PDF export: " + systemError(error));
  require(file::syncDirectory(folder.get()) == 0, "PDF published but directory flush failed \u2014 reopen to verify");
}

}  // namespace tolvo_pdf
