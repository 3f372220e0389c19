// The builder's entry list sorts like a plain sort by (key, position) and
// counts its groups, whatever the partitioning and the number of lanes.
#include "index/kmer_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cli/program.hpp"
#include "seq/mt_random.hpp"

namespace {

// The lanes value sets how entries are divided between count and store, while threads is passed
// only to sort. The two vary independently, so the sorted result must not depend on either.
struct table_case {
  int mode, k;
  unsigned lanes, threads;
  uint64_t key_range;  // keys drawn below this (small: many repeats)
};

TEST(KmerTable, SortsAndSummarisesLikeAPlainSort) {
  // k 28 in mode 3 leaves more than 32 key bits below the partition (the
  // general comparison); k 12 fewer (the 64-bit fast path).
  const std::vector<table_case> cases = {
      {0, 12, 1, 1, 1u << 24}, {1, 12, 3, 4, 5000},     {3, 28, 2, 3, uint64_t{1} << 57},
      {3, 28, 4, 2, 300},      {2, 14, 3, 8, 1u << 28}, {4, 14, 1, 2, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " k " + std::to_string(c.k));
    MT_random rng(static_cast<uint64_t>(c.mode * 100 + c.k));
    // Keys of modes 2 and 4 carry a marker bit just above their 2k base bits: for k 14 that is
    // 2^28. Mode 3 holds keys with and without it, so its k 28 case draws below 2^57 with no base
    // added.
    const uint64_t base = (c.mode == 2 || c.mode == 4) ? uint64_t{1} << (2 * c.k) : 0;
    std::vector<std::pair<unsigned, twoint3_hash>> entries;  // lane, entry
    for (uint32_t pos = 1; pos <= 20000; ++pos) {
      // Each lane gets one contiguous stretch of positions. With 3 lanes, positions 1 to 6667 go
      // to lane 0 and 6668 starts lane 1.
      const unsigned lane = static_cast<unsigned>((pos - 1) * c.lanes / 20000);
      entries.push_back({lane, {base + rng.genrand64_int64() % c.key_range, pos}});
    }
    kmer_table table(c.mode, c.k, entries.size(), c.lanes);
    // Counting comes before allocate, and the store pass below must repeat the same lane and key
    // for each entry, because the counts decide which slots a lane may fill.
    for (const auto& [lane, e] : entries) table.count(lane, e.key);
    ASSERT_EQ(table.counted(), entries.size());
    ASSERT_TRUE(table.allocate());
    for (const auto& [lane, e] : entries) table.store(lane, e.key, e.pos);
    ASSERT_TRUE(table.complete());
    const kmer_table_summary summary = table.sort(c.threads);

    std::vector<std::pair<uint64_t, uint32_t>> expected;
    for (const auto& [lane, e] : entries) expected.push_back({e.key, e.pos});
    // Positions are all different, so ordering by key and then position leaves no ties and the
    // table can be compared entry by entry.
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(table.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(table.entry(i).key, expected[i].first) << i;
      ASSERT_EQ(table.entry(i).pos, expected[i].second) << i;
    }
    kmer_table_summary naive;
    for (size_t i = 0; i < expected.size();) {
      size_t j = i;
      while (j < expected.size() && expected[j].first == expected[i].first) ++j;
      ++naive.group_count;
      naive.largest_group = std::max<uint64_t>(naive.largest_group, j - i);
      // The quotient is truncated to a whole bucket number; a key that occurs once has log 0 and
      // lands in bucket 0.
      ++naive.histogram[static_cast<size_t>(std::log(static_cast<double>(j - i)) / LOG_2)];
      i = j;
    }
    EXPECT_EQ(summary.group_count, naive.group_count);
    EXPECT_EQ(summary.largest_group, naive.largest_group);
    EXPECT_EQ(summary.histogram, naive.histogram);
  }
}

// Two entries are counted and two stored, so the totals agree; only a check made lane by lane can
// tell that something is wrong.
TEST(KmerTable, ALaneThatStoresOtherEntriesThanItCountedIsNoticed) {
  kmer_table table(0, 12, 100, 2);
  table.count(0, 5);
  table.count(1, 5);
  ASSERT_TRUE(table.allocate());
  table.store(0, 5, 1);
  table.store(0, 5, 2);  // lane 0 takes lane 1's slot
  EXPECT_FALSE(table.complete());
}

TEST(KmerTable, HistogramBucketIsTheDoublePrecisionFormula) {
  auto formula = [](uint64_t m) { return static_cast<int>(std::log(static_cast<double>(m)) / LOG_2); };
  for (uint64_t m = 1; m <= (1u << 20); ++m) ASSERT_EQ(histogram_bucket(m), formula(m)) << m;
  // Larger sizes are tried only around powers of two, where the bucket changes. Past 2^53 a double
  // cannot hold p - 1 exactly: 2^60 - 1 converts to 2^60 and so shares its bucket, which an
  // integer-only logarithm would not reproduce.
  for (int b = 20; b < 63; ++b) {
    const uint64_t p = uint64_t{1} << b;
    for (uint64_t m : {p - 1, p, p + 1}) EXPECT_EQ(histogram_bucket(m), formula(m)) << m;
  }
}

}  // namespace
