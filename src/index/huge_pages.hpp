// Asks the kernel to back a large, not yet touched table with huge pages: the
// lookups land on random places in tables of many megabytes, and with 4 KiB
// pages nearly every one of them also misses the TLB. Only advice: where the
// kernel declines, the table keeps ordinary pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Advises the 2 MiB-aligned part of [data, data + bytes).
void advise_huge_pages(const void* data, size_t bytes);

// Moves bytes into fresh, advised memory, for a table that was filled in
// pieces before its size was known (advice after the pages are touched comes
// too late). Tables under a few huge pages are left as they are. Throws
// std::bad_alloc; the table is then unchanged.
void rehome_on_huge_pages(std::vector<uint8_t>& bytes);
