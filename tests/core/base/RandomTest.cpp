#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>
#include <vector>

#include "core/base/Random.h"

namespace tolvo_pdf {
namespace {

using Nonce = std::array<std::uint8_t, 12>;

Nonce nonce() {
  Nonce out;
  randomNonceBytes(out);
  return out;
}

TEST(RandomNonceBytes, NeverRepeatsAcrossPoolRefillsAndServesLargeRequests) {
  // Well past one pool page, so that refills are crossed.
  std::set<Nonce> seen;
  for (int i = 0; i < 2000; ++i) EXPECT_TRUE(seen.insert(nonce()).second);

  std::vector<std::uint8_t> large(10000, 0);
  randomNonceBytes(large);
  EXPECT_NE(std::set<std::uint8_t>(large.begin(), large.end()).size(), 1u);
}

TEST(RandomNonceBytes, ForkedChildDrawsOtherBytesThanItsParent) {
  // The parent's pool is full of bytes not yet handed out when it forks: a child that took them too would seal
  // under the parent's next nonces.
  nonce();
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Nonce drawn = nonce();
    _exit(::write(pipe[1], drawn.data(), drawn.size()) == static_cast<ssize_t>(drawn.size()) ? 0 : 1);
  }
  Nonce mine = nonce();
  Nonce theirs{};
  ASSERT_EQ(::read(pipe[0], theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(pipe[0]);
  ::close(pipe[1]);
  EXPECT_NE(mine, theirs);
}

}  // namespace
}  // namespace tolvo_pdf
