// Asks the kernel to back a large, not yet touched table with huge pages: the
// lookups land on random places in tables of many megabytes, and with 4 KiB
// pages nearly every one of them also misses the TLB. Only advice: where the
// kernel declines, the table keeps ordinary pages.
#pragma once

#include <cstddef>

// Advises the 2 MiB-aligned part of [data, data + bytes).
void advise_huge_pages(const void* data, size_t bytes);
