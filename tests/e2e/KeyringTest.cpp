// A keyring that cannot be asked is no damage: the host is told so, in words it can tell from a damaged file,
// nothing stored changes, no key is made, and every note is there once the keyring answers again.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "tests/e2e/EditorHost.h"
#include "tests/platform/services/support/PrivateKeyring.h"

namespace tolvo_pdf::e2e {
namespace {

using macos::testing::Child;
using macos::testing::PrivateKeyring;

// The keyring item of the e2e member's key, as the host names it.
constexpr char kKeyService[] = "app.tolvo.pdf.tolvopdf.desktop.v1";
constexpr char kMember[] = "e2e";

/// Every file under `root` with its bytes.
std::map<std::string, Bytes> filesUnder(const std::filesystem::path& root) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[entry.path().lexically_relative(root).string()] = testing::readFile(entry);
  }
  return files;
}

std::string secretService(const PrivateKeyring& keyring, const std::vector<std::string>& call) {
  std::vector<std::string> argv{"dbus-send", "--print-reply", "--dest=org.freedesktop.secrets",
                                "/org/freedesktop/secrets"};
  argv.insert(argv.end(), call.begin(), call.end());
  return Child(argv, keyring.environment()).finish();
}

/// Whether the default collection reads as locked.
bool defaultCollectionLocked(const PrivateKeyring& keyring) {
  std::vector<std::string> argv{"dbus-send",
                                "--print-reply",
                                "--dest=org.freedesktop.secrets",
                                "/org/freedesktop/secrets/aliases/default",
                                "org.freedesktop.DBus.Properties.Get",
                                "string:org.freedesktop.Secret.Collection",
                                "string:Locked"};
  return Child(argv, keyring.environment()).finish().find("boolean true") != std::string::npos;
}

/// Locks the default collection through the Secret Service, and asks again until it reads as locked: a daemon under
/// load has been seen to answer a lock and stay unlocked.
void lockDefaultCollection(const PrivateKeyring& keyring) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    secretService(keyring,
                  {"org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/aliases/default"});
    if (defaultCollectionLocked(keyring)) return;
  }
  FAIL() << "the keyring's default collection did not lock";
}

/// The items that hold the member's key, locked ones included.
int keyItems(const PrivateKeyring& keyring) {
  std::string reply =
      secretService(keyring, {"org.freedesktop.Secret.Service.SearchItems",
                              std::string("dict:string:string:service,") + kKeyService + ",account," + kMember});
  int items = 0;
  for (std::size_t at = reply.find("object path"); at != std::string::npos; at = reply.find("object path", at + 1))
    ++items;
  return items;
}

/// Where the notes were saved, and how the document is opened again: a legacy recovery file is also read by the
/// first object-mode opening, which moves its notes into the object store.
struct Route {
  Mode saved;
  Mode opened;
};

std::string routeName(const ::testing::TestParamInfo<Route>& route) {
  std::string saved = modeName(route.param.saved);
  return route.param.opened == route.param.saved ? saved : saved + "Then" + modeName(route.param.opened);
}

class UnreachableKeyring : public ::testing::TestWithParam<Route> {
 protected:
  testing::ScratchDirectory dataHome_;
};

TEST_P(UnreachableKeyring, LeavesEveryNoteAsItWasAndSaysToTryAgain) {
  const Mode opened = GetParam().opened;
  PrivateKeyring keyring;
  keyring.start(true);
  const auto variables = keyring.environment();
  const std::vector<std::string> environment{"DBUS_SESSION_BUS_ADDRESS=" + variables.at("DBUS_SESSION_BUS_ADDRESS"),
                                             "XDG_RUNTIME_DIR=" + variables.at("XDG_RUNTIME_DIR")};
  {
    OpenSample first(dataHome_, GetParam().saved, environment);
    first.drawStroke();
    ASSERT_TRUE(first.waitUntilSaved(1)) << first.state().dump();
    ASSERT_TRUE(first.host().request(call("close")).contains("result"));
    ASSERT_EQ(first.host().finish(), 0);
  }
  const auto stored = filesUnder(dataHome_.path());
  ASSERT_EQ(keyItems(keyring), 1);

  struct Case {
    const char* name;
    std::function<void()> makeUnreachable;
    const char* keyStatus;  // what object mode reports of the keyring
  };
  const Case cases[] = {
      {"locked through the Secret Service", [&] { lockDefaultCollection(keyring); }, "-25308"},
      {"not running", [&] { keyring.stop(); }, "-25291"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.makeUnreachable();
    HostProcess host(dataHome_.path().string(), {"--script"}, environment);
    Json reply = openSampleIn(host, opened);
    ASSERT_TRUE(reply.contains("error")) << reply.dump();
    const Json& error = reply["error"];
    if (opened == Mode::legacy) {
      EXPECT_EQ(error["message"], "Local recovery is unavailable. Your saved edits were preserved. Try again.");
      EXPECT_EQ(error["details"], Json::object());
    } else {
      EXPECT_EQ(error["message"], std::string("Annotation recovery key unavailable; existing notes retained; "
                                              "key_status=osstatus:") +
                                      c.keyStatus);
      EXPECT_EQ(error["details"]["reason"], "local_key");
    }
    EXPECT_EQ(host.finish(), 0);
    EXPECT_TRUE(filesUnder(dataHome_.path()) == stored) << "the stored notes changed";
    keyring.stop();
    keyring.start(true);
  }

  EXPECT_EQ(keyItems(keyring), 1) << "a key was made while the keyring could not be asked";
  OpenSample again(dataHome_, opened, environment);
  EXPECT_EQ(again.state()["strokes"], 1) << again.state().dump();
}

INSTANTIATE_TEST_SUITE_P(Modes, UnreachableKeyring,
                         ::testing::Values(Route{Mode::objects, Mode::objects}, Route{Mode::legacy, Mode::legacy},
                                           Route{Mode::legacy, Mode::objects}),
                         routeName);

}  // namespace
}  // namespace tolvo_pdf::e2e
