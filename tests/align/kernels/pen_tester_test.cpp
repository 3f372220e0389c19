#include "align/kernels/pen_tester.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

pen_tester defaults() { return pen_tester(0.05f, -1, 0.005f, -1, 50, 5, 15, 40, 2); }

TEST(PenTester, DefaultTableForKmer22) {
  pen_tester pen = defaults();
  std::ostringstream out;
  pen.print_mm_pens(out, 22, 500);
  const int rows[][3] = {{22, 34, 3},    {35, 50, 4},    {51, 66, 5},    {67, 83, 6},    {84, 101, 7},
                         {102, 119, 8},  {120, 137, 9},  {138, 156, 10}, {157, 175, 11}, {176, 194, 12},
                         {195, 213, 13}, {214, 233, 14}, {234, 253, 15}, {254, 273, 16}, {274, 293, 17},
                         {294, 313, 18}, {314, 334, 19}, {335, 354, 20}, {355, 375, 21}, {376, 396, 22},
                         {397, 416, 23}, {417, 437, 24}, {438, 458, 25}, {459, 479, 26}, {480, 500, 27}};
  std::string expected;
  for (const auto& row : rows) {
    expected += std::to_string(row[0]) + "bp - " + std::to_string(row[1]) +
                "bp reads: max mismatch = " + std::to_string(row[2]) + "\n";
  }
  EXPECT_EQ(out.str(), expected);
}

TEST(PenTester, TableBoundsAndRunThatEndsAtTo) {
  pen_tester pen = defaults();
  std::ostringstream one, none, cut;
  pen.print_mm_pens(one, 40, 40);
  pen.print_mm_pens(none, 41, 40);
  pen.print_mm_pens(cut, 30, 40);
  EXPECT_EQ(one.str(), "40bp - 40bp reads: max mismatch = 4\n");
  EXPECT_EQ(none.str(), "");
  EXPECT_EQ(cut.str(), "30bp - 34bp reads: max mismatch = 3\n35bp - 40bp reads: max mismatch = 4\n");
}

TEST(PenTester, MismatchAllowanceEdgeCases) {
  struct mm_case {
    float err_prob;
    int fixed_mm;
    int length;
    int expected;
    bool memoised;
  };
  const mm_case cases[] = {
      {0.05f, 3, 100, 3, false},   // fixed count, whatever the length
      {0.05f, 3, 7, 3, false},
      {0.05f, 0, 100, 0, false},   // -r 0: no mismatch at all
      {0.0f, -1, 100, 0, false},   // probability exactly 0
      {0.05f, -1, 0, -1, true},    // no read
      {0.05f, -1, -5, -1, true},
      {0.05f, -1, 1, 0, true},     // P(no error) = 0.96 already reaches 0.95
      {0.01f, -1, 1, 0, true},     // never reaches 0.99 within i <= n - 1: n - 1
      {0.01f, -1, 2, 1, true},
      {0.05f, -1, 100, 7, true},
      {0.05f, -1, 101, 7, true},
      {0.05f, -1, 102, 8, true},
  };
  for (const auto& c : cases) {
    pen_tester pen(c.err_prob, c.fixed_mm, 0.005f, -1, 50, 5, 15, 40, 2);
    EXPECT_EQ(pen.get_max_mm(c.length), c.expected) << c.err_prob << " " << c.fixed_mm << " " << c.length;
    EXPECT_EQ(pen.mm_memo.size(), c.memoised ? 1u : 0u) << c.length;
    EXPECT_EQ(pen.get_max_mm(c.length), c.expected);  // a memoised answer is the same
  }
}

TEST(PenTester, BudgetsOfA100BaseRead) {
  pen_tester pen = defaults();
  pen.set_length(100, 0);
  EXPECT_EQ(pen.max_mm[0], 7);
  EXPECT_EQ(pen.mm_pen[0], 140);
  EXPECT_EQ(pen.max_gaps[0], 1);
  EXPECT_EQ(pen.max_pen[0], 530);
  EXPECT_EQ(pen.best_pen[0], 530);
  EXPECT_EQ(pen.read_len[1], 0);
  EXPECT_EQ(pen.max_pen[1], 0);  // no second mate
}

TEST(PenTester, GapAllowance) {
  pen_tester rate = defaults();
  for (int len : {1, 100, 199, 200}) {
    rate.set_length(len, 0);
    EXPECT_EQ(rate.max_gaps[0], 1) << len;
  }
  for (int len : {201, 300, 400}) {
    rate.set_length(len, 0);
    EXPECT_EQ(rate.max_gaps[0], 2) << len;
  }
  rate.set_length(401, 0);
  EXPECT_EQ(rate.max_gaps[0], 3);

  pen_tester fixed(0.05f, -1, 0.005f, 2, 50, 5, 15, 40, 2);  // -o 2
  for (int len : {1, 100, 1000}) {
    fixed.set_length(len, len);
    EXPECT_EQ(fixed.max_gaps[0], 2) << len;
    EXPECT_EQ(fixed.max_gaps[1], 2) << len;
  }
}

TEST(PenTester, MissingMateKeepsItsPreviousFields) {
  pen_tester pen = defaults();
  pen.set_length(100, 150);
  const int32_t mate2_pen = pen.max_pen[1];
  pen.best_pen[1] = 17;
  pen.set_length(60, 0);
  EXPECT_EQ(pen.read_len[1], 0);
  EXPECT_EQ(pen.max_pen[1], mate2_pen);
  EXPECT_EQ(pen.best_pen[1], 17);
  EXPECT_EQ(pen.max_mm[0], 5);
}

