// The compact bucket table answers every bucket exactly as a plain array of
// {first, end} pairs would, in both of its forms.
#include "index/bucket_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seq/mt_random.hpp"

namespace {

// A plain array of ranges, filled like the loader fills the table: ascending
// buckets, each starting where the previous one ended.
std::vector<index_bucket> plain_ranges(size_t count, const std::vector<size_t>& filled, uint64_t seed) {
  std::vector<index_bucket> ranges(count, index_bucket{0, 0});
  MT_random rng(seed);
  uint32_t next = 1;
  for (size_t b : filled) {
    const uint32_t n = 1 + static_cast<uint32_t>(rng.genrand64_int64() % 5);
    ranges[b] = {next, next + n};
    next += n;
  }
  return ranges;
}

void fill_table(bucket_table& table, const std::vector<index_bucket>& ranges, bucket_layout layout,
                bucket_layout start = bucket_layout::lines) {
  size_t filled = 0;
  for (const index_bucket& r : ranges) filled += r.first != 0;
  table.reset(ranges.size(), filled, start);
  for (size_t b = 0; b < ranges.size(); ++b) {
    if (ranges[b].first != 0) {
      ASSERT_TRUE(table.set(b, ranges[b])) << b;
    }
  }
  table.finish(layout);
}

void expect_same_answers(const bucket_table& table, const std::vector<index_bucket>& ranges,
                         const std::string& what) {
  for (size_t b = 0; b < ranges.size(); ++b) {
    uint32_t first = 7, end = 7;
    const bool found = table.find(b, first, end);
    ASSERT_EQ(found, ranges[b].first != 0) << what << ", bucket " << b;
    if (found) {
      ASSERT_EQ(first, ranges[b].first) << what << ", bucket " << b;
      ASSERT_EQ(end, ranges[b].end) << what << ", bucket " << b;
    }
    const index_bucket via_index = table[b];
    ASSERT_EQ(via_index.first, ranges[b].first) << what << ", bucket " << b;
    ASSERT_EQ(via_index.end, ranges[b].end) << what << ", bucket " << b;
  }
  uint32_t first = 0, end = 0;
  EXPECT_FALSE(table.find(ranges.size(), first, end)) << what;
  EXPECT_FALSE(table.find(uint64_t{1} << 40, first, end)) << what;
}

TEST(BucketTable, BothFormsAnswerLikeAPlainArray) {
  struct fill_case {
    std::string what;
    size_t count;
    std::vector<size_t> filled;  // empty: random, with the rate below
    double rate;
  };
  const std::vector<fill_case> cases = {
      {"empty table", 1000, {}, 0.0},
      {"first bucket only", 1000, {0}, 0},
      {"last bucket only (count not a multiple of the line)", 1000, {999}, 0},
      {"around word and line edges", 600, {63, 64, 65, 127, 128, 255, 256, 257, 511, 512, 599}, 0},
      // Lines with 5, 6 and 7 non-empty buckets: all values inline, and one or two spilled.
      {"around the inline values", 768,
       {0, 1, 2, 3, 4, 256, 300, 301, 302, 303, 400, 512, 513, 514, 515, 516, 517, 767}, 0},
      {"sparse, like a bacterial genome", 4096, {}, 0.02},
      {"half full", 4096, {}, 0.5},
      {"nearly full, like a mammalian genome", 4096, {}, 0.99},
      {"full", 4097, {}, 1.0},
  };
  MT_random rng(5);
  for (const auto& c : cases) {
    std::vector<size_t> filled = c.filled;
    if (filled.empty() && c.rate > 0)
      for (size_t b = 0; b < c.count; ++b)
        if (rng.uniform() < c.rate) filled.push_back(b);
    const auto ranges = plain_ranges(c.count, filled, filled.size());
    for (bucket_layout start : {bucket_layout::lines, bucket_layout::dense}) {
      const std::string form = start == bucket_layout::dense ? " (built dense" : " (built in lines";
      // Before finish(): the table already answers, as the test fixtures use it.
      bucket_table unfinished;
      unfinished.reset(c.count, filled.size(), start);
      for (size_t b : filled) ASSERT_TRUE(unfinished.set(b, ranges[b]));
      expect_same_answers(unfinished, ranges, c.what + form + ", unfinished)");
      for (bucket_layout layout : {bucket_layout::lines, bucket_layout::dense, bucket_layout::balanced}) {
        bucket_table table;
        fill_table(table, ranges, layout, start);
        EXPECT_EQ(table.size(), c.count);
        EXPECT_EQ(table.filled(), filled.size());
        if (start == bucket_layout::dense || layout == bucket_layout::dense) {
          EXPECT_TRUE(table.dense());
        } else if (layout == bucket_layout::lines) {
          EXPECT_FALSE(table.dense());
        }
        expect_same_answers(table, ranges, c.what + form + (table.dense() ? ", dense)" : ", lines)"));
      }
    }
  }
}

// Dense once it costs at most half as much again as the lines (at about 60 %
// of the buckets filled): the lines spill, and a lookup in a spilled line
// waits for a second memory fetch.
TEST(BucketTable, TakesTheDenseFormUnlessTheLinesAreMuchSmallerAndStaysNearItsBytesPerBucket) {
  const size_t count = size_t{1} << 16;
  struct row {
    double rate;
    bool dense;
  };
  MT_random rng(9);
  for (const row r : {row{0.02, false}, row{0.5, false}, row{0.7, true}, row{0.999, true}}) {
    std::vector<size_t> filled;
    for (size_t b = 0; b < count; ++b)
      if (rng.uniform() < r.rate) filled.push_back(b);
    bucket_table table;
    fill_table(table, plain_ranges(count, filled, 3), bucket_layout::balanced);
    EXPECT_EQ(table.dense(), r.dense) << r.rate;
    // A quarter byte per bucket and four per non-empty one, or four per bucket.
    const double limit = r.dense ? 4.0 * (count + 1) : count / 4.0 + 4.0 * (filled.size() + 1);
    EXPECT_LE(static_cast<double>(table.memory_bytes()), limit * 1.01 + 64) << r.rate;
  }
}

TEST(BucketTable, RefusesBucketsOutOfOrderOrNotContiguous) {
  struct refusal {
    std::string what;
    size_t bucket;
    index_bucket range;
  };
  // After bucket 10 = {1, 4}: the next bucket must be above 10 and start at 4.
  const std::vector<refusal> refusals = {
      {"same bucket again", 10, {4, 6}},
      {"lower bucket", 9, {4, 6}},
      {"gap in the entries", 11, {5, 6}},
      {"overlapping entries", 11, {3, 6}},
      {"empty range", 11, {4, 4}},
      {"first entry 0", 11, {0, 2}},
      {"bucket beyond the table", 64, {4, 6}},
  };
  for (bucket_layout start : {bucket_layout::lines, bucket_layout::dense}) {
    for (const auto& r : refusals) {
      bucket_table table;
      table.reset(64, 0, start);
      ASSERT_TRUE(table.set(10, {1, 4}));
      EXPECT_FALSE(table.set(r.bucket, r.range)) << r.what;
      EXPECT_EQ(table.filled(), 1u) << r.what;
      ASSERT_TRUE(table.set(11, {4, 6})) << r.what;  // the table still takes the right next bucket
      table.finish(start);
      EXPECT_EQ(table[9].first, 0u) << r.what;
      EXPECT_EQ(table[10].end, 4u) << r.what;
      EXPECT_EQ(table[11].end, 6u) << r.what;
      EXPECT_EQ(table[12].first, 0u) << r.what;
    }
  }
}

TEST(BucketTable, StartsDenseWhenKeysAreAtLeastAsManyAsBuckets) {
  struct row {
    size_t max_filled;
    bool dense;
  };
  for (const row r : {row{0, false}, row{500, false}, row{999, false}, row{1000, true}, row{1u << 20, true}}) {
    bucket_table table;
    table.reset(1000, r.max_filled);
    EXPECT_EQ(table.dense(), r.dense) << r.max_filled;
  }
}

TEST(BucketTable, ResetEmptiesAUsedTable) {
  bucket_table table;
  table.reset(100);
  ASSERT_TRUE(table.set(5, {1, 3}));
  table.finish(bucket_layout::dense);
  table.reset(50);
  EXPECT_FALSE(table.dense());
  EXPECT_EQ(table.size(), 50u);
  EXPECT_EQ(table.filled(), 0u);
  EXPECT_EQ(table[5].first, 0u);
  ASSERT_TRUE(table.set(2, {1, 2}));
  EXPECT_EQ(table[2].end, 2u);
}

}  // namespace
