// Stable least-significant-digit radix sort of builder entries by the low bits
// of their keys. The builder's entries arrive in ascending position order
// within each partition, so sorting them stably by key orders them by (key,
// position) without comparing positions at all.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "index/index_file.hpp"

// A builder entry that keeps only the key bits below its partition (the
// partition implies the rest): eight bytes in place of twelve.
struct compact_entry {
  uint32_t low;  // key bits below the partition
  uint32_t pos;
};
static_assert(sizeof(compact_entry) == 8);

inline uint64_t sort_key(const twoint3_hash& e) { return e.key; }
inline uint64_t sort_key(const compact_entry& e) { return e.low; }

// Sorts entries [0, n) stably by sort_key & (2^key_bits - 1) (key_bits 0 to
// 64), using scratch (room for n entries). Key bits above key_bits must be
// equal across the entries (the builder sorts one partition at a time).
template <typename Entry>
void radix_sort_by_key(Entry* entries, Entry* scratch, size_t n, unsigned key_bits) {
  // Digits of up to 11 bits: 2048 counters (16 KiB) per pass stay in the
  // first level cache beside the two streams of entries.
  constexpr unsigned MAX_DIGIT_BITS = 11;
  if (n < 2 || key_bits == 0) return;
  key_bits = std::min(key_bits, 64u);
  const unsigned passes = (key_bits + MAX_DIGIT_BITS - 1) / MAX_DIGIT_BITS;
  const unsigned width = (key_bits + passes - 1) / passes;  // balanced digits
  const uint64_t digit_mask = (uint64_t{1} << width) - 1;
  const size_t radix = size_t{1} << width;

  // All the passes' counts in one read of the entries.
  std::vector<uint64_t> counts(static_cast<size_t>(passes) * radix, 0);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t key = sort_key(entries[i]);
    for (unsigned p = 0; p < passes; ++p) ++counts[p * radix + ((key >> (p * width)) & digit_mask)];
  }

  Entry* from = entries;
  Entry* to = scratch;
  for (unsigned p = 0; p < passes; ++p) {
    uint64_t* count = counts.data() + p * radix;
    const unsigned shift = p * width;
    // A digit that every entry shares moves nothing.
    if (count[(sort_key(from[0]) >> shift) & digit_mask] == n) continue;
    uint64_t sum = 0;
    for (size_t d = 0; d < radix; ++d) {
      const uint64_t c = count[d];
      count[d] = sum;
      sum += c;
    }
    for (size_t i = 0; i < n; ++i) to[count[(sort_key(from[i]) >> shift) & digit_mask]++] = from[i];
    std::swap(from, to);
  }
  if (from != entries) std::memcpy(static_cast<void*>(entries), from, n * sizeof(Entry));
}
