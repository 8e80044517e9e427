#pragma once

// Shared fixtures of the store tests: a real AES-256-GCM cipher, a private directory, and an in-memory object
// store that counts its calls.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestCipher.h"
#include "core/store/AnnotationObjectStore.h"
#include "core/store/AnnotationTree.h"
#include "core/store/posix/AnnotationFileStore.h"

namespace tolvo_pdf::store_test {

using namespace tolvo_pdf::drawing;

/// An index key: tag 1, `n` at byte 16, zero elsewhere.
AnnotationKey testKey(std::uint8_t n);

/// Bytes from a linear congruential generator, without the short period that would make chunks equal.
Bytes noise(std::size_t size, std::uint32_t seed);

/// A namespace whose three identities are `seed` repeated (a lowercase hexadecimal character).
AnnotationNamespace testNamespace(char seed = 'a');

/// Runs `body` and returns the `Error` message it threw; fails the test when it threw nothing.
template <typename Body>
std::string errorOf(Body&& body) {
  try {
    body();
  } catch (const Error& error) {
    return error.what();
  }
  ADD_FAILURE() << "no error thrown";
  return {};
}

/// A fresh private directory under the user's cache, removed with everything in it on destruction.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  /// A sub-directory created with mode 0700.
  std::string sub(const std::string& name) const;
  /// The names in `directory`, sorted.
  static std::vector<std::string> names(const std::string& directory);

 private:
  std::string path_;
};

/// An object store in memory that meets the store contract and counts what it is asked.
class MemoryStore final : public AnnotationObjectStore {
 public:
  explicit MemoryStore(AnnotationNamespace ns) : ns_(std::move(ns)) {}

  Bytes read(const AnnotationObjectRef& ref) override;
  ValidatedAnnotationObject readValidated(const AnnotationObjectRef& ref, const AnnotationNamespace& ns) override;
  void putVerified(const AnnotationObjectRef& ref, ByteSpan bytes) override;
  void putVerifiedBatch(std::span<const AnnotationVerifiedWrite> writes) override;
  bool isVerified(const AnnotationObjectRef& ref) override;
  std::optional<AnnotationObjectRef> currentRoot() override { return head_; }
  bool compareAndSwapRoot(const std::optional<AnnotationObjectRef>& expected, const AnnotationObjectRef& root) override;

  /// Stores bytes under a reference without any check, as a forger with write access would.
  void plant(const AnnotationObjectRef& ref, Bytes bytes) { objects_[ref.digest] = {ref, std::move(bytes)}; }

  std::size_t reads = 0;
  std::size_t casCalls = 0;
  std::vector<std::vector<AnnotationObjectRef>> batches;  ///< every putVerifiedBatch, in order
  std::vector<AnnotationObjectRef> singles;               ///< every putVerified, in order
  std::size_t size() const { return objects_.size(); }

 private:
  AnnotationNamespace ns_;
  std::map<std::string, std::pair<AnnotationObjectRef, Bytes>> objects_;
  std::optional<AnnotationObjectRef> head_;
};

}  // namespace tolvo_pdf::store_test
