/*
 * Derives the texts and names that tie recovery files to one member, document, PDF and optional
 * branch, and creates the folder they live in. The identity text is built first, then bound to the
 * branch; its SHA-256 becomes the file stem, while the text itself goes on into the sync journal
 * context and the object store name. The derivations are pure, so equal inputs find the same files
 * again, and any change to the joined bytes would leave stored files unfound.
 */
#include "platform/plugin/storage/DocumentIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/base/Error.h"
#include "core/base/File.h"
#include "core/base/Hex.h"
#include "core/base/Sha256.h"

namespace tolvo_pdf {

namespace {

constexpr std::size_t kUuidLength = 36;

bool isUuidText(std::string_view text) {
  if (text.size() != kUuidLength) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Uppercase is refused rather than folded: the text is hashed as it stands, so two spellings
    // of one UUID would lead to two sets of files.
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string recoveryBranchContext(const std::string& context, std::string_view branch) {
  if (branch.empty()) return context;
  require(isUuidText(branch), "Invalid recovery branch");
  std::string out = context;
  out += macos::identity_label::kRecoveryBranch;
  out += branch;
  return out;
}

}  // namespace tolvo_pdf

namespace tolvo_pdf::macos {

std::string documentIdentityText(std::string_view member, std::string_view document, std::string_view source) {
  std::string out(identity_label::kDocumentScheme);
  for (std::string_view field : {member, document}) {
    out += ':';
    // The byte length keeps ids that contain ':' apart: "a:b" with "c" gives "3:a:b:1:c", but "a"
    // with "b:c" gives "1:a:3:b:c". Without it both would read "a:b:c".
    out += std::to_string(field.size());
    out += ':';
    out += field;
  }
  out += ':';
  out += source;
  return out;
}

DocumentArchive documentArchive(std::string_view member, std::string_view document, std::string_view source,
                                std::string_view branch) {
  DocumentArchive archive;
  archive.context = recoveryBranchContext(documentIdentityText(member, document, source), branch);
  archive.identity = sha256Hex(asBytes(archive.context));
  return archive;
}

std::string syncJournalContext(std::string_view archiveContext) {
  return std::string(archiveContext) + std::string(identity_label::kSyncJournal);
}

std::string objectsName(std::string_view archiveContext, std::string_view legacyIdentity) {
  std::string text(archiveContext);
  text += identity_label::kObjects;
  text += legacyIdentity;
  // Hashing yields the 64 lowercase hexadecimal characters that `AnnotationVault` demands of a
  // store name, and a different legacy identity leads to a different store.
  return sha256Hex(asBytes(text));
}

namespace {

// Below the data folder.
constexpr std::string_view kRecoveryFolder = "TolvoPDF/recovery";

}  // namespace

std::string recoveryDirectory(const std::string& dataDirectory) {
  return dataDirectory + "/" + std::string(kRecoveryFolder);
}

RecoveryDirectory createRecoveryDirectory(const std::string& dataDirectory) {
  // A relative path would depend on the process's working directory, so only an absolute one is
  // taken.
  require(!dataDirectory.empty() && dataDirectory.front() == '/', "Cannot create annotation storage");
  // "TolvoPDF" and everything under it are private, and none of it a link, before anything is made in it.
  std::optional<file::Fd> folder = file::makePrivateDirectories(dataDirectory, kRecoveryFolder);
  require(folder.has_value(), "Cannot create annotation storage");
  return {recoveryDirectory(dataDirectory), std::move(*folder)};
}

// `RecoveryFile` accepts these suffixes only from its own list and only after a 64-character stem,
// so a change here needs the same change there.
std::string legacyRecoveryName(std::string_view archiveIdentity) { return std::string(archiveIdentity) + ".sealed"; }
std::string syncJournalName(std::string_view archiveIdentity) { return std::string(archiveIdentity) + ".sync"; }

}  // namespace tolvo_pdf::macos
