#include "index/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

void advise_huge_pages(const void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t huge = uintptr_t{1} << 21;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(huge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void rehome_on_huge_pages(std::vector<uint8_t>& bytes) {
  constexpr size_t worth = size_t{4} << 21;
  if (bytes.size() < worth) return;
  std::vector<uint8_t> fresh;
  fresh.reserve(bytes.size());
  advise_huge_pages(fresh.data(), fresh.capacity());
  fresh.assign(bytes.begin(), bytes.end());
  bytes.swap(fresh);
}
