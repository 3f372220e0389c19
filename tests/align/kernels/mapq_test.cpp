#include "align/kernels/mapq.hpp"

#include <gtest/gtest.h>

#include "align/params.hpp"

namespace {

struct mapq_fixture : testing::Test {
  pike_params_t params;
  pen_tester pen;
  void SetUp() override {
    params.kmer_size = 22;
    pen.max_mm[0] = 7;
    pen.ext_len = 50;
  }
  static align_loc_t loc(int mismatches, int gap_opens = 0, int gap_exts = 0) {
    align_loc_t a;
    a.mm_gap = {mismatches, gap_opens, gap_exts, 0};
    return a;
  }
  // Seeds at these read positions give the wanted coverage.
  int mapq(const align_loc_t& best, const align_loc_t* second, std::vector<int> aligned, std::vector<int> repeat,
           int second_count, int* xl = nullptr, int* xr = nullptr, int* xd = nullptr) {
    int cov_a = 0, cov_r = 0, diff = 0;
    const int q = calc_mapq(&best, second, aligned, repeat, cov_a, cov_r, diff, 100, second_count, &params, 0, pen);
    if (xl) *xl = cov_a;
    if (xr) *xr = cov_r;
    if (xd) *xd = diff;
    return q;
  }
};

TEST_F(mapq_fixture, CoverageIsTheUnionOfSeedSpans) {
  std::vector<int> aligned = {30, 1, 5}, repeat;
  int cov_a = 0, cov_r = 0;
  calc_total_mega(aligned, repeat, cov_a, cov_r, &params);
  EXPECT_EQ(cov_a, 48);
  EXPECT_EQ(cov_r, 0);
  EXPECT_EQ(aligned, (std::vector<int>{1, 5, 30}));
  // A repetitive seed beside the aligned ones counts only its uncovered bases.
  std::vector<int> a2 = {1}, r2 = {12};
  calc_total_mega(a2, r2, cov_a, cov_r, &params);
  EXPECT_EQ(cov_a, 22);
  EXPECT_EQ(cov_r, 34 - 23);
}

TEST_F(mapq_fixture, UniqueAlignmentsFollowTheTable) {
  const std::vector<int> full = {1, 23, 45, 67, 79};  // covers 100 bases
  struct row {
    align_loc_t best;
    std::vector<int> aligned, repeat;
    int want;
  };
  const row rows[] = {
      {loc(0), full, {}, 40},
      {loc(0), {1, 9}, {}, 37},                 // coverage 30
      {loc(0), full, {40, 41}, 40},             // repeats all under aligned seeds
      {loc(7), full, {}, 25},                   // errors reach the allowance
      {loc(6, 1), full, {}, 25},
      {loc(7, 0, 26), full, {}, 5},             // long gaps and many errors
      {loc(1, 1, 26), full, {}, 20},            // long gaps, few errors
  };
  for (const row& r : rows) EXPECT_EQ(mapq(r.best, nullptr, r.aligned, r.repeat, 0), r.want);
}

TEST_F(mapq_fixture, CompetitorsLowerTheQuality) {
  const std::vector<int> full = {1, 23, 45, 67, 79};
  const align_loc_t b0 = loc(0), s1 = loc(1), s2 = loc(2);
  int xd = -1;
  EXPECT_EQ(mapq(b0, &s1, full, {}, 1, nullptr, nullptr, &xd), 20);
  EXPECT_EQ(xd, 1);
  EXPECT_EQ(mapq(b0, &s1, full, {}, 2), 16);
  EXPECT_EQ(mapq(b0, &s2, full, {}, 1, nullptr, nullptr, &xd), 40);
  EXPECT_EQ(xd, 2);
  // E = 2, mm_diff 1, three competitors, coverage 60 < 66: g = e.
  const align_loc_t e2 = loc(2), e2s = loc(3);
  EXPECT_EQ(mapq(e2, &e2s, {1, 23, 39}, {}, 3), 10);
  // E = 3 (or 5) with mm_diff 0 and low coverage.
  const align_loc_t e3 = loc(3), e5 = loc(5);
  EXPECT_EQ(mapq(e3, &e3, {1}, {}, 1), 6);
  EXPECT_EQ(mapq(e5, &e5, {1}, {}, 1), 0);
  // A second hit with fewer mismatches than the best gives mm_diff 0, not negative.
  EXPECT_EQ(mapq(e3, &b0, full, {}, 1, nullptr, nullptr, &xd), 20);
  EXPECT_EQ(xd, 0);
}

TEST_F(mapq_fixture, RepeatsCoveringTheWholeReadGiveZeroNotGarbage) {
  // Repetitive seeds over the whole read: the correction read_len/(read_len - cov)
  // is infinite or negative, and the quality is 0.
  std::vector<int> repeat;
  for (int p = 1; p <= 79; p += 22) repeat.push_back(p);
  repeat.push_back(79);
  const align_loc_t b = loc(1), s = loc(1);
  int xr = 0;
  EXPECT_EQ(mapq(b, &s, {}, repeat, 1, nullptr, &xr), 0);
  EXPECT_GE(xr, 100);
  repeat.push_back(100);
  EXPECT_EQ(mapq(b, &s, {}, repeat, 1, nullptr, &xr), 0);
  EXPECT_GT(xr, 100);
}

TEST_F(mapq_fixture, PairQualityUsesNearAndFarCompetitors) {
  const std::vector<int> full = {1, 23, 45, 67, 79};
  align_loc_t a = loc(0);
  auto pair_q = [&](int mm_diff, int near, int far, std::vector<int> aligned) {
    std::vector<int> repeat;
    int ca = 0, cr = 0;
    return calc_mapq_pair(&a, aligned, repeat, ca, cr, mm_diff, 100, near, far, &params, 0, pen);
  };
  EXPECT_EQ(pair_q(0, 0, 0, full), 40);
  EXPECT_EQ(pair_q(0, 1, 0, full), 20);
  EXPECT_EQ(pair_q(0, 1, 1, full), 16);
  EXPECT_EQ(pair_q(0, 0, 1, full), 40);
  EXPECT_EQ(pair_q(0, 0, 2, full), 36);
  a = loc(2);
  // Far competitors only, low coverage: g = exp(2 / (mm_diff + 1)).
  EXPECT_EQ(pair_q(1, 0, 1, {1}), 35);
}

}  // namespace
