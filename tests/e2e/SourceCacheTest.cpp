/*
 * Sends one host process a read, a prepare, a second read, a commit and a last read, in that
 * order, so the same entry is seen absent, then pending, then whole.
 */
#include <gtest/gtest.h>

#include "core/base/Sha256.h"
#include "tests/e2e/HostProcess.h"

namespace tolvo_pdf::e2e {
namespace {

// A source cached through the real library and keyring: prepared, committed and read back.
TEST(SourceCache, APreparedAndCommittedSourceReadsBack) {
  const std::string source = "%PDF-1.7\n%%EOF\n";
  Json scope = Json::array({"tolvo", "e2e-owner", "doc", "v1", "pdf", sha256Hex(asBytes(source))});
  // Hash and request must use this one string: storageKey is the SHA-256 of exactly these bytes.
  std::string canonical = scope.dump();
  Json arguments = {{"scope", canonical},
                    {"storageKey", sha256Hex(asBytes(canonical))},
                    {"maximumEntryBytes", 1048576},
                    {"maximumTotalBytes", 4 * 1048576}};
  std::string hex;
  // Unsigned, so that c >> 4 stays within 0 to 15 as an index; '%' is 0x25 and becomes "25".
  for (unsigned char c : source) {
    static const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  auto call = [](const char* method, Json args) {
    return Json{{"call", "tolvo_pdf/source-cache"}, {"method", method}, {"args", std::move(args)}}.dump();
  };
  const std::string id = "00000000000000000000000000000001";
  Json prepare = arguments;
  prepare["requestId"] = id;
  prepare["lifetimeSeconds"] = 600;
  prepare["bytes"] = {{"$hex", hex}};
  Json read = arguments;
  read["requestId"] = "00000000000000000000000000000002";
  read["maximumBytes"] = 4096;
  HostProcess host;
  // A miss is a result whose bytes are null, not an error.
  EXPECT_EQ(host.request(call("read", read)),
            (Json{{"result", {{"contractVersion", 1}, {"requestId", read["requestId"]}, {"bytes", nullptr}}}}));
  EXPECT_EQ(host.request(call("prepare", prepare)), (Json{{"result", {{"contractVersion", 1}, {"requestId", id}}}}));
  // The entry is prepared but not committed, so the same read now fails.
  EXPECT_EQ(host.request(call("read", read))["error"]["code"], "cache_busy");
  // Commit carries only the request id, which must be the one prepare used.
  EXPECT_EQ(host.request(call("commit", {{"requestId", id}})),
            (Json{{"result", {{"contractVersion", 1}, {"requestId", id}}}}));
  Json answer = host.request(call("read", read));
  EXPECT_EQ(answer["result"]["bytes"], (Json{{"$hex", hex}})) << answer.dump();
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tolvo_pdf::e2e
