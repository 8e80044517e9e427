#pragma once

#include <memory>
#include <string>

#include "core/store/AnnotationDocument.h"
#include "core/store/AnnotationObjects.h"
#include "core/store/posix/AnnotationFileStore.h"
#include "platform/services/keys/TPAnnotationCipher.h"

namespace tolvo_pdf::macos {

/// The private object store of one annotated document: its directory `name` + ".objects-v1" inside the recovery
/// directory, sealed with the owner's key from the keychain, with the objects layer and the document over it.
///
/// Construction checks both directories (the user's, without group or other mode bits), takes the owner's key and
/// creates a missing key only together with a new store: a store that exists never gets a new key, so a lost or
/// locked key fails construction and leaves every stored byte as it was. The file store then holds its writer lock
/// until the vault is destroyed, refusing a second vault on the same store in any process.
///
/// Failures throw `tolvo_pdf::Error`; the file store's own messages pass through unchanged. No lock of its own: the
/// storage session uses it on one serial queue. Members are destroyed document first, then objects, then store.
class AnnotationVault {
 public:
  /// `directory`: the recovery directory; `owner`: the member id, owner of the key; `name`: 64 lowercase
  /// hexadecimal characters; `scope`: the identities that every object of the document carries.
  AnnotationVault(const std::string& directory, const std::string& owner, const std::string& name,
                  const drawing::AnnotationNamespace& scope);
  /// The same in the recovery directory open as `directory`, as the caller checked it (`createRecoveryDirectory`):
  /// the store is made and opened in that very folder. The descriptor stays the caller's.
  AnnotationVault(int directory, const std::string& owner, const std::string& name,
                  const drawing::AnnotationNamespace& scope);
  ~AnnotationVault();
  AnnotationVault(const AnnotationVault&) = delete;
  AnnotationVault& operator=(const AnnotationVault&) = delete;

  posix::AnnotationFileStore& storage();
  drawing::AnnotationObjects& objects();
  drawing::AnnotationDocument& document();

  /// The file store's sealing over `cipher`: seal and open each hold their own reference to it; a refusal of
  /// either throws "Cannot authenticate annotation storage; existing notes retained". No older envelopes, no
  /// maintenance.
  static posix::AnnotationCipher cipher(std::shared_ptr<const TPAnnotationCipher> cipher);

  /// Throws "Annotation recovery key unavailable; existing notes retained; key_status=<kind>:<code>" for the key
  /// fetch that failed with `error`: what a host hears whenever the member's key cannot be had now.
  [[noreturn]] static void keyUnavailable(const ServiceError& error);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvo_pdf::macos
