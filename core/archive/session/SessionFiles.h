#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/archive/session/Session.h"

namespace tolvo_pdf::drawing {

/// What `saveSessionFile` wrote: the file's path and the SHA-256 of its bytes (64 lowercase hexadecimal).
struct SavedSession {
  std::filesystem::path path;
  std::string sha256;
};

constexpr std::size_t kMaxSessionFileBytes = 0x8000000;
constexpr std::size_t kMaxPDFSourceFileBytes = 0x20000000;

// Every function here opens files read-only, without blocking and without following a symbolic link in the last
// component, runs on its caller's thread, and throws `Error` with a message meant for the user.

/// The SHA-256 of the regular file at `path`, read in chunks, as 64 lowercase hexadecimal characters.
std::string fileSHA256(const std::filesystem::path& path);

/// The bytes of the session file at `path`: a regular file of at most 128 MiB that does not change while read.
std::vector<std::uint8_t> readSessionFile(const std::filesystem::path& path);

/// Writes `session` as a new file and never replaces one. Without `expectedSha256` the file is `path`, which must
/// not exist. With it, the file at `path` must still have that hash and be a session of the same source and pages;
/// a new revision file "<base>.revision-XXXXXX.tolvo-session" is then written next to it. The bytes go to a
/// temporary file that is flushed and published by a hard link, then the directory is flushed. A failure leaves
/// every existing file as it was and no temporary file behind; only a failed directory flush comes after the file
/// is published, and its message says so.
SavedSession saveSessionFile(const std::filesystem::path& path, const Session& session,
                             const std::optional<std::string>& expectedSha256);

namespace detail {
/// The bytes of the PDF at `path`: a regular file of at most 512 MiB that does not change while read.
std::vector<std::uint8_t> readPDFSourceFile(const std::filesystem::path& path);
}  // namespace detail

}  // namespace tolvo_pdf::drawing
