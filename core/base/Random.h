#pragma once

#include <cstdint>
#include <span>

namespace tolvo_pdf {

/// Fills `out` from the kernel's cryptographic random source. Throws `std::system_error` when it cannot.
void randomBytes(std::span<std::uint8_t> out);

/// Fills `out` with bytes of the same source for values that must never repeat but are not secret, such as the
/// nonce of a sealed box. They are drawn a page at a time into a pool of the calling thread, so that sealing many
/// small boxes costs no system call each; the pool is wiped in a forked child, which therefore never repeats the
/// parent's bytes. Where the system cannot wipe it, or for more than the pool holds, it is `randomBytes`.
void randomNonceBytes(std::span<std::uint8_t> out);

}  // namespace tolvo_pdf
