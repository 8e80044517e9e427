/*
 * Obtains and returns private anonymous mappings, turning a failed mmap into std::bad_alloc;
 * unmapping needs the same byte count.
 */
#include "core/base/MappedMemory.h"

#include <sys/mman.h>

namespace tolvo_pdf {

void* mapPages(std::size_t bytes) {
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  return pages;
}

void unmapPages(void* pages, std::size_t bytes) noexcept { ::munmap(pages, bytes); }

}  // namespace tolvo_pdf
