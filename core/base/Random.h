#pragma once

#include <cstdint>
#include <span>

namespace tolvo_pdf {

/// Fills `out` from the kernel's cryptographic random source. Throws `std::system_error` when it cannot.
void randomBytes(std::span<std::uint8_t> out);

}  // namespace tolvo_pdf
