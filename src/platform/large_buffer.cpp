// platform/large_buffer.cpp
#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace kx {

void advise_large_buffer(const void* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  auto begin = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  std::uintptr_t end = (begin + size) & ~(kHugePage - 1);
  if (end <= first) return;
  // A refusal (no huge pages in this kernel) leaves the ordinary pages.
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace kx
