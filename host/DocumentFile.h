#pragma once

#include <stdexcept>
#include <string>

#include "core/base/Bytes.h"

namespace tolvo_pdf::host {

/// Why a named file was not read. `what()` names the path and the reason; `reason()` is the reason alone ("it is
/// not a regular file", or the system's text), and `error()` the system's error number, 0 when the file was refused
/// for what it is.
class DocumentFileError : public std::runtime_error {
 public:
  DocumentFileError(const std::string& message, int error, std::string reason)
      : std::runtime_error(message), error_(error), reason_(std::move(reason)) {}
  int error() const { return error_; }
  const std::string& reason() const { return reason_; }

 private:
  int error_;
  std::string reason_;
};

/// The largest file that is read: the largest document the library takes.
std::size_t largestDocumentFile();

/// The contents of the file at `path`, for the library: only a regular file is read, and no file larger than
/// `largestDocumentFile()`. What is opened is what is checked, and opening cannot block (a FIFO, a device). Throws
/// `DocumentFileError`.
///
/// A receiver that refuses anything longer than `receiverLimit`, whatever its content, is handed no more than
/// `receiverLimit` + 1 bytes of a longer file: it refuses those as it would the whole, and the rest is never read.
/// The bytes are read once, into the buffer returned.
Bytes readDocumentFile(const std::string& path, std::size_t receiverLimit = largestDocumentFile());

}  // namespace tolvo_pdf::host