TEST(PenTester, PenaltyCapFollowsTheBestHit) {
  pen_tester pen = defaults();
  pen.set_length(100, 0);
  EXPECT_EQ(pen.cap(0, pen.mm_pen[0]), 140);  // best_pen still 530
  pen.best_pen[0] = 0;                        // a perfect hit
  EXPECT_EQ(pen.cap(0, pen.mm_pen[0]), 20);   // one mismatch more
  pen.best_pen[0] = 125;                      // 125 + 15 = 140: not above the budget
  EXPECT_EQ(pen.cap(0, pen.mm_pen[0]), 145);
  pen.best_pen[0] = 126;
  EXPECT_EQ(pen.cap(0, pen.mm_pen[0]), 140);
  EXPECT_EQ(pen.cap(0, pen.max_pen[0]), 146);
}

TEST(PenTester, FreshCopyKeepsSettingsButNotTheMemo) {
  pen_tester pen(0.02f, -1, 0.01f, 3, 40, 4, 12, 30, 1);
  pen.get_max_mm(100);
  pen_tester copy = pen.fresh_copy();
  EXPECT_TRUE(copy.mm_memo.empty());
  EXPECT_EQ(copy.err_prob, 0.02f);
  EXPECT_EQ(copy.gap_rate, 0.01f);
  EXPECT_EQ(copy.fixed_gaps, 3);
  EXPECT_EQ(copy.ext_len, 40);
  EXPECT_EQ(copy.nw_mat + copy.nw_sub + copy.nw_gap + copy.nw_ext, 4 + 12 + 30 + 1);
  EXPECT_EQ(copy.get_max_mm(100), pen.get_max_mm(100));
}

// The budgets at the largest option values, for reads from short to absurdly
// long: exact while they fit the ceiling, clamped there beyond it, never
// negative, and always with room for a pairing prior and a mismatch more.
TEST(PenTester, BudgetsStayBelowTheCeilingAtTheLargestSettings) {
  struct budget_case {
    pen_tester pen;
    int len;
    int32_t mm_pen, max_pen;
    int64_t slack;
  };
  const int32_t top = pen_tester::budget_ceiling;
  const budget_case cases[] = {
      // Largest counts and scores: 10000 * 2000 + 10000 * 1000 + 2000 * 10000.
      {pen_tester(0.05f, 10000, 0.005f, 10000, 10000, 1000, 1000, 1000, 1000), 100, 20000000, 50000000,
       pen_tester::slack_ceiling},
      // The gap rate makes the gaps grow with the read: clamped; the slack stays at its ceiling.
      {pen_tester(0.05f, 10000, 0.999f, -1, 10000, 1000, 1000, 1000, 1000), 2000000000, 20000000, top,
       pen_tester::slack_ceiling},
      // 500000 gaps of 1000 each: 520000000 before the clamp.
      {pen_tester(0.05f, 10000, 0.5f, -1, 0, 1000, 1000, 1000, 0), 1000000, 20000000, top, 0},
  };
  for (const auto& c : cases) {
    pen_tester pen = c.pen;
    pen.set_length(c.len, 0);
    EXPECT_EQ(pen.mm_pen[0], c.mm_pen) << c.len;
    EXPECT_EQ(pen.max_pen[0], c.max_pen) << c.len;
    EXPECT_EQ(pen.best_pen[0], c.max_pen) << c.len;
    EXPECT_LE(static_cast<int64_t>(pen.cap(0, pen.max_pen[0])) * 2 + 2 * 10000, INT32_MAX);
    EXPECT_EQ(pen.gap_slack(0), c.slack) << c.len;
  }
}

// The slack of a read's windows: every gap at the whole extension length, as
// long as the gapped budget pays for such a deletion and the extension stays
// within what -e may ask for. The defaults never reach either bound.
TEST(PenTester, GapSlackIsWhatTheReadsBudgetCanUse) {
  struct slack_case {
    const char* why;
    int32_t fixed_gaps, ext_len, nw_ext;
    int len;
    int64_t slack;
  };
  const slack_case cases[] = {
      {"defaults, one gap", -1, 50, 2, 100, 50},
      {"defaults, two gaps", -1, 50, 2, 250, 100},
      {"defaults, the longest read", -1, 50, 2, 1500, 400},
      {"a long extension, one gap", -1, 10000, 2, 100, 10000},
      // 50 gaps of 50 bases: max_pen 140 + 50 * 40 + 7 * 50 = 2490 pays for (2490 - 40) / 2 deleted bases.
      {"many gaps: the budget bounds it", 50, 50, 2, 100, 1225},
      // Deletion bases for free: only the ceiling holds.
      {"free extension: the ceiling", 3, 5000, 0, 100, pen_tester::slack_ceiling},
      {"no extension", -1, 0, 2, 100, 0},
  };
  for (const slack_case& c : cases) {
    pen_tester pen(0.05f, -1, 0.005f, c.fixed_gaps, c.ext_len, 5, 15, 40, c.nw_ext);
    pen.set_length(c.len, c.len);
    EXPECT_EQ(pen.gap_slack(0), c.slack) << c.why;
    EXPECT_EQ(pen.gap_slack(1), c.slack) << c.why;
  }
}

}  // namespace
