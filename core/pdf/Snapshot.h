#pragma once

// Saving an open document through PDFium's file-write callback. Internal to core/pdf; called with the engine lock
// held.

#include "core/base/Bytes.h"
#include "core/pdf/Pdfium.h"

namespace tolvo_pdf::pdfium {

/// A file-write block that remembers a failed write. PDFium reports success even when its last write failed, so
/// `save` consults the flag as well: a full disk must never publish a truncated file.
struct WriteTarget : FPDF_FILEWRITE {
  bool failed = false;

  WriteTarget();
  WriteTarget(const WriteTarget&) = delete;
  WriteTarget& operator=(const WriteTarget&) = delete;
  virtual ~WriteTarget() = default;

  /// Takes one block; returns false to make PDFium abandon the save. A block of size 0 succeeds.
  virtual bool take(const std::uint8_t* data, std::size_t size) = 0;
};

/// Saves a complete copy of `document` into `target`; false when PDFium or any write failed.
bool save(const Api& api, FPDF_DOCUMENT document, WriteTarget& target, FPDF_DWORD flags);

/// A save into memory, bounded to 512 MiB, the most a document opens from.
struct SnapshotOutput final : WriteTarget {
  Bytes bytes;
  bool take(const std::uint8_t* data, std::size_t size) override;
};

/// The document saved with the snapshot flags (a complete rewrite without security), or `Error(failure)`.
Bytes snapshot(const Api& api, FPDF_DOCUMENT document, const char* failure);

}  // namespace tolvo_pdf::pdfium
