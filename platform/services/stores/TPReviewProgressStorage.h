#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/Bytes.h"
#include "platform/services/ServiceError.h"

namespace tolvo_pdf::macos {

/// One sealed JSON document a scope, replaced only from the revision its writer last saw. The document belongs to
/// the host; here only its outer shape is checked: an object with "version", "scope" (the caller's scope),
/// "revision" (0 to 1000000000) and the format's payload array. The file is the `TPArchiveCrypto` box of the
/// document under the caller's owner and context; the file + ".lock" keeps out a second reader or writer, of any
/// process, without waiting. Any thread but the main one (sealing may wait for the key queue); never throws.
class TPScopedMetadataFile {
 public:
  struct Format {
    std::string_view domain;
    std::string_view description;
    std::string_view payload;
    std::size_t maximumElements;
    int newestVersion;  ///< versions 1 to this are accepted
  };
  static const Format review;
  static const Format workspace;

  enum class Code : std::int64_t {
    lockUnavailable = 1,
    lockBusy = 2,
    invalidDocument = 3,
    openFailed = 4,
    notARegularFile = 5,
    reopenFailed = 6,
    flushFailed = 7,
    directoryUnavailable = 8,
    directoryFlushFailed = 9,
    permissionsFailed = 10,
  };

  static constexpr std::size_t kMaximumDocumentBytes = 1048576;
  static constexpr std::size_t kMaximumFileBytes = kMaximumDocumentBytes + 128;
  static constexpr std::int64_t kMaximumRevision = 1000000000;

  /// The stored document, or empty bytes when the file does not exist.
  static Result<Bytes> load(const Format& format, const std::string& path, std::string_view owner,
                            std::string_view context, std::string_view scope);
  /// Stores `data` when the stored revision is `expectedRevision` (none stored counts as 0): true. True as well
  /// when exactly `data` is stored already (a retry). False on a conflict, with nothing written.
  static Result<bool> replace(const Format& format, const std::string& path, ByteSpan data, std::string_view owner,
                              std::string_view context, std::string_view scope, std::int64_t expectedRevision);
  /// Checks a document; its revision.
  static Result<std::int64_t> revision(const Format& format, ByteSpan data, std::string_view scope);
};

/// An entry class over one format: the load and replace of `TPScopedMetadataFile` with that format.
template <const TPScopedMetadataFile::Format& format>
struct TPScopedMetadataStorage {
  static Result<Bytes> load(const std::string& path, std::string_view owner, std::string_view context,
                            std::string_view scope) {
    return TPScopedMetadataFile::load(format, path, owner, context, scope);
  }
  static Result<bool> replace(const std::string& path, ByteSpan data, std::string_view owner, std::string_view context,
                              std::string_view scope, std::int64_t expectedRevision) {
    return TPScopedMetadataFile::replace(format, path, data, owner, context, scope, expectedRevision);
  }
};

/// The review progress of a scope ("progress": at most 2000 elements; versions 1 and 2).
using TPReviewProgressStorage = TPScopedMetadataStorage<TPScopedMetadataFile::review>;
/// The workspace links of a scope ("links": at most 256 elements; version 1).
using TPWorkspaceLinkStorage = TPScopedMetadataStorage<TPScopedMetadataFile::workspace>;

}  // namespace tolvo_pdf::macos
