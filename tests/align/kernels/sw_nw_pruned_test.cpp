/*
 * Checks dp::nw_align_pruned against the full-matrix dp::nw_align: on the same input both must
 * give the same penalty and the same path bytes. case_gen produces reads and windows as base codes
 * 0 to 3, and full_matrix and pruned run the two aligners with matching arguments. Both start from
 * the path text "junk", so what a refusal leaves in the path is compared too. The pruned workspace
 * lives across trials of changing size, so a call has to cope with whatever earlier calls left in
 * it.
 */
#include "align/kernels/nw_pruned.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "seq/mt_random.hpp"

namespace {

// The fixed seed makes the trial numbers in failure messages repeatable. Adding or removing a draw
// shifts the later inputs, and with them the counts that the first test puts floors under.
struct case_gen {
  MT_random rng{7};
  uint64_t below(uint64_t k) { return rng.genrand64_int64() % k; }
  std::vector<uint8_t> random_codes(size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(below(4));
    return v;
  }
  // Substitutions, insertions and deletions of 1-6 bases.
  std::vector<uint8_t> mutate(std::vector<uint8_t> s, int edits) {
    // Deletions can empty the read, and below(0) would then divide by zero, so the loop stops
    // early.
    for (int k = 0; k < edits && !s.empty(); ++k) {
      const size_t at = below(s.size());
      const size_t len = 1 + below(6);
      switch (below(3)) {
        case 0: s[at] = static_cast<uint8_t>(below(4)); break;
        case 1: {
          const auto extra = random_codes(len);
          s.insert(s.begin() + static_cast<long>(at), extra.begin(), extra.end());
          break;
        }
        // The end of the erased range is capped: with 10 bases, at = 8 and len = 5 it stops at 10
        // and removes two.
        default: s.erase(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(std::min(s.size(), at + len)));
      }
    }
    return s;
  }
};

struct outcome {
  int penalty;
  std::string path;
};

outcome full_matrix(const std::vector<uint8_t>& read, const std::vector<uint8_t>& ref, int real_cols,
                    const dp::scores& s, int band, bool fs, bool fe, unsigned limit, int end_len) {
  const int n = static_cast<int>(read.size()), M = static_cast<int>(ref.size());
  // Filled with 7 rather than 0, so a result that relied on zeroed cells could show up as a
  // difference.
  std::vector<dp::nw_cell> cells((static_cast<size_t>(n) + 1) * (static_cast<size_t>(M) + 1),
                                 dp::nw_cell{7, 7, 7});
  outcome o;
  o.path = "junk";
  o.penalty = dp::nw_align(
      cells.data(), n, M, real_cols, s, band, fs, fe, limit, end_len,
      [&](int r, int c) { return read[static_cast<size_t>(r)] == ref[static_cast<size_t>(c)]; }, o.path);
  return o;
}

outcome pruned(dp::nw_pruned_workspace& ws, const std::vector<uint8_t>& read, const std::vector<uint8_t>& ref,
               int real_cols, const dp::scores& s, int band, bool fs, bool fe, unsigned limit, int end_len) {
  const int n = static_cast<int>(read.size()), M = static_cast<int>(ref.size());
  // The workspace is reserved for this n and M before the aligner runs. EXPECT is used because
  // ASSERT cannot leave a function that returns a value.
  EXPECT_TRUE(dp::nw_pruned_applies(s, n, M));
  EXPECT_TRUE(dp::nw_pruned_reserve(ws, n, M));
  outcome o;
  o.path = "junk";
  o.penalty = dp::nw_align_pruned(ws, read.data(), n, ref.data(), M, real_cols, s, band, fs, fe, limit, end_len,
                                  o.path);
  return o;
}

// Same penalty and the same path, byte for byte, as the full matrix on windows
// built like the gapped stage's and on odd ones: random costs (zero included),
// limits under, at and over the true penalty, narrow bands, reads hanging off
// either window end, windows running past the genome end.
TEST(NwPruned, EqualsFullMatrixOnRandomWindows) {
  case_gen g;
  dp::nw_pruned_workspace ws;  // shared across calls, as in the aligner
  int refused = 0, aligned = 0, at_limit = 0, gapped = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    const int n = 1 + static_cast<int>(g.below(trial % 3 == 0 ? 160 : 40));
    const int slack = static_cast<int>(g.below(40));
    const int M = std::max(1, n + 2 * slack + static_cast<int>(g.below(21)) - 10);
    const auto genome = g.random_codes(static_cast<size_t>(M) + 200);
    // The window starts at 100 and offset runs from 90 to 2 * slack + 119, so the read may begin
    // up to 10 bases before it. The slice stays inside genome: it ends by n + 2 * slack + 119, and
    // genome holds at least n + 2 * slack + 190 codes.
    const long long offset = static_cast<long long>(g.below(static_cast<uint64_t>(2 * slack + 30))) - 10 + 100;
    std::vector<uint8_t> read(genome.begin() + offset, genome.begin() + offset + n);
    read = g.mutate(read, static_cast<int>(g.below(5)));
    if (read.empty()) read.push_back(static_cast<uint8_t>(g.below(4)));
    std::vector<uint8_t> ref(genome.begin() + 100, genome.begin() + 100 + M);
    const int real_cols = trial % 9 == 4 ? static_cast<int>(g.below(static_cast<uint64_t>(M) + 1)) : M;
    for (int c = real_cols; c < M; ++c) ref[static_cast<size_t>(c)] = static_cast<uint8_t>(g.below(4));

    dp::scores s{5, 15, 42, 2};
    if (trial % 4 == 1) {
      s = {static_cast<int32_t>(g.below(8)), static_cast<int32_t>(g.below(25)), static_cast<int32_t>(g.below(60)),
           static_cast<int32_t>(g.below(6))};
    }
    const int nn = static_cast<int>(read.size());
    int band = trial % 2 == 0 ? slack + 5 : static_cast<int>(g.below(15));
    // By the band rule that plain_nw spells out, the end corner is inside the band when nn - M <=
    // band. A read of 30 on a window of 22 needs a band of 8, so this lifts some narrow bands to
    // that edge or just above.
    if (trial % 5 == 0) band = std::max(band, nn - M + static_cast<int>(g.below(3)));
    const bool fs = trial % 7 == 3, fe = trial % 11 == 2;
    const int end_len = static_cast<int>(g.below(8));

    // The true penalty first, then limits around it.
    const outcome open_run = full_matrix(read, ref, real_cols, s, band, fs, fe, 1000000, end_len);
    unsigned limit = 1000000;
    const int pick = static_cast<int>(g.below(6));
    if (open_run.penalty >= 0) {
      const unsigned p = static_cast<unsigned>(open_run.penalty);
      // p must still be accepted and p - 1 refused, which pins the limit as inclusive. The guard
      // keeps p = 0 from wrapping to the largest unsigned value.
      const unsigned choices[] = {p, p > 0 ? p - 1 : 0, p + 1, p / 2, 530, 0xFFFFFFFFu};
      limit = choices[pick];
    } else if (pick < 3) {
      limit = static_cast<unsigned>(g.below(400));
    }
    const outcome want = full_matrix(read, ref, real_cols, s, band, fs, fe, limit, end_len);
    const outcome got = pruned(ws, read, ref, real_cols, s, band, fs, fe, limit, end_len);
    ASSERT_EQ(got.penalty, want.penalty) << "trial " << trial;
    ASSERT_EQ(got.path, want.path) << "trial " << trial;
    if (want.penalty < 0) {
      ++refused;
    } else {
      ++aligned;
      at_limit += static_cast<unsigned>(want.penalty) == limit;
      // With the default costs a substitution adds 5 + 15 = 20, so a penalty such as 42 or 62
      // shows a gap even when the path has no insertion code.
      gapped += want.path.find('\1') != std::string::npos || want.penalty % 20 != 0;
    }
  }
  // These floors fail the test if a change to the generator leaves one of the outcomes hardly
  // exercised.
  EXPECT_GT(refused, 600);
  EXPECT_GT(aligned, 3000);
  EXPECT_GT(at_limit, 300);
  EXPECT_GT(gapped, 1000);
}

