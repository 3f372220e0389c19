/*
 * Rounds address ranges to page boundaries for madvise, and builds on that a background thread
 * that maps a table slice by slice and a copy into advised memory.
 */
#include "index/huge_pages.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

void advise_huge_pages(const void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t huge = uintptr_t{1} << 21;
  // Rounded inwards, so neighbouring memory is not advised: 10 MiB starting at address 3 MiB gives
  // the range from 4 to 12 MiB.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(huge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

bool populate_pages(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr uintptr_t page = 4096;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
  // With begin rounded down, zero bytes could still leave a non-empty range.
  if (bytes == 0) return true;
  return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
#else
  (void)data;
  (void)bytes;
  return false;
#endif
}

namespace {
// The stop flag is read between slices, so the destructor waits for at most one of them.
constexpr size_t POPULATE_SLICE = size_t{16} << 20;
}  // namespace

page_populator::page_populator(void* data, size_t bytes) {
  constexpr size_t SLICE = POPULATE_SLICE;
  if (bytes < SLICE) return;
  try {
    thread_ = std::thread([this, base = static_cast<uint8_t*>(data), bytes] {
      for (size_t from = 0; from < bytes && !stop_.load(std::memory_order_relaxed); from += POPULATE_SLICE)
        if (!populate_pages(base + from, std::min(POPULATE_SLICE, bytes - from))) return;
    });
  } catch (const std::system_error&) {
    // No thread: the fillers take the faults themselves.
  }
}

page_populator::~page_populator() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void rehome_on_huge_pages(std::vector<uint8_t>& bytes) {
  constexpr size_t worth = size_t{4} << 21;
  if (bytes.size() < worth) return;
  std::vector<uint8_t> fresh;
  // Reserving allocates without writing elements, so the advice precedes the first touch by
  // assign(). Only this step can throw, while bytes is still intact.
  fresh.reserve(bytes.size());
  advise_huge_pages(fresh.data(), fresh.capacity());
  fresh.assign(bytes.begin(), bytes.end());
  bytes.swap(fresh);
}
