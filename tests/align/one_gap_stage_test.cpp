#include "align/one_gap_stage.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "align/intake.hpp"
#include "align/support/mini_run.hpp"

namespace {

using testing_support::mini_run;
using testing_support::random_dna;

// The one-indel stage on its own, with the tried placements laid out by hand.
struct one_gap_fixture : testing::Test {
  std::string chr1 = random_dna(5000, 11);
  std::unique_ptr<mini_run> run;
  std::unique_ptr<search_state_t> st;

  void SetUp() override {
    const std::vector<std::pair<std::string, std::string>> chroms = {{"chr1", chr1}, {"chr2", random_dna(3000, 12)}};
    run = std::make_unique<mini_run>(chroms, 22, 0);
    st = std::make_unique<search_state_t>(&run->params);
  }

  void prepare(const std::string& read, std::vector<std::pair<unsigned, int>> tried, int best_pen) {
    st->begin_read();
    st->reads[0][0].seq = read;
    st->reads[0][0].qual = std::string(read.size(), 'I');
    reverse_copy(st->reads[0][0], st->reads[0][1]);
    st->read_len[0] = static_cast<int>(read.size());
    st->pen.set_length(st->read_len[0], 0);
    for (int s = 0; s < 2; ++s) {
      st->packed[0][s].clear();
      st->packed[0][s].append(st->reads[0][s].seq, st->rng);
      st->tried[s].clear();
    }
    st->tried[0] = std::move(tried);
    st->found[0] = true;
    st->pen.best_pen[0] = best_pen;
  }
};

TEST_F(one_gap_fixture, TriesOnlyIsolatedPairsOfNearbyStarts) {
  const std::string del = chr1.substr(1000, 50) + chr1.substr(1052, 50);
  // Left part placed at 1001 (seed at read base 1), right part at 1003 (seed at 60).
  prepare(del, {{1003, 60}, {1001, 1}}, 140);
  one_gap_stage(*st, 0);
  ASSERT_EQ(st->mates[0].store.best.size(), 1u);
  EXPECT_EQ(st->mates[0].store.best[0].path, "50M2D50M");
  EXPECT_EQ(st->pen.best_pen[0], 46);  // open 40 + 2, extension 2 x 2

  // A third start within g of both: no pair is isolated, nothing is tried.
  prepare(del, {{1001, 1}, {1003, 60}, {1020, 30}}, 140);
  one_gap_stage(*st, 0);
  EXPECT_TRUE(st->mates[0].store.best.empty());
  EXPECT_EQ(st->pen.best_pen[0], 140);

  // Farther apart than g = (best_pen - nw_gap) / nw_ext + 1 = 1.
  prepare(del, {{1001, 1}, {1003, 60}}, 40);
  one_gap_stage(*st, 0);
  EXPECT_TRUE(st->mates[0].store.best.empty());

  // Below nw_gap the stage does not run at all.
  prepare(del, {{1001, 1}, {1003, 60}}, 39);
  one_gap_stage(*st, 0);
  EXPECT_TRUE(st->mates[0].store.best.empty());

  // An isolated pair among distant starts is tried.
  prepare(del, {{1, 5}, {1001, 1}, {1003, 60}, {4000, 2}}, 140);
  one_gap_stage(*st, 0);
  EXPECT_EQ(st->mates[0].store.best.size(), 1u);
}

}  // namespace
