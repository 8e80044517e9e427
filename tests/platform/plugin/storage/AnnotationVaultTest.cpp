/*
 * Runs the vault against a real folder and the real keyring, and looks at what is left behind when
 * opening is refused. Each test has a fresh folder, a random owner and a random store name, and
 * open() uses these same values each time, so a second call meets the store that the first one
 * made. Tests of a lost, locked or replaced key compare contentsUnder() before and after, because
 * a refusal must leave the stored bytes as they were.
 */
#include "platform/plugin/storage/AnnotationVault.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "StorageFixtures.h"
#include "core/sync/AnnotationReplica.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::storage_test {
namespace {

namespace fs = std::filesystem;

constexpr char kKeyMessage[] = "Annotation recovery key unavailable; existing notes retained";

class AnnotationVaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keyring.available());
    recovery = root / "recovery";
    fs::create_directory(recovery);
    // The mode of a new directory depends on the umask, and the vault refuses a recovery folder
    // that group or others can read, so the mode is set outright.
    fs::permissions(recovery, fs::perms::owner_all, fs::perm_options::replace);
  }

  std::unique_ptr<AnnotationVault> open() { return std::make_unique<AnnotationVault>(recovery, owner, name, scope); }
  std::string store() const { return recovery + "/" + name + ".objects-v1"; }

  // Commits a first checkpoint, so that the store holds a sealed head and objects.
  void commitFirstCheckpoint(AnnotationVault& vault) {
    drawing::AnnotationReplica replica(vault.objects(), vault.document(), {PageSize{200, 100}},
                                       drawing::SourceGeometryPrecision::singlePrecision);
    // With nothing to bring over and an empty store, opening is what writes the checkpoint. The
    // root is then read from the vault's document, not from the replica.
    replica.open({}, std::nullopt, false, {}, {}, {});
    ASSERT_TRUE(vault.document().checkpoint().root);
  }

  TempDirectory root;
  std::string recovery;
  KeyringView keyring;
  std::string owner = uniqueMember();
  std::string name = randomHex();
  drawing::AnnotationNamespace scope{randomHex(), randomHex(), randomHex()};
};

TEST_F(AnnotationVaultTest, RefusesBadNamesAndOpenDirectories) {
  // randomHex() gives 64 characters, so this name has 63.
  EXPECT_ERROR(AnnotationVault(recovery, owner, name.substr(1), scope), "Invalid annotation storage session");
  EXPECT_ERROR(AnnotationVault(recovery, "", name, scope), "Invalid annotation storage session");
  EXPECT_ERROR(AnnotationVault(recovery, owner, name, {"x", scope.source, scope.legacy}),
               "Invalid annotation storage session");
  // The length is right and only the case is wrong, which a later check with its own message
  // reports.
  EXPECT_ERROR(AnnotationVault(recovery, owner, "A" + name.substr(1), scope), "Invalid annotation recovery identity");

  fs::permissions(recovery,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  fs::perm_options::replace);
  EXPECT_ERROR(open(), "Private annotation directory unavailable; existing notes retained");
  // Made private again, so that the next refusals come from the store's path and not from its
  // parent.
  fs::permissions(recovery, fs::perms::owner_all, fs::perm_options::replace);

  std::ofstream(store()) << "not a directory";
  EXPECT_ERROR(open(), "Invalid annotation storage directory");
  fs::remove(store());
  fs::create_directory(store());
  fs::permissions(store(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
  EXPECT_ERROR(open(), "Invalid annotation storage directory");
  // None of these refusals made a key.
  EXPECT_EQ(keyring.count(owner), 0);
}

TEST_F(AnnotationVaultTest, ANewStoreMakesOneKeyAndOneWriter) {
  {
    auto vault = open();
    EXPECT_EQ(keyring.count(owner), 1);
    EXPECT_EQ(modeOf(store()), 0700);
    commitFirstCheckpoint(*vault);
    // The first vault is still alive here. Its end at the close of the block is what lets the next
    // open() succeed.
    EXPECT_ERROR(open(), "Annotation document is already open for writing");
  }
  auto reopened = open();
  EXPECT_TRUE(reopened->document().checkpoint().root);
  EXPECT_EQ(keyring.count(owner), 1);
}

// The key of an existing store is never made again: a lost one fails, and every stored byte stays.
TEST_F(AnnotationVaultTest, ALostKeyLeavesTheStoreAndMakesNoKey) {
  // The temporary vault is destroyed at the end of this statement, so the store is closed before
  // its contents are recorded.
  commitFirstCheckpoint(*open());
  auto before = contentsUnder(store());
  keyring.remove(owner);
  ASSERT_EQ(keyring.count(owner), 0);

  // The status tells the causes apart: -25300 for a key that is gone, -25308 in the test with a
  // locked keyring.
  EXPECT_ERROR(open(), std::string(kKeyMessage) + "; key_status=osstatus:-25300");
  EXPECT_EQ(keyring.count(owner), 0);
  EXPECT_EQ(contentsUnder(store()), before);
}

TEST_F(AnnotationVaultTest, ALockedKeyringLeavesTheStoreAndMakesNoKey) {
  commitFirstCheckpoint(*open());
  auto before = contentsUnder(store());
  std::string other = randomHex();
  ASSERT_TRUE(keyring.lock());
  EXPECT_ERROR(open(), std::string(kKeyMessage) + "; key_status=osstatus:-25308");
  // Nor does a new store start while its key cannot be made.
  std::string newOwner = uniqueMember();
  EXPECT_ERROR(AnnotationVault(recovery, newOwner, other, scope),
               std::string(kKeyMessage) + "; key_status=osstatus:-25308");
  // The default collection is shared with other tests, and the last open() below needs to read its
  // key again.
  ASSERT_TRUE(keyring.unlock(kTestKeyringPassword));

  EXPECT_EQ(keyring.count(newOwner), 0);
  // A failure to make the key must not leave an empty store directory behind.
  EXPECT_FALSE(fs::exists(recovery + "/" + other + ".objects-v1"));
  EXPECT_EQ(contentsUnder(store()), before);
  EXPECT_TRUE(open()->document().checkpoint().root);
}

TEST_F(AnnotationVaultTest, AHeadUnderAnotherKeyDoesNotOpen) {
  commitFirstCheckpoint(*open());
  auto before = contentsUnder(store());
  keyring.remove(owner);
  ASSERT_TRUE(TPArchiveCrypto::key(owner, true));  // a new key where the old one was
  // A key is found this time, so the refusal comes from the head, which was sealed under the old
  // one.
  EXPECT_ERROR(open(), "Cannot authenticate annotation storage; existing notes retained");
  EXPECT_EQ(contentsUnder(store()), before);
}

}  // namespace
}  // namespace tolvo_pdf::macos::storage_test
