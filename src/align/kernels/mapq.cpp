/*
 * Turns error counts, seed coverage and the number of rival hits into an integer quality. The
 * single-end and paired routes both measure coverage first, then either read a fixed tier when
 * there is no rival or take a base of 20 or 40 and subtract a logarithmic penalty. That penalty
 * grows with the rival count and with an error weight that the coverages control. Rescaling for
 * soft clips is a separate step that works on a quality already computed.
 */
#include "align/kernels/mapq.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "align/params.hpp"

namespace {

// The quality of an alignment without competitors.
int unique_mapq(const align_loc_t& loc, int cov_aligned, int cov_repeat, int mate, const pen_tester& pen) {
  const int errors = loc.mm_gap.mismatches + loc.mm_gap.gap_opens;
  // Long gaps are tested first, so they cap the quality at 20 however few errors there are.
  if (loc.mm_gap.gap_exts > pen.ext_len / 2) return errors >= pen.max_mm[mate] ? 5 : 20;
  if (errors >= pen.max_mm[mate]) return 25;
  if (cov_aligned <= 35) return 37;
  return cov_repeat < 25 ? 40 : 37;
}

// exp of the error term, scaled up when repetitive seeds hid part of the read;
// 1 when the aligned seeds cover the read well enough.
double competitor_weight(int errors, int divisor, int cov_aligned, int cov_repeat, int read_len, int k) {
  if (cov_aligned >= (errors + 1) * k) return 1.0;
  // Integer division: 5 errors with divisor 2 give exp(2), about 7.4.
  double g = std::exp(static_cast<double>(divisor > 0 ? errors / divisor : errors));
  // When repeats cover the whole read this divides by zero in floating point, giving infinity,
  // which scaled_quality turns into 0.
  if (cov_repeat > 0) g *= static_cast<double>(read_len) / static_cast<double>(read_len - cov_repeat);
  return g;
}

// floor(max(0, base - 4.5 ln x)); an infinite, negative or undefined
// logarithm (repeats covering the whole read) gives 0.
int scaled_quality(double base, double x) {
  if (!(x > 0.0) || std::isinf(x)) return 0;
  const double q = base - 4.5 * std::log(x);
  if (!(q > 0.0)) return 0;
  return static_cast<int>(std::floor(q));
}

}  // namespace

void calc_total_mega(std::vector<int>& aligned_pos, std::vector<int>& repeat_pos, int& cov_aligned,
                     int& cov_repeat, const pike_params_t* params) {
  const int k = params->kmer_size;
  std::sort(aligned_pos.begin(), aligned_pos.end());
  std::sort(repeat_pos.begin(), repeat_pos.end());
  int prev_end = 0, sum = 0;
  for (int p : aligned_pos) {
    // Only bases past the previous seed's end count: with k = 28, seeds at 1 and 11 add 28 and 10.
    // A duplicate position adds 0.
    sum += p < prev_end ? k - (prev_end - p) : k;
    prev_end = p + k;
  }
  cov_aligned = sum;
  const int n = static_cast<int>(aligned_pos.size());
  int total = 0, b = 0, j = 0;
  for (int q : repeat_pos) {
    while (j < n && aligned_pos[j] < q) ++j;
    const int i = j - 1;
    const int c = (i >= 0 && aligned_pos[i] < q) ? aligned_pos[i] + k : q;
    const int d = (j < n && aligned_pos[j] < q + k) ? aligned_pos[j] : q + k;
    // b is where the previous repeat seed's span ended, so overlapping repeat seeds are not
    // counted twice.
    if (d > c) total += c < b ? d - b : d - c;
    j = std::max(i, 0);
    b = d;
  }
  cov_repeat = total;
}

int calc_mapq(const align_loc_t* best, const align_loc_t* second, std::vector<int>& aligned_pos,
              std::vector<int>& repeat_pos, int& cov_aligned, int& cov_repeat, int& mm_diff, int read_len,
              int second_count, const pike_params_t* params, int mate, const pen_tester& pen) {
  // Must run before the early return below, which reads both coverages.
  calc_total_mega(aligned_pos, repeat_pos, cov_aligned, cov_repeat, params);
  if (second) mm_diff = std::max(0, second->mm_gap.mismatches - best->mm_gap.mismatches);
  if (second_count <= 0) return unique_mapq(*best, cov_aligned, cov_repeat, mate, pen);
  const int errors = best->mm_gap.mismatches + best->mm_gap.gap_opens;
  const double g =
      competitor_weight(errors, mm_diff + 1, cov_aligned, cov_repeat, read_len, params->kmer_size);
  // With weight 1 and three second-best hits, a mismatch lead of 2 gives 40 - 4.94, floored to 35;
  // a lead of 1 gives 15.
  return scaled_quality(mm_diff > 1 ? 40.0 : 20.0, g * second_count);
}

int calc_mapq_pair(const align_loc_t* loc, std::vector<int>& aligned_pos, std::vector<int>& repeat_pos,
                   int& cov_aligned, int& cov_repeat, int mm_diff, int read_len, int near_count,
                   int far_count, const pike_params_t* params, int mate, const pen_tester& pen) {
  calc_total_mega(aligned_pos, repeat_pos, cov_aligned, cov_repeat, params);
  // Any near competitor fixes the divisor at 2 and later the base at 20; mm_diff matters only when
  // all competitors are far.
  const int divisor = near_count > 0 ? 2 : far_count > 0 ? mm_diff + 1 : 1;
  if (near_count + far_count <= 0) return unique_mapq(*loc, cov_aligned, cov_repeat, mate, pen);
  const int errors = loc->mm_gap.mismatches + loc->mm_gap.gap_opens;
  const double g = competitor_weight(errors, divisor, cov_aligned, cov_repeat, read_len, params->kmer_size);
  if (near_count > 0) return scaled_quality(20.0, g * (near_count + far_count));
  return scaled_quality(40.0, g * far_count);
}

int clipped_mapq(int mapq, const align_loc_t& a, int read_len, const pike_params_t* params) {
  if (a.kind != 'N' || a.path.find('S') == std::string::npos || read_len <= 0 || params->sw_mat <= 0) return mapq;
  int64_t aligned = 0, n = 0;
  for (char c : a.path) {
    if (c >= '0' && c <= '9') {
      n = n * 10 + (c - '0');
      continue;
    }
    // Only M runs count as aligned; n restarts after each operation letter.
    if (c == 'M') aligned += n;
    n = 0;
  }
  const int64_t mm = a.mm_gap.mismatches;
  const int64_t score = params->sw_mat * (aligned - mm) - params->sw_sub * mm -
                        static_cast<int64_t>(params->sw_gap) * a.mm_gap.gap_opens -
                        static_cast<int64_t>(params->sw_ext) * a.mm_gap.gap_exts;
  const int64_t full = static_cast<int64_t>(read_len) * params->sw_mat;
  // Multiplying before dividing keeps the fraction: 50M50S without mismatches, sw_mat 1 and mapq
  // 40 give 40 * 50 / 100 = 20. A negative score clamps to 0.
  return static_cast<int>(std::clamp<int64_t>(mapq * score / full, 0, mapq));
}
