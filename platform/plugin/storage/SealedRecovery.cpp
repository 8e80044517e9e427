/*
 * Reads and writes whole sealed files, turning service errors into the fixed recovery messages.
 * The path versions open a RecoveryFile for one call and pass it to the file versions, so a caller
 * that already holds the lock uses the latter. Reading goes from file to opened plaintext, writing
 * from sealed box to replacement, and a failure is logged before it is thrown.
 */
#include <QLoggingCategory>

#include "platform/plugin/storage/RecoveryFile.h"
#include "platform/services/keys/TPArchiveCrypto.h"

namespace tolvo_pdf::macos {
namespace {

Q_LOGGING_CATEGORY(recoveryLog, "tolvo.recovery")

std::string domainOf(const ServiceError& error) { return error.domain.empty() ? "unknown" : error.domain; }

// Only the domain and code are logged: the description may name the owner.
void logOpenFailure(const ServiceError& error) {
  qCWarning(recoveryLog, "TolvoPDF recovery authentication failed (domain=%s, code=%lld)", domainOf(error).c_str(),
            static_cast<long long>(error.code));
}

void logSealFailure(const ServiceError& error) {
  qCWarning(recoveryLog, "TolvoPDF checkpoint encryption failed (domain=%s, code=%lld)", domainOf(error).c_str(),
            static_cast<long long>(error.code));
}

}  // namespace

std::optional<Bytes> readSealed(const std::string& path, std::string_view owner, std::string_view context,
                                std::uint64_t limit) {
  // The limit counts plaintext, the file holds the box: 1000 here allows a file of 1128 bytes. The
  // sum must not exceed kMaximumLimit, so `limit` can be at most 41943040.
  RecoveryFile file(path, limit + RecoveryFile::kSealingAllowance);
  return readSealedFile(file, owner, context, limit);
}

std::optional<Bytes> readSealedFile(const RecoveryFile& file, std::string_view owner, std::string_view context,
                                    std::uint64_t limit) {
  std::optional<Bytes> sealed = file.read();
  if (!sealed) return std::nullopt;
  Result<Bytes> opened = TPArchiveCrypto::open(*sealed, owner, context);
  if (!opened) {
    logOpenFailure(opened.error());
    // A keyring that could not be asked is no damage: the host may have it unlocked and try again.
    if (TPArchiveCrypto::keyringUnavailable(opened.error())) throw Error(kRecoveryUnavailable);
    throw Error(kRecoveryUnauthenticated);
  }
  // The file limit alone does not bound the plaintext: a box with less than 128 bytes of overhead
  // could fit and still open to more than `limit`.
  require(opened.value().size() <= limit, kRecoveryUnauthenticated);
  return std::move(opened).value();
}

void writeSealed(ByteSpan plaintext, const std::string& path, std::string_view owner, std::string_view context) {
  // The lock is taken before sealing, so a name already in use fails before any key is asked for.
  RecoveryFile file(path, RecoveryFile::kSnapshotLimit);
  writeSealedFile(file, plaintext, owner, context);
}

void writeSealedFile(const RecoveryFile& file, ByteSpan plaintext, std::string_view owner, std::string_view context) {
  Result<Bytes> sealed = TPArchiveCrypto::seal(plaintext, owner, context);
  if (!sealed) {
    logSealFailure(sealed.error());
    if (TPArchiveCrypto::keyringUnavailable(sealed.error())) throw Error(kRecoveryUnavailable);
    throw Error(kRecoveryNotSealed);
  }
  file.replace(sealed.value());
}

}  // namespace tolvo_pdf::macos
