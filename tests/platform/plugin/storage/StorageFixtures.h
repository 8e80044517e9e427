#pragma once

// What the storage tests share: a private data directory, documents with their scopes, and a view of the real
// keyring beside the program's own access to it.

#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/base/Hex.h"
#include "core/base/Random.h"
#include "core/base/Sha256.h"
#include "core/store/AnnotationObject.h"
#include "platform/services/keys/TPArchiveCrypto.h"
#include "tests/platform/services/support/TempDirectory.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos::storage_test {

using testing::TempDirectory;

/// 64 random lowercase hexadecimal characters.
inline std::string randomHex() {
  std::array<std::uint8_t, 32> bytes;
  randomBytes(bytes);
  return toHex(bytes);
}

/// A member id that no other test uses, so that each test has keys of its own in the shared keyring.
inline std::string uniqueMember() { return "member-" + randomHex().substr(0, 16); }

inline Bytes pdfOf(std::size_t pages) {
  std::vector<tolvo_pdf::testing::PageSpec> specs(pages);
  for (std::size_t i = 0; i < pages; ++i)
    specs[i].content = tolvo_pdf::testing::textContent("Page " + std::to_string(i), 10, 50);
  return tolvo_pdf::testing::simpleDocument(specs);
}

inline drawing::AnnotationNamespace scopeOf(ByteSpan pdf) { return {randomHex(), sha256Hex(pdf), randomHex()}; }

inline int modeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

/// Every file under `root` with its contents, to show that a failure wrote nothing.
inline std::map<std::string, std::string> contentsUnder(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file()) out[entry.path().string()] = testing::readFile(entry.path());
  return out;
}

/// The key items of `owner` in the real keyring, reached through libsecret directly.
class KeyringView {
 public:
  KeyringView() {
    GError* error = nullptr;
    service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error != nullptr) g_error_free(error);
  }
  ~KeyringView() {
    if (service_ != nullptr) g_object_unref(service_);
  }
  KeyringView(const KeyringView&) = delete;
  KeyringView& operator=(const KeyringView&) = delete;

  bool available() const { return service_ != nullptr; }

  /// Items of the owner in every collection, locked ones included; -1 when the keyring cannot be asked.
  int count(const std::string& owner) {
    return static_cast<int>(withItems(owner, [](SecretItem*) {}));
  }

  /// Deletes every key item of the owner: the key is lost.
  void remove(const std::string& owner) {
    withItems(owner, [](SecretItem* item) { secret_item_delete_sync(item, nullptr, nullptr); });
  }

  /// Locks the default collection; nothing of it can be read until `unlock`.
  bool lock() {
    SecretCollection* collection = defaultCollection();
    if (collection == nullptr) return false;
    GList* objects = g_list_append(nullptr, collection);
    gint locked = secret_service_lock_sync(service_, objects, nullptr, nullptr, nullptr);
    g_list_free(objects);
    g_object_unref(collection);
    return locked == 1;
  }

  /// Unlocks the default collection with the test keyring's password, without a prompt.
  bool unlock(const char* password) {
    SecretCollection* collection = defaultCollection();
    if (collection == nullptr) return false;
    SecretValue* value = secret_value_new(password, -1, "text/plain");
    GVariant* secret = secret_service_encode_dbus_secret(service_, value);
    secret_value_unref(value);
    GError* error = nullptr;
    GVariant* reply = g_dbus_proxy_call_sync(
        G_DBUS_PROXY(service_), "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface.UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)), secret),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_object_unref(collection);
    if (error != nullptr) g_error_free(error);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  }

 private:
  SecretCollection* defaultCollection() {
    if (service_ == nullptr) return nullptr;
    return secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                            nullptr);
  }

  template <class Visit>
  long withItems(const std::string& owner, Visit visit) {
    if (service_ == nullptr) return -1;
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    std::string service = TPArchiveCrypto::keychainService();
    g_hash_table_insert(attributes, const_cast<char*>("service"), service.data());
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(owner.c_str()));
    GError* error = nullptr;
    GList* items = secret_service_search_sync(service_, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) {
      g_error_free(error);
      return -1;
    }
    long count = 0;
    for (GList* item = items; item != nullptr; item = item->next, ++count) visit(SECRET_ITEM(item->data));
    g_list_free_full(items, g_object_unref);
    return count;
  }

  SecretService* service_ = nullptr;
};

/// The password that the test services unlock their keyring with.
inline constexpr char kTestKeyringPassword[] = "tolvo-test-keyring";

}  // namespace tolvo_pdf::macos::storage_test