// Ties between equally cheap paths are where a pruned cell could change a
// choice: repeats give many of them.
TEST(NwPruned, EqualsFullMatrixOnRepeats) {
  case_gen g;
  dp::nw_pruned_workspace ws;
  for (int trial = 0; trial < 1500; ++trial) {
    const std::vector<uint8_t> unit = g.random_codes(1 + g.below(4));
    const int M = 20 + static_cast<int>(g.below(120));
    std::vector<uint8_t> ref(static_cast<size_t>(M));
    // Column c repeats unit[c % size]. With a unit of one base, dropping any one column of a run
    // away from the ends costs the same, so the tie-breaking order alone decides the path.
    for (int c = 0; c < M; ++c) ref[static_cast<size_t>(c)] = unit[static_cast<size_t>(c) % unit.size()];
    const int n = 1 + static_cast<int>(g.below(static_cast<uint64_t>(M)));
    std::vector<uint8_t> read(ref.begin(), ref.begin() + n);
    read = g.mutate(read, static_cast<int>(g.below(4)));
    if (read.empty()) read.push_back(0);
    dp::scores s{static_cast<int32_t>(g.below(6)), static_cast<int32_t>(g.below(20)),
                 static_cast<int32_t>(g.below(45)), static_cast<int32_t>(g.below(4))};
    const int band = static_cast<int>(g.below(static_cast<uint64_t>(M) + 5));
    const unsigned limit = trial % 3 == 0 ? static_cast<unsigned>(g.below(150)) : 530u;
    const bool fs = trial % 5 == 1, fe = trial % 6 == 2;
    const int end_len = static_cast<int>(g.below(6));
    const outcome want = full_matrix(read, ref, M, s, band, fs, fe, limit, end_len);
    const outcome got = pruned(ws, read, ref, M, s, band, fs, fe, limit, end_len);
    ASSERT_EQ(got.penalty, want.penalty) << "trial " << trial;
    ASSERT_EQ(got.path, want.path) << "trial " << trial;
  }
}

TEST(NwPruned, RefusesCostsItCannotBound) {
  EXPECT_TRUE(dp::nw_pruned_applies({5, 15, 42, 2}, 1, 1));
  EXPECT_TRUE(dp::nw_pruned_applies({0, 0, 0, 0}, 100, 220));
  EXPECT_FALSE(dp::nw_pruned_applies({-1, 15, 42, 2}, 100, 220));
  // 100 bases extended at 1 << 25 = 33554432 each would come to about 3.36e9, more than a signed
  // 32-bit integer holds.
  EXPECT_FALSE(dp::nw_pruned_applies({5, 15, 42, 1 << 25}, 100, 220));
  EXPECT_FALSE(dp::nw_pruned_applies({5, 15, 42, 2}, 0, 220));
  EXPECT_FALSE(dp::nw_pruned_applies({5, 15, 42, 2}, 100, 0));
}

}  // namespace
