#pragma once

#include <set>
#include <string>

namespace tolvo_pdf::macos {

/// The process-wide set of the archive keys (the lowercase hexadecimal SHA-256 that names a document's recovery
/// files) that an editor of this process has claimed for writing. Created empty on the first call, from any
/// thread, and kept for the life of the process; every call returns the same set. The set has no lock: it is read
/// and changed on the main thread only.
std::set<std::string>& TPOpenArchives();

}  // namespace tolvo_pdf::macos
