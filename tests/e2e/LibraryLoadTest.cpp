#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/AllocatorProbe.h"

namespace tolvo_pdf::e2e {
namespace {

#if defined(TOLVO_GLIBC_ALLOCATOR)

enum Outcome : int { kUnchanged = 0, kChanged = 1, kNotLoaded = 2, kUnobservable = 3 };

// In a process of its own, so that the library is loaded into an allocator that nothing else has set.
TEST(LibraryLoad, LoadingTheLibraryLeavesTheHostsAllocatorAsItWas) {
  const std::string library = std::string(TOLVO_BINARY_DIR) + "/libtolvo_pdf.so";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!test::freedLargeBlockIsReused()) ::_exit(kUnobservable);
    if (!::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) ::_exit(kNotLoaded);
    ::_exit(test::freedLargeBlockIsReused() ? kUnchanged : kChanged);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kUnchanged)
      << "1: a freed 8 MiB block comes back as a fresh mapping; 2: not loaded; 3: not observable here";
}

#endif

}  // namespace
}  // namespace tolvo_pdf::e2e
