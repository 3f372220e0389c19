// Mismatch and gap allowances per read length, and the penalty budgets in
// global-alignment units (a mismatch costs nw_mat + nw_sub, a gap open nw_gap,
// each gap-extension base nw_mat + nw_ext). The mismatch allowance covers all
// but err_prob of reads under a binomial model of 4 % base errors.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>

class pen_tester {
 public:
  static constexpr float base_error_rate = 0.04f;  // per-base error rate the allowance model assumes
  // Highest mm_pen and max_pen: far above any real read's budget, low enough
  // that budget + pairing prior + a mismatch, for both mates, fits 32 bits.
  static constexpr int32_t budget_ceiling = 100000000;
  int32_t read_len[2] = {0, 0};  // current mate lengths (mate 2 is 0 for single-end)
  int32_t max_mm[2] = {0, 0};    // mismatches allowed per mate
  int32_t max_gaps[2] = {0, 0};  // gap opens allowed per mate
  int32_t mm_pen[2] = {0, 0};    // mismatch budget: max_mm * (nw_mat + nw_sub)
  int32_t max_pen[2] = {0, 0};   // total budget: mm_pen + max_gaps*nw_gap + (nw_mat+nw_ext)*ext_len
  int32_t best_pen[2] = {0, 0};  // lowest penalty found so far in the current search stage
  std::map<int32_t, int32_t> mm_memo;  // read length -> mismatch allowance
  float err_prob = 0.05f;   // fraction of reads allowed to exceed the allowance
  int32_t fixed_mm = -1;    // fixed mismatch allowance, or -1 for the error model
  float gap_rate = 0.005f;  // gap opens allowed per read base
  int32_t fixed_gaps = -1;  // fixed gap allowance, or -1 for gap_rate
  int32_t ext_len = 50;     // total gap extension length allowed
  int32_t nw_mat = 5, nw_sub = 15, nw_gap = 40, nw_ext = 2;

  pen_tester() = default;
  pen_tester(float err_prob, int32_t fixed_mm, float gap_rate, int32_t fixed_gaps, int32_t ext_len,
             int32_t nw_mat, int32_t nw_sub, int32_t nw_gap, int32_t nw_ext);

  // A worker's private copy: the settings of the prototype with an empty memo.
  pen_tester fresh_copy() const;

  int get_max_mm(int n);
  void set_length(int len1, int len2);
  void print_mm_pens(std::ostream& out, int from, int to);

  // Penalty cap of mate m over base budget B: B while best_pen[m] + nw_sub > B,
  // else best_pen[m] + nw_sub + nw_mat (the best so far plus one mismatch).
  int32_t cap(int m, int32_t base) const {
    return best_pen[m] + nw_sub > base ? base : best_pen[m] + nw_sub + nw_mat;
  }
  int32_t mismatch_unit() const { return nw_mat + nw_sub; }

  // Most slack a read's window gets on either side: the longest gap
  // extension -e may ask for.
  static constexpr int64_t slack_ceiling = 10000;
  // Room for gaps on either side of a read's window: every gap the mate may
  // open at the whole extension length, but never more than the longest
  // deletion its gapped budget pays for, nor than slack_ceiling. 64 bits:
  // gap_rate makes max_gaps grow with the read, so the product can pass 32.
  int64_t gap_slack(int m) const;
};
