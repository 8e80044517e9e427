#include "core/base/Random.h"

#include <sys/mman.h>
#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <system_error>

namespace tolvo_pdf {

void randomBytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "random device");
    }
    filled += static_cast<std::size_t>(n);
  }
}

namespace {

constexpr std::size_t kPoolPageBytes = 4096;

/// One page: the count of bytes not yet handed out, then the bytes, handed out from the end. The page is wiped
/// on fork, so a child finds the count 0 and draws a pool of its own before its first nonce.
struct PoolPage {
  std::size_t available;
  std::uint8_t bytes[kPoolPageBytes - sizeof(std::size_t)];
};
static_assert(sizeof(PoolPage) == kPoolPageBytes);

/// The calling thread's pool, mapped at its first nonce and unmapped when the thread ends.
class NoncePool {
 public:
  NoncePool() = default;
  NoncePool(const NoncePool&) = delete;
  NoncePool& operator=(const NoncePool&) = delete;
  ~NoncePool() {
    if (page_) ::munmap(page_, kPoolPageBytes);
  }

  /// The pool, or null where the system cannot wipe it on fork.
  PoolPage* page() {
    if (!page_ && !unavailable_) map();
    return page_;
  }

 private:
  void map() {
    void* mapped = ::mmap(nullptr, kPoolPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
      unavailable_ = true;
      return;
    }
    if (::madvise(mapped, kPoolPageBytes, MADV_WIPEONFORK) != 0) {
      ::munmap(mapped, kPoolPageBytes);
      unavailable_ = true;
      return;
    }
    page_ = static_cast<PoolPage*>(mapped);
  }

  PoolPage* page_ = nullptr;
  bool unavailable_ = false;
};

}  // namespace

void randomNonceBytes(std::span<std::uint8_t> out) {
  thread_local NoncePool pool;
  PoolPage* page = out.size() <= sizeof(PoolPage::bytes) ? pool.page() : nullptr;
  if (!page) {
    randomBytes(out);
    return;
  }
  if (page->available < out.size()) {
    page->available = 0;
    randomBytes(page->bytes);
    page->available = sizeof(page->bytes);
  }
  std::uint8_t* taken = page->bytes + (page->available - out.size());
  std::memcpy(out.data(), taken, out.size());
  // Handed out once: the bytes are cleared, and the count is lowered past them.
  std::memset(taken, 0, out.size());
  page->available -= out.size();
}

}  // namespace tolvo_pdf
