#include "align/kernels/single_indel.hpp"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr uint64_t low_bits = 0x5555555555555555ull;

// Bit 2j set where read base (32*w + j) differs from the genome base it is
// placed on; genome base index of read base i is at + i. Bases placed outside
// the genome count as mismatches, so nothing past either end is ever read.
uint64_t mismatch_word(const bit_DNA_t& read, const bit_DNA_t& genome, int64_t at, uint64_t w) {
  const uint64_t n = read.size();
  const uint64_t from = 32 * w;
  const uint64_t count = n - from < 32 ? n - from : 32;
  const uint64_t valid = count == 32 ? ~0ull : (1ull << (2 * count)) - 1;
  const uint64_t r = read.bases_word(from, n);
  const int64_t g_size = static_cast<int64_t>(genome.size());
  const int64_t g_from = at + static_cast<int64_t>(from);
  // Read bases j in [lo, hi) of this word lie on the genome.
  int64_t lo = g_from < 0 ? -g_from : 0;
  int64_t hi = g_size - g_from;
  if (lo > static_cast<int64_t>(count)) lo = static_cast<int64_t>(count);
  if (hi > static_cast<int64_t>(count)) hi = static_cast<int64_t>(count);
  uint64_t diff_bits = 0;
  if (hi > lo) {
    const uint64_t g =
        genome.bases_word(static_cast<uint64_t>(g_from + lo), static_cast<uint64_t>(g_from + hi)) << (2 * lo);
    const uint64_t x = r ^ g;
    diff_bits = (x | (x >> 1)) & low_bits;
  }
  uint64_t inside = 0;
  if (hi > lo) {
    const uint64_t upto_hi = hi >= 32 ? ~0ull : (1ull << (2 * hi)) - 1;
    const uint64_t below_lo = lo >= 32 ? ~0ull : (1ull << (2 * lo)) - 1;
    inside = upto_hi & ~below_lo;
  }
  return (diff_bits | (low_bits & ~inside)) & valid & low_bits;
}

}  // namespace

void extend_one_del(const bit_DNA_t& genome, int& l1, int& l2, int& r1, int& r2, const bit_DNA_t& read,
                    unsigned int left_start, unsigned int right_end) {
  const int n = static_cast<int>(read.size());
  l1 = l2 = 0;
  r1 = r2 = n;
  if (left_start > genome.size()) return;
  const uint64_t words = (read.size() + 31) / 32;

  // Left placement: read base i (1-based) on genome position left_start + i - 1.
  const int64_t left_at = static_cast<int64_t>(left_start) - 1;
  int found = 0;
  for (uint64_t w = 0; w < words && found < 2; ++w) {
    uint64_t m = mismatch_word(read, genome, left_at, w);
    while (m != 0 && found < 2) {
      const int i = static_cast<int>(32 * w) + __builtin_ctzll(m) / 2 + 1;
      (found++ == 0 ? l1 : l2) = i;
      m &= m - 1;
    }
  }

  // Right placement: read base i on genome position right_end - n + i, scanned
  // from the read end down.
  const int64_t right_at = static_cast<int64_t>(right_end) - n;
  found = 0;
  for (uint64_t w = words; w-- > 0 && found < 2;) {
    uint64_t m = mismatch_word(read, genome, right_at, w);
    while (m != 0 && found < 2) {
      const int top = 63 - __builtin_clzll(m);
      const int i = static_cast<int>(32 * w) + top / 2 + 1;
      (found++ == 0 ? r1 : r2) = i;
      m &= ~(1ull << top);
    }
  }
}

int ordered_align(const bit_DNA_t& read, const bit_DNA_t& genome, unsigned int left_start,
                  unsigned int right_end, int shift, std::string& cigar, mm_gap_t& counts, int limit,
                  int match, int sub, int open, int ext) {
  const int n = static_cast<int>(read.size());
  if (static_cast<int64_t>(right_end) < n) return -1;
  const int m = std::abs(shift);
  counts.mismatches = 0;
  counts.gap_opens = 1;
  counts.gap_exts = m - 1;
  // A zero shift is no indel at all, and a 0I run is no valid CIGAR.
  if (m == 0) return -1;
  int penalty = open + ext * m;

  int l1, l2, r1, r2;
  extend_one_del(genome, l1, l2, r1, r2, read, left_start, right_end);

  int t = 0, mismatches = 0, right_run = 0;
  char gap = 'D';
  if (shift > 0) {
    if (r1 < l1) {
      t = l1;
    } else if (r1 < l2) {
      t = l2, mismatches = 1;
    } else if (r2 < l1) {
      t = l1, mismatches = 1;
    } else if (r2 < l2) {
      t = l2, mismatches = 2;
    } else {
      return -1;
    }
    right_run = n - t + 1;
  } else {
    gap = 'I';
    penalty += match * m;
    if (r1 - l1 <= m - 1) {
      t = l1;
    } else if (r1 - l2 <= m - 1) {
      t = l2, mismatches = 1;
    } else if (r2 - l1 <= m - 1) {
      t = l1, mismatches = 1;
    } else if (r2 - l2 <= m - 1) {
      t = l2, mismatches = 2;
    } else {
      return -1;
    }
    right_run = n - m - t + 1;
  }
  penalty += mismatches * (match + sub);
  counts.mismatches = mismatches;
  if (penalty > limit || right_run <= 0 || t < 2) return -1;
  cigar = std::to_string(t - 1) + "M" + std::to_string(m) + gap + std::to_string(right_run) + "M";
  return penalty;
}
