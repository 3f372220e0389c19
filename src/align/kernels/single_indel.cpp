// Direct placement of one indel between a left and a right ungapped placement.
#include <cstdint>
#include <cstdlib>

#include "align/kernels/cigar.hpp"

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
  genome.extend_one_del(l1, l2, r1, r2, read, left_start, right_end);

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
