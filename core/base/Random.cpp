#include "core/base/Random.h"

#include <sys/random.h>

#include <cerrno>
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

}  // namespace tolvo_pdf
