#include "align/kernels/ungapped.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "align/support/mini_run.hpp"

namespace {

using testing_support::mini_run;
using testing_support::random_dna;

std::string mutate(std::string s, int mismatches) {
  for (int i = 0; i < mismatches; ++i) {
    char& c = s[static_cast<size_t>(5 + 12 * i)];
    c = c == 'A' ? 'C' : 'A';
  }
  return s;
}

struct ungapped_fixture : testing::Test {
  std::string read_text = random_dna(100, 41);
  std::unique_ptr<mini_run> run;
  pen_tester pen;
  bit_DNA_t read;
  align_store_t store{20};
  seen_t tried_starts;
  tried_list tried;
  mm_gap_t best_counts;
  bool found = false;
  std::vector<twoint3_search> hits;

  // Copies of the read with 0, 1, 2, 7, 8 mismatches at 1001, 2001, ... 5001.
  void SetUp() override {
    std::string genome = random_dna(6000, 42);
    const int mm[] = {0, 1, 2, 7, 8};
    for (int i = 0; i < 5; ++i) genome.replace(static_cast<size_t>(1000 * (i + 1)), 100, mutate(read_text, mm[i]));
    genome.replace(5950, 50, read_text.substr(0, 50));  // a copy cut off by the genome end
    run = std::make_unique<mini_run>(std::vector<std::pair<std::string, std::string>>{{"chr", genome}}, 22);
    pen = run->pen.fresh_copy();
    pen.set_length(100, 0);
    pen.best_pen[0] = pen.mm_pen[0];
    best_counts = {pen.max_mm[0], 0, 0, 0};
    MT_random rng(0);
    read = bit_DNA_t(read_text, rng, run->table);
  }

  bool align(std::vector<uint32_t> positions, int read_pos = 1) {
    hits.clear();
    for (uint32_t p : positions) hits.push_back({0, p});
    seed_list seeds(1);
    seeds[0].read_pos = read_pos;
    seeds[0].hits = hits.data();
    seeds[0].hit_count = static_cast<int>(hits.size());
    return ungapped_align(seeds.begin(), tried_starts, tried, pen, read, store, found, best_counts, 100, 0, 0,
                          &run->params);
  }
};

TEST_F(ungapped_fixture, StoresPlacementsWithinTheAllowance) {
  EXPECT_TRUE(align({4001}));
  EXPECT_TRUE(found);
  ASSERT_EQ(store.best.size(), 1u);
  EXPECT_EQ(store.best[0].mm_gap.mismatches, 7);
  EXPECT_EQ(store.best[0].penalty, 140);
  EXPECT_EQ(store.best[0].path, "100M");
  EXPECT_EQ(store.best[0].kind, 'N');
  EXPECT_EQ(best_counts.mismatches, 7);
  found = false;
  EXPECT_FALSE(align({5001}));  // eight mismatches
  EXPECT_FALSE(found);
  EXPECT_EQ(store.best.size() + store.second.size(), 1u);
}

TEST_F(ungapped_fixture, APerfectHitTightensTheCapToOneMoreMismatch) {
  EXPECT_TRUE(align({1001, 3001, 2001}));
  EXPECT_EQ(pen.best_pen[0], 0);
  EXPECT_EQ(best_counts.mismatches, 0);
  ASSERT_EQ(store.best.size(), 1u);
  EXPECT_EQ(store.best[0].pos, 1001u);
  // The two-mismatch copy came after the perfect hit and is over the cap of 20.
  ASSERT_EQ(store.second.size(), 1u);
  EXPECT_EQ(store.second[0].pos, 2001u);
  EXPECT_EQ(tried.size(), 3u);
}

TEST_F(ungapped_fixture, SkipsStartsBeforeTheGenomeRetriesAndPlacementsPastItsEnd) {
  // Seed at read base 10 hitting genome base 5: the read would start at -4.
  EXPECT_FALSE(align({5}, 10));
  EXPECT_TRUE(tried.empty());
  // The copy at 5951 runs past the last genome base; 9000 lies beyond it.
  EXPECT_FALSE(align({5951, 9000}));
  EXPECT_EQ(tried.size(), 2u);
  EXPECT_TRUE(store.best.empty());
  EXPECT_EQ(pen.best_pen[0], pen.mm_pen[0]);
  // A start already tried on this strand is not tried again.
  EXPECT_TRUE(align({1001}));
  EXPECT_FALSE(align({1001}));
  EXPECT_EQ(tried.size(), 3u);
}

}  // namespace

namespace {

// The tried list sorted through merged runs must be std::sort's, whatever the
// runs: none, one, a few seeds' ascending hits, more runs than are merged, a
// list sorted backwards, equal entries, and a scratch buffer left over from a
// longer list.
TEST(SortTried, GivesTheOrderOfAFullSort) {
  struct row {
    const char* what;
    int runs;       // ascending runs written one after another
    int per_run;    // entries of each
    bool descending;
  };
  const row rows[] = {
      {"empty", 0, 0, false},         {"one entry", 1, 1, false},
      {"one seed", 1, 500, false},    {"two seeds", 2, 300, false},
      {"three seeds", 3, 40, false},  {"five seeds of one hit", 5, 1, false},
      {"sixteen seeds", 16, 20, false}, {"forty seeds", 40, 7, false},
      {"backwards", 1, 200, true},
  };
  std::mt19937 gen(5);
  tried_list scratch(10000, {7u, 7});  // stale content must not leak into the result
  for (const row& c : rows) {
    for (int trial = 0; trial < 3; ++trial) {
      tried_list tried;
      for (int r = 0; r < c.runs; ++r) {
        std::vector<unsigned> starts;
        for (int i = 0; i < c.per_run; ++i) starts.push_back(1 + gen() % (trial == 2 ? 50u : 1000000u));
        std::sort(starts.begin(), starts.end());
        if (c.descending) std::reverse(starts.begin(), starts.end());
        const int seed_pos = 1 + static_cast<int>(gen() % 80);
        for (unsigned s : starts) tried.emplace_back(s, seed_pos);
      }
      tried_list want = tried;
      std::sort(want.begin(), want.end());
      sort_tried(tried, scratch);
      EXPECT_EQ(tried, want) << c.what << ", trial " << trial;
    }
  }
}

}  // namespace
