#pragma once

// File helpers shared by the audio sources; not part of the services' interface.

#include <functional>
#include <string>

#include "core/base/File.h"
#include "platform/services/ServiceError.h"

namespace tolvo_pdf::macos::audio_files {

/// Opens `name` in `directory` read-only, without blocking and without following a link; an empty descriptor
/// with `errno` set on failure.
file::Fd openForReading(int directory, const std::string& name);

/// Opens `name` in `directory` read-write, creating it with mode 0600 when missing, without following a link.
file::Fd openLockFile(int directory, const std::string& name);

/// Creates `name` in `directory` exclusively, write-only, with mode 0600 whatever the umask.
file::Fd createExclusive(int directory, const std::string& name);

/// The size of an open file, or -1.
std::int64_t sizeOf(int fd);

/// Calls `visit` with every entry name of `directory`, "." and ".." included, reading through a duplicate of the
/// descriptor (a duplicate shares the offset, so it is rewound first). Stops at the first error of `visit`;
/// `listingFailed` is the error of a failed duplicate or read.
Result<void> forEachEntry(int directory, const ServiceError& listingFailed,
                          const std::function<Result<void>(const std::string& name)>& visit);

/// Reads one byte past the expected end: true when the file ends there. `error` gets the read's errno, or 0 when
/// a byte was there.
bool atEnd(int fd, int* error);

}  // namespace tolvo_pdf::macos::audio_files
