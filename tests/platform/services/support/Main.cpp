// The test binary doubles as the helper process of the multi-process tests: with TOLVO_SERVICES_HELPER set it
// runs one command, prints one line and exits, without running any test.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "CacheFixtures.h"
#include "core/base/Hex.h"
#include "platform/services/cache/TPSourceCacheStorage.h"
#include "platform/services/keys/TPArchiveCrypto.h"

namespace tolvo_pdf::macos::testing {
namespace {

// Has no time limit: the process waits until the file appears or it is killed. The short interval
// lets several helpers waiting on one file go on at nearly the same moment.
void awaitFile(const std::string& path) {
  while (::access(path.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

std::string describe(const ServiceError& error) { return "error " + error.domain + " " + std::to_string(error.code); }

// The number of key items of `owner` in every collection, locked ones included.
int countItems(const std::string& owner) {
  // The table copies neither keys nor values, so the service and owner strings have to outlive it.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  std::string service = TPArchiveCrypto::keychainService();
  g_hash_table_insert(attributes, const_cast<char*>("service"), service.data());
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(owner.c_str()));
  GError* error = nullptr;
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  // A count of -1 stands for a failed query, which keeps it apart from 0, an owner without items.
  if (secrets == nullptr) return -1;
  // Without SECRET_SEARCH_ALL the search would stop at the first match and hide duplicates. No
  // unlock flag is given, so locked items are counted as they are.
  GList* items = secret_service_search_sync(secrets, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  int count = error != nullptr ? -1 : static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  g_object_unref(secrets);
  g_hash_table_unref(attributes);
  g_clear_error(&error);
  return count;
}

// Arguments are split at white space, so none may contain a space, and a missing one stays empty
// or 0. Failures are also returned as text.
std::string runCommand(const std::string& command) {
  std::istringstream words(command);
  std::string verb, owner;
  words >> verb >> owner;
  if (verb == "key") {
    int create = 0;
    std::string barrier;
    words >> create >> barrier;
    if (!barrier.empty()) {
      // Tells the parent that the helper has reached the barrier. The flush matters because stdout
      // is fully buffered when it is a pipe.
      std::fputs("waiting\n", stdout);
      std::fflush(stdout);
      awaitFile(barrier);
    }
    auto key = TPArchiveCrypto::key(owner, create != 0);
    return key ? "ok " + toHex(key.value().bytes()) : describe(key.error());
  }
  if (verb == "service") {  // `owner` is here the first identifier offered; "-" fetches a key before it
    std::string second;
    words >> second;
    if (owner == "-") {
      (void)TPArchiveCrypto::key("service-probe", false);
      // After "-" both calls below offer the same identifier, so the answer shows whether one
      // offered after a key lookup still counts.
      owner = second;
    }
    TPArchiveCrypto::adoptBundleIdentifier(owner);
    TPArchiveCrypto::adoptBundleIdentifier(second);
    return TPArchiveCrypto::keychainService();
  }
  if (verb == "count") return "count " + std::to_string(countItems(owner));
  if (verb == "cache-replace") {
    std::string root, sourcePath, hold;
    words >> root >> sourcePath >> hold;
    std::ifstream in(sourcePath, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    Bytes source((std::istreambuf_iterator<char>(in)), {});
    auto scope = scopeOf(owner, source);
    const std::filesystem::path folder(root);
    // The storage takes the parent directory and the folder name separately, so the single path
    // argument is split here.
    auto storage = TPSourceCacheStorage::make(folder.parent_path().string(), folder.filename().string(), 4 * 1048576,
                                              64 * 1048576);
    if (!storage) return describe(storage.error());
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // One time serves both prepare and commit, so the time spent between them can't affect the
    // result.
    Date now = Date::now();
    auto prepared = storage.value().prepare(scope, source, 7200, now, std::make_shared<TPSourceCacheRequest>());
    if (!prepared) return describe(prepared.error());
    if (hold == "hold") {  // prepared, and never committed: the test kills it here
      std::fputs("prepared\n", stdout);
      std::fflush(stdout);
      // pause returns after a handled signal, hence the loop; only ending the process gets out of
      // it.
      for (;;) ::pause();
    }
    auto committed = storage.value().commit(prepared.value(), now);
    return committed ? "done" : describe(committed.error());
  }
  return "unknown helper command";
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing

int main(int argc, char** argv) {
  // Checked before Qt and GoogleTest are set up, so a helper prints nothing but its own lines.
  if (const char* command = std::getenv("TOLVO_SERVICES_HELPER")) {
    std::string line = tolvo_pdf::macos::testing::runCommand(command) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    // _Exit runs no exit handlers or static destructors and need not flush stdio, so the flush
    // above is required. The status is 0 even for an error, so the parent must read the line.
    std::_Exit(0);
  }
  // Lives until main returns, so tests that need a Qt application object have one throughout.
  QCoreApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
