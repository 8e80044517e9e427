#pragma once

#include <string>
#include <string_view>

#include "core/base/File.h"

namespace tolvo_pdf {

/// `context` bound to a recovery branch: unchanged for an empty branch; otherwise the branch must be a lowercase
/// UUID text (36 characters, '-' at 8, 13, 18 and 23, lowercase hexadecimal elsewhere), else "Invalid recovery
/// branch", and the result is the context, the branch separator label and the branch.
std::string recoveryBranchContext(const std::string& context, std::string_view branch);

}  // namespace tolvo_pdf

namespace tolvo_pdf::macos {

// The labels below are part of every stored recovery file: the identity text is the associated data of the legacy
// recovery seal and, hashed, the name of every recovery file and object store. They never change; a test compares
// them with committed bytes.
namespace identity_label {
/// Opens the identity text of a document (the desktop scheme, version 2).
inline constexpr std::string_view kDocumentScheme = "tolvo-pdf.desktop-document.v2";
/// Separates a context from the recovery branch that it is bound to.
inline constexpr std::string_view kRecoveryBranch = ":recovery-branch:";
/// Ends the sealing context of the legacy sync journal, after the archive context.
inline constexpr std::string_view kSyncJournal = ":sync-journal.v1";
/// Joins the archive context and the legacy identity in the name of the object store.
inline constexpr std::string_view kObjects = ":objects-v1:";
}  // namespace identity_label

/// The identity text of a document: the scheme label, the UTF-8 byte length of the member id, the member id, the
/// byte length of the document id, the document id and the SHA-256 of the PDF (64 lowercase hexadecimal
/// characters), joined by ":". The ids are taken as given; the callers have checked them.
std::string documentIdentityText(std::string_view member, std::string_view document, std::string_view source);

/// The names that a document's recovery files are derived from.
struct DocumentArchive {
  std::string context;   ///< the identity text, bound to the recovery branch when one is given
  std::string identity;  ///< SHA-256 of `context` in lowercase hexadecimal: the stem of the recovery file names
};

/// `documentIdentityText` bound to `branch` (empty: none) with `recoveryBranchContext`, and its digest.
DocumentArchive documentArchive(std::string_view member, std::string_view document, std::string_view source,
                                std::string_view branch);

/// The sealing context of the document's legacy sync journal.
std::string syncJournalContext(std::string_view archiveContext);

/// The name of the document's object store directory without its ".objects-v1" suffix: the SHA-256 of the archive
/// context, ":objects-v1:" and the legacy identity of the scope.
std::string objectsName(std::string_view archiveContext, std::string_view legacyIdentity);

/// The recovery directory "TolvoPDF/recovery" under the application's data directory.
std::string recoveryDirectory(const std::string& dataDirectory);

/// The recovery directory as `createRecoveryDirectory` made and checked it.
struct RecoveryDirectory {
  std::string path;
  /// The folder that the checks were made through: what is written through it lands in that folder, whatever
  /// the path names by then.
  file::Fd descriptor;
};

/// Creates the recovery directory and whatever of its path below the data directory is missing, each with mode
/// 0700, and opens it. Throws `tolvo_pdf::Error` "Cannot create annotation storage" when it cannot, or when a folder
/// of it is a link or not private (`file::makePrivateDirectories`); nothing is made below such a folder.
RecoveryDirectory createRecoveryDirectory(const std::string& dataDirectory);

/// File names in the recovery directory: `stem` + ".sealed" (the legacy recovery file) and `stem` + ".sync" (the
/// legacy sync journal).
std::string legacyRecoveryName(std::string_view archiveIdentity);
std::string syncJournalName(std::string_view archiveIdentity);

}  // namespace tolvo_pdf::macos
