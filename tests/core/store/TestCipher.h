#pragma once

#include <cstdint>

#include "core/store/posix/AnnotationFileStore.h"

namespace tolvo_pdf::store_test {

/// AES-256-GCM with a fresh random nonce, combined form (nonce, ciphertext, tag), the context as associated data
/// after an owner prefix; the key is derived from `keySeed`. `open` throws `Error` when the tag does not verify.
posix::AnnotationCipher aesGcmCipher(std::uint8_t keySeed = 1);

}  // namespace tolvo_pdf::store_test
