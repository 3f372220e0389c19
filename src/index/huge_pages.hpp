// Asks the kernel to back a large, not yet touched table with huge pages: the
// lookups land on random places in tables of many megabytes, and with 4 KiB
// pages nearly every one of them also misses the TLB. Only advice: where the
// kernel declines, the table keeps ordinary pages.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// Advises the 2 MiB-aligned part of [data, data + bytes).
void advise_huge_pages(const void* data, size_t bytes);

// Moves bytes into fresh, advised memory, for a table that was filled in
// pieces before its size was known (advice after the pages are touched comes
// too late). Tables under a few huge pages are left as they are. Throws
// std::bad_alloc; the table is then unchanged.
void rehome_on_huge_pages(std::vector<uint8_t>& bytes);

// Has the kernel map [data, data + bytes) writable now, without changing what
// it holds: a table about to be filled has its page faults (and the huge
// pages' clearing) taken on the caller's thread, so that several threads can
// share them out before the writers arrive. Safe while others write the same
// memory. False where the kernel does not offer it (nothing is done then).
bool populate_pages(void* data, size_t bytes);

// populate_pages() over a table on a thread of its own, slice after slice
// from the front, while others fill the table: the kernel maps fresh memory
// no faster on several threads than on one, and the fillers (who reach the
// pages in the same order) find them mapped. Stops early when destroyed.
class page_populator {
 public:
  page_populator(void* data, size_t bytes);
  ~page_populator();
  page_populator(const page_populator&) = delete;
  page_populator& operator=(const page_populator&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
