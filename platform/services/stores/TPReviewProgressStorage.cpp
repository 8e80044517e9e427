#include "platform/services/stores/TPReviewProgressStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <optional>

#include "core/base/File.h"
#include "platform/services/keys/TPArchiveCrypto.h"
#include "platform/system/Json.h"

namespace tolvo_pdf::macos {

const TPScopedMetadataFile::Format TPScopedMetadataFile::review = {
    "TolvoPDFReviewStorage", "Could not save review progress. Existing progress was preserved.", "progress", 2000, 2};
const TPScopedMetadataFile::Format TPScopedMetadataFile::workspace = {
    "TolvoPDFWorkspaceStorage", "Could not save workspace links. Existing links were preserved.", "links", 256, 1};

namespace {

using Code = TPScopedMetadataFile::Code;
using Format = TPScopedMetadataFile::Format;

ServiceError failure(const Format& format, Code code) {
  return {std::string(format.domain), static_cast<std::int64_t>(code), std::string(format.description)};
}

// A JSON number (never a boolean) whose value is whole.
std::optional<double> wholeNumber(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  double number = value.get<double>();
  if (!std::isfinite(number) || std::floor(number) != number) return std::nullopt;
  return number;
}

// The lock file beside the document, locked for the whole operation; released when the descriptor closes.
Result<file::Fd> lockDocument(const Format& format, const std::string& path) {
  std::string lockPath = path + ".lock";
  file::Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!lock) return failure(format, Code::lockUnavailable);
  switch (file::tryLockExclusive(lock.get())) {
    case file::LockResult::acquired: return lock;
    case file::LockResult::busy: return failure(format, Code::lockBusy);
    case file::LockResult::failed: break;
  }
  return failure(format, Code::lockUnavailable);
}

struct Stored {
  Bytes document;  // the plain document
  std::int64_t revision = 0;
};

// The stored document, checked, or nothing when there is no file. Never blocks: a FIFO or a device in the file's
// place fails as not regular.
Result<std::optional<Stored>> readStored(const Format& format, const std::string& path, std::string_view owner,
                                         std::string_view context, std::string_view scope) {
  file::Errno error = 0;
  auto fd = file::openRegularFile(AT_FDCWD, path.c_str(), &error);
  if (!fd) {
    if (error == ENOENT) return std::optional<Stored>();
    return failure(format, error == EINVAL ? Code::notARegularFile : Code::openFailed);
  }
  struct stat status;
  if (::fstat(fd->get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 1 ||
      static_cast<std::uint64_t>(status.st_size) > TPScopedMetadataFile::kMaximumFileBytes)
    return failure(format, Code::notARegularFile);
  auto box = file::readAll(fd->get(), TPScopedMetadataFile::kMaximumFileBytes, &error);
  if (!box || box->empty()) return failure(format, Code::notARegularFile);
  auto document = TPArchiveCrypto::open(*box, owner, context);
  if (!document) return document.error();
  auto revision = TPScopedMetadataFile::revision(format, document.value(), scope);
  if (!revision) return revision.error();
  return std::optional<Stored>(Stored{std::move(document.value()), revision.value()});
}

std::string directoryOf(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Flushes the published file and its directory once more, so that a retried replace that found its document
// already stored leaves it as durable as a fresh write.
Result<void> flushPublished(const Format& format, const std::filesystem::path& path) {
  file::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return failure(format, Code::reopenFailed);
  if (file::fsyncFd(fd.get()) != 0) return failure(format, Code::flushFailed);
  auto directory = file::openDirectory(AT_FDCWD, directoryOf(path).c_str());
  if (!directory) return failure(format, Code::directoryUnavailable);
  if (file::syncDirectory(directory->get()) != 0) return failure(format, Code::directoryFlushFailed);
  return {};
}

// The suffix of the temporary file of a replace. Only the holder of the document's lock writes it, so a file left
// under this name is a crashed writer's and may go.
constexpr std::string_view kTemporarySuffix = ".replacing";

Result<void> writeSealed(const Format& format, const std::filesystem::path& path, ByteSpan data, std::string_view owner,
                         std::string_view context) {
  auto box = TPArchiveCrypto::seal(data, owner, context);
  if (!box) return box.error();
  file::Errno error = 0;
  auto directory = file::openDirectory(AT_FDCWD, directoryOf(path).c_str(), &error);
  if (!directory) return posixError(error);
  std::string name = path.filename().string();
  std::string temporary = name + std::string(kTemporarySuffix);
  ::unlinkat(directory->get(), temporary.c_str(), 0);
  if (file::Errno written =
          file::writeDurably(directory->get(), name, box.value(), file::Publish::rename, kTemporarySuffix))
    return posixError(written);
  if (::fchmodat(directory->get(), name.c_str(), 0600, 0) != 0) return failure(format, Code::permissionsFailed);
  return flushPublished(format, path);
}

}  // namespace

Result<std::int64_t> TPScopedMetadataFile::revision(const Format& format, ByteSpan data, std::string_view scope) {
  if (data.empty() || data.size() > kMaximumDocumentBytes) return failure(format, Code::invalidDocument);
  auto parsed = parseJson(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!parsed) return cocoaError(CocoaCode::propertyListReadCorrupt);
  const Json& document = *parsed;
  if (!document.is_array() && !document.is_object()) return cocoaError(CocoaCode::propertyListReadCorrupt);
  if (!document.is_object() || document.empty()) return failure(format, Code::invalidDocument);

  auto member = [&](const char* name) -> const Json* {
    auto found = document.find(name);
    return found == document.end() ? nullptr : &*found;
  };
  const Json* version = member("version");
  auto versionNumber = version ? wholeNumber(*version) : std::nullopt;
  if (!versionNumber || !(*versionNumber >= 1 && *versionNumber <= format.newestVersion))
    return failure(format, Code::invalidDocument);
  const Json* documentScope = member("scope");
  if (!documentScope || !documentScope->is_string() || documentScope->get_ref<const std::string&>() != scope)
    return failure(format, Code::invalidDocument);
  const Json* revision = member("revision");
  auto revisionNumber = revision ? wholeNumber(*revision) : std::nullopt;
  if (!revisionNumber || !(*revisionNumber >= 0 && *revisionNumber <= static_cast<double>(kMaximumRevision)))
    return failure(format, Code::invalidDocument);
  const Json* payload = member(std::string(format.payload).c_str());
  if (!payload || !payload->is_array() || payload->size() > format.maximumElements)
    return failure(format, Code::invalidDocument);
  return static_cast<std::int64_t>(*revisionNumber);
}

Result<Bytes> TPScopedMetadataFile::load(const Format& format, const std::string& path, std::string_view owner,
                                         std::string_view context, std::string_view scope) {
  auto lock = lockDocument(format, path);
  if (!lock) return lock.error();
  auto stored = readStored(format, path, owner, context, scope);
  if (!stored) return stored.error();
  if (!stored.value()) return Bytes();
  return std::move(stored.value()->document);
}

Result<bool> TPScopedMetadataFile::replace(const Format& format, const std::string& path, ByteSpan data,
                                           std::string_view owner, std::string_view context, std::string_view scope,
                                           std::int64_t expectedRevision) {
  auto revision = TPScopedMetadataFile::revision(format, data, scope);
  if (!revision) return revision.error();
  // The bound is tested before one is added to the expected revision.
  if (expectedRevision < 0 || expectedRevision > kMaximumRevision - 1 || revision.value() != expectedRevision + 1)
    return failure(format, Code::invalidDocument);

  auto lock = lockDocument(format, path);
  if (!lock) return lock.error();
  auto stored = readStored(format, path, owner, context, scope);
  if (!stored) return stored.error();

  const std::optional<Stored>& current = stored.value();
  bool fromExpected = current ? current->revision == expectedRevision : expectedRevision == 0;
  if (fromExpected) {
    if (auto written = writeSealed(format, path, data, owner, context); !written) return written.error();
    return true;
  }
  if (current && equalBytes(current->document, data)) {
    if (auto flushed = flushPublished(format, path); !flushed) return flushed.error();
    return true;
  }
  return false;
}

}  // namespace tolvo_pdf::macos
