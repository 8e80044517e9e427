#pragma once

#include <string>

#include "core/base/Bytes.h"

namespace tolvo_pdf::host {

/// The whole contents of the file at `path`, for the library: only a regular file is read, and no more than the
/// largest document the library takes. What is opened is what is checked, and opening cannot block (a FIFO, a
/// device). Throws `std::runtime_error` with a message that names the path and says what is wrong with it.
Bytes readDocumentFile(const std::string& path);

}  // namespace tolvo_pdf::host
