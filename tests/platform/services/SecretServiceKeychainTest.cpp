/*
 * Runs the keychain code in helper processes and compares the text they answer with the expected
 * text. Several tests start a keyring daemon of their own, then stop and restart it between
 * commands, with or without unlocking it. The last word of a key command is 1 when a missing key
 * may be created and 0 when it may only be looked up. Count commands then show whether a failed or
 * racing call left an extra item behind.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/Hex.h"
#include "core/base/Random.h"
#include "support/PrivateKeyring.h"

namespace tolvo_pdf::macos {
namespace {

using testing::Child;
using testing::PrivateKeyring;

// Eight random bytes become 16 hex digits, so no test meets a key stored by another. The name
// holds no space, which would split the helper's command.
std::string freshOwner() {
  std::array<std::uint8_t, 8> bytes;
  randomBytes(bytes);
  return "owner-" + toHex(bytes);
}

TEST(SecretServiceKeychain, AKeyIsCreatedOnceAndSurvivesARestartOfTheDaemon) {
  PrivateKeyring keyring;
  keyring.start(true);
  std::string owner = freshOwner();
  EXPECT_EQ(keyring.helper("key " + owner + " 0"), "error NSOSStatusErrorDomain -25300");
  EXPECT_EQ(keyring.helper("count " + owner), "count 0");
  std::string created = keyring.helper("key " + owner + " 1");
  ASSERT_EQ(created.rfind("ok ", 0), 0u) << created;
  EXPECT_EQ(created.size(), 3u + 64u);
  EXPECT_EQ(keyring.helper("key " + owner + " 1"), created);
  EXPECT_EQ(keyring.helper("count " + owner), "count 1");

  keyring.stop();
  // A stopped daemon gives another code than the absent key above, so an outage cannot pass for a
  // missing key.
  EXPECT_EQ(keyring.helper("key " + owner + " 0"), "error NSOSStatusErrorDomain -25291");
  keyring.start(true);
  // Flag 0 rules out a new key here, so the equal text must come from what the daemon stored.
  EXPECT_EQ(keyring.helper("key " + owner + " 0"), created);
  EXPECT_EQ(keyring.helper("count " + owner), "count 1");
}

TEST(SecretServiceKeychain, ALockedKeyringFailsWithoutPromptOrNewItem) {
  PrivateKeyring keyring;
  keyring.start(true);
  std::string stored = freshOwner();
  std::string missing = freshOwner();
  ASSERT_EQ(keyring.helper("key " + stored + " 1").rfind("ok ", 0), 0u);
  std::string key = keyring.helper("key " + stored + " 0");

  // Started without the password, the daemon has the login keyring on disk but locked.
  keyring.stop();
  keyring.start(false);
  EXPECT_EQ(keyring.helper("key " + stored + " 0"), "error NSOSStatusErrorDomain -25308");
  EXPECT_EQ(keyring.helper("key " + stored + " 1"), "error NSOSStatusErrorDomain -25308");
  // Creation is refused as well: while the keyring is locked, nothing can tell whether a key
  // already exists, and a new one could become a second key.
  EXPECT_EQ(keyring.helper("key " + missing + " 1"), "error NSOSStatusErrorDomain -25308");

  keyring.stop();
  keyring.start(true);
  EXPECT_EQ(keyring.helper("key " + stored + " 0"), key);
  EXPECT_EQ(keyring.helper("count " + stored), "count 1");
  EXPECT_EQ(keyring.helper("count " + missing), "count 0");
}

TEST(SecretServiceKeychain, AKeyringWithoutADefaultCollectionIsNeverMistakenForAMissingKey) {
  PrivateKeyring keyring;
  keyring.start(false);  // a new home: no login keyring exists, and none may be created
  std::string owner = freshOwner();
  EXPECT_EQ(keyring.helper("key " + owner + " 1"), "error NSOSStatusErrorDomain -25307");
  EXPECT_EQ(keyring.helper("key " + owner + " 0"), "error NSOSStatusErrorDomain -25307");
  EXPECT_EQ(keyring.helper("count " + owner), "count 0");
}

// Keys are looked up under the host's bundle for the life of the process: a later identifier, or one offered
// after the first key fetch, changes nothing.
TEST(SecretServiceKeychain, TheServiceNameIsFixedOnce) {
  EXPECT_EQ(testing::runHelper("service org.example.notes org.example.other"), "org.example.notes.tolvopdf.desktop.v1");
  // A dash means no identifier at the first fetch. The default prefix then stays, even though an
  // identifier is offered afterwards.
  EXPECT_EQ(testing::runHelper("service - org.example.notes"), "tolvopdf.host.tolvopdf.desktop.v1");
}

TEST(SecretServiceKeychain, TwoProcessesCreatingAtOnceEndWithOneKey) {
  for (int round = 0; round < 4; ++round) {
    std::string owner = freshOwner();
    std::string barrier = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/start-" + owner;
    std::vector<std::unique_ptr<Child>> writers;
    for (int i = 0; i < 2; ++i)
      writers.push_back(std::make_unique<Child>(
          std::vector<std::string>{testing::selfPath()},
          std::map<std::string, std::string>{{"TOLVO_SERVICES_HELPER", "key " + owner + " 1 " + barrier}}));
    // Both helpers must be waiting before the barrier file appears; otherwise one could finish
    // before the other had started, and nothing would race.
    for (auto& writer : writers) ASSERT_EQ(writer->readLine(), "waiting");
    std::ofstream(barrier).put('x');
    std::string first = writers[0]->finish();
    std::string second = writers[1]->finish();
    EXPECT_EQ(first.rfind("ok ", 0), 0u) << first;
    // The process that loses the race must return the winner's key, not the one it made itself.
    EXPECT_EQ(first, second);
    EXPECT_EQ(testing::runHelper("count " + owner), "count 1");
    std::remove(barrier.c_str());
  }
}

}  // namespace
}  // namespace tolvo_pdf::macos
