#include "align/kernels/pen_tester.hpp"

#include <algorithm>
#include <cmath>

namespace {

// lgamma proper writes the global signgam, a data race between workers.
double log_gamma(double x) {
  int sign = 0;
  return lgamma_r(x, &sign);
}

}  // namespace

pen_tester::pen_tester(float err_prob_, int32_t fixed_mm_, float gap_rate_, int32_t fixed_gaps_,
                       int32_t ext_len_, int32_t nw_mat_, int32_t nw_sub_, int32_t nw_gap_, int32_t nw_ext_)
    : err_prob(err_prob_),
      fixed_mm(fixed_mm_),
      gap_rate(gap_rate_),
      fixed_gaps(fixed_gaps_),
      ext_len(ext_len_),
      nw_mat(nw_mat_),
      nw_sub(nw_sub_),
      nw_gap(nw_gap_),
      nw_ext(nw_ext_) {}

pen_tester pen_tester::fresh_copy() const {
  return pen_tester(err_prob, fixed_mm, gap_rate, fixed_gaps, ext_len, nw_mat, nw_sub, nw_gap, nw_ext);
}

int pen_tester::get_max_mm(int n) {
  if (fixed_mm >= 0) return fixed_mm;
  if (err_prob == 0.0f) return 0;
  if (auto it = mm_memo.find(n); it != mm_memo.end()) return it->second;

  int result = -1;
  if (n > 0) {
    // The rate is a single-precision constant widened to double, and the
    // threshold is computed in single precision: the allowances depend on both.
    const double e = base_error_rate;
    const double q = 1.0 - e;
    const double threshold = static_cast<double>(1.0f - err_prob);
    const double log_e = std::log(e);
    const double log_q = std::log(q);
    const double lg_n = log_gamma(n + 1.0);
    // Cumulative binomial probability of 0..i errors; the count n itself is
    // never an answer, so the walk stops at n - 1.
    double sum = 0.0;
    result = n - 1;
    for (int i = 0; i < n; ++i) {
      sum += std::exp(lg_n - (log_gamma(i + 1.0) + log_gamma(static_cast<double>(n - i) + 1.0)) +
                      log_q * static_cast<double>(n - i) + log_e * static_cast<double>(i));
      if (sum >= threshold) {
        result = i;
        break;
      }
    }
  }
  mm_memo[n] = result;
  return result;
}

namespace {

// Budgets grow with the read length; beyond the ceiling they are clamped, so
// that the sums the search forms from them (pairing prior, one more mismatch,
// two mates) stay inside 32 bits and below the saturation of the path aligner.
int32_t clamped_budget(int64_t value) {
  return static_cast<int32_t>(std::min<int64_t>(value, pen_tester::budget_ceiling));
}

}  // namespace

void pen_tester::set_length(int len1, int len2) {
  read_len[0] = len1;
  read_len[1] = len2;
  for (int m = 0; m < 2; ++m) {
    // A missing mate keeps what the previous read left.
    if (read_len[m] <= 0) continue;
    max_mm[m] = get_max_mm(read_len[m]);
    mm_pen[m] = clamped_budget(static_cast<int64_t>(max_mm[m]) * mismatch_unit());
    max_gaps[m] = fixed_gaps >= 0 ? fixed_gaps
                                  : static_cast<int32_t>(std::ceil(gap_rate * static_cast<float>(read_len[m])));
    max_pen[m] = clamped_budget(static_cast<int64_t>(mm_pen[m]) + static_cast<int64_t>(max_gaps[m]) * nw_gap +
                                static_cast<int64_t>(nw_mat + nw_ext) * ext_len);
    best_pen[m] = max_pen[m];
  }
}

int64_t pen_tester::gap_slack(int m) const {
  int64_t slack = std::min<int64_t>(static_cast<int64_t>(max_gaps[m]) * ext_len, slack_ceiling);
  // A deletion base costs an extension, or a mismatch near a read end.
  const int64_t per_base = std::min(nw_ext, nw_sub);
  if (per_base > 0) slack = std::min(slack, std::max<int64_t>(0, (int64_t{max_pen[m]} - nw_gap) / per_base));
  return std::max<int64_t>(slack, 0);
}

void pen_tester::print_mm_pens(std::ostream& out, int from, int to) {
  if (from > to) return;
  int run_start = from;
  int run_value = get_max_mm(from);
  for (int len = from + 1; len <= to + 1; ++len) {
    const bool at_end = len > to;
    const int value = at_end ? 0 : get_max_mm(len);
    if (at_end || value != run_value) {
      out << run_start << "bp - " << (len - 1) << "bp reads: max mismatch = " << run_value << "\n";
      run_start = len;
      run_value = value;
    }
  }
}
