#include "align/search_flow.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "align/intake.hpp"
#include "align/support/mini_run.hpp"
#include "align/support/single_search.hpp"

namespace {

using testing_support::mini_run;
using testing_support::random_dna;
using testing_support::revcomp;

struct search_fixture : testing::Test {
  std::string chr1, chr2;
  std::unique_ptr<mini_run> run;
  std::unique_ptr<search_state_t> st;

  void build(const std::vector<std::pair<std::string, std::string>>& chroms) {
    run = std::make_unique<mini_run>(chroms, 22, 0);
    st = std::make_unique<search_state_t>(&run->params);
  }
  void SetUp() override {
    chr1 = random_dna(5000, 11);
    chr2 = random_dna(3000, 12);
    build({{"chr1", chr1}, {"chr2", chr2}});
  }
  // Intake of a single-end read as the worker does it, then the search.
  single_hit_t align(const std::string& seq) {
    return testing_support::search_single_read(*st, seq);
  }
  const align_loc_t& chosen(const single_hit_t& hit) {
    return st->mates[0].store.best[static_cast<size_t>(hit.chosen)];
  }
};

std::string with_mismatches(std::string s, std::initializer_list<size_t> at) {
  for (size_t i : at) s[i] = s[i] == 'A' ? 'C' : 'A';
  return s;
}

TEST_F(search_fixture, PlacesReadsOnBothStrandsWithTheirMismatches) {
  struct row {
    std::string read;
    uint32_t pos;
    bool forward;
    int mismatches;
  };
  const row rows[] = {
      {chr1.substr(1000, 100), 1001, true, 0},
      {revcomp(chr1.substr(2000, 100)), 2001, false, 0},
      {with_mismatches(chr1.substr(300, 100), {10, 50, 90}), 301, true, 3},
      {revcomp(with_mismatches(chr2.substr(0, 100), {5, 40, 41, 70, 99})), 5001, false, 5},
      {chr2.substr(2900, 100), 7901, true, 0},  // ends on the genome's last base
  };
  for (const row& r : rows) {
    const single_hit_t hit = align(r.read);
    ASSERT_TRUE(hit.mapped) << r.pos;
    const align_loc_t& a = chosen(hit);
    EXPECT_EQ(a.pos, r.pos);
    EXPECT_EQ(a.forward, r.forward);
    EXPECT_EQ(a.mm_gap.mismatches, r.mismatches);
    EXPECT_EQ(a.penalty, 20 * r.mismatches);
    EXPECT_EQ(a.path, "100M");
    EXPECT_EQ(st->mates[0].store.best.size(), 1u);
    EXPECT_GE(hit.mapq, 25);
  }
}

TEST_F(search_fixture, MoreMismatchesThanTheAllowanceLeaveTheReadUnmapped) {
  // Eight mismatches in a row still leave exact seeds on both sides. (The
  // gapped stage would explain them as two gaps; -u leaves it out.)
  run->params.ungapped = true;
  const std::string read = with_mismatches(chr1.substr(500, 100), {40, 41, 42, 43, 44, 45, 46, 47});
  EXPECT_FALSE(align(read).mapped);
  const std::string seven = with_mismatches(chr1.substr(500, 100), {40, 41, 42, 43, 44, 45, 46});
  const single_hit_t hit = align(seven);
  ASSERT_TRUE(hit.mapped);
  EXPECT_EQ(chosen(hit).mm_gap.mismatches, 7);
}

TEST_F(search_fixture, ShortReadsAndReadsWithoutSeedsAreUnmapped) {
  EXPECT_FALSE(align(chr1.substr(100, 49)).mapped);  // below min_len
  EXPECT_TRUE(align(chr1.substr(100, 50)).mapped);
  EXPECT_FALSE(align(random_dna(100, 99)).mapped);   // no seed in the index
  EXPECT_TRUE(st->skip[0] == false);
  std::string unknown = chr1.substr(100, 100);
  for (size_t i = 0; i < 8; ++i) unknown[10 + 11 * i] = 'N';
  EXPECT_FALSE(align(unknown).mapped);
  EXPECT_TRUE(st->skip[0]);
}

// The longest read the search takes, and the work one read of it costs. Reads
// around the limit carry a 5-base deletion in their middle, so that each one
// reaches the gapped stage: up to the limit they are placed with it, and the
// work areas stay the size the read's slack asks for (the path matrix of the
// read and its window, the scorer's window); past it they are counted, left
// unmapped, and nothing is set up for them. The longer reads run off the
// reference into random bases.
TEST_F(search_fixture, ReadsUpToTheLongestAreSearchedWithBoundedWorkLongerOnesAreCounted) {
  const std::string genome = random_dna(12000, 21);
  build({{"chr1", genome}});
  struct length_case {
    int len;
    bool searched;
  };
  const length_case cases[] = {{1000, true},          {longest_read - 1, true}, {longest_read, true},
                               {longest_read + 1, false}, {3000, false},        {200000, false}};
  int64_t counted = 0;
  for (const length_case& c : cases) {
    SCOPED_TRACE(c.len);
    st = std::make_unique<search_state_t>(&run->params);
    const std::string tail = random_dna(static_cast<size_t>(std::max(0, c.len + 5 - 10000)), 22);
    const std::string source = genome.substr(1000) + tail;
    const size_t half = static_cast<size_t>(c.len / 2);
    const std::string read = source.substr(0, half) + source.substr(half + 5, static_cast<size_t>(c.len) - half);
    ASSERT_EQ(read.size(), static_cast<size_t>(c.len));
    const single_hit_t hit = align(read);
    const mate_state_t& mate = st->mates[0];
    if (!c.searched) {
      EXPECT_FALSE(hit.mapped);
      EXPECT_TRUE(st->skip[0]);
      EXPECT_EQ(st->too_long, 1);
      EXPECT_FALSE(mate.aligner_ready || mate.scorer_ready);
      EXPECT_EQ(mate.aligner.nw_work.dir_capacity, 0u);
      EXPECT_EQ(st->nw_sw_read, 0);
      ++counted;
      continue;
    }
    EXPECT_EQ(st->too_long, 0);
    ASSERT_TRUE(hit.mapped);
    const align_loc_t& placed = chosen(hit);
    EXPECT_EQ(placed.pos, 1001u);
    // The deletion where it was made, or shifted along bases it repeats.
    const size_t d = placed.path.find("M5D");
    ASSERT_NE(d, std::string::npos) << placed.path;
    const int before = std::stoi(placed.path.substr(0, d));
    EXPECT_EQ(placed.path, std::to_string(before) + "M5D" + std::to_string(c.len - before) + "M");
    EXPECT_LE(std::abs(before - static_cast<int>(half)), 5) << placed.path;
    // Slack: ceil(0.005 * len) gaps of 50 bases on either side.
    const int64_t slack = st->pen.gap_slack(0);
    EXPECT_EQ(slack, 50 * ((c.len + 199) / 200));
    const size_t cols = static_cast<size_t>(c.len + 2 * slack + 20);
    EXPECT_EQ(mate.aligner.cols, static_cast<int>(cols));
    EXPECT_LE(mate.aligner.nw_work.dir_capacity, (static_cast<size_t>(c.len) + 1) * (cols + 1));
    EXPECT_LE(mate.aligner.nw_work.dir_capacity, size_t{4} << 20);  // a few megabytes at the longest read
    EXPECT_EQ(mate.scorer.win_len, c.len + 2 * slack + 10);
    // One window per seed hit on each strand at most: the read has one place.
    EXPECT_GT(st->nw_sw_read, 0);
    EXPECT_LE(st->nw_sw_read, 2 * (c.len / 22 + 1));
  }
  EXPECT_EQ(counted, 3);
}

TEST_F(search_fixture, EqualBestHitsGiveMapqZeroAndAreDrawnAtRandom) {
  const std::string repeat = random_dna(150, 21);
  build({{"chr1", chr1.substr(0, 1000) + repeat + chr1.substr(1000, 1000)},
         {"chr2", chr2.substr(0, 500) + repeat + chr2.substr(500, 500)}});
  int first = 0;
  for (int i = 0; i < 40; ++i) {
    const single_hit_t hit = align(repeat.substr(20, 100));
    ASSERT_TRUE(hit.mapped);
    ASSERT_EQ(st->mates[0].store.best.size(), 2u);
    EXPECT_EQ(hit.mapq, 0);
    EXPECT_EQ(hit.xl + hit.xr + hit.xd, 0);
    first += hit.chosen == 0;
  }
  EXPECT_GT(first, 5);
  EXPECT_LT(first, 35);
}

TEST_F(search_fixture, ReadsAcrossAChromosomeJunctionAreNotPlacedOverIt) {
  // The two chromosomes lie back to back in the genome: a read made of the end
  // of chr1 and the start of chr2 matches the concatenation exactly.
  const std::string straddle = chr1.substr(4950) + chr2.substr(0, 50);
  const single_hit_t hit = align(straddle);
  EXPECT_FALSE(hit.mapped);
  EXPECT_TRUE(st->mates[0].store.best.empty());
  EXPECT_TRUE(align(revcomp(straddle)).mapped == false);
  // Reads ending on the last base of chr1 or starting on the first of chr2 are fine.
  const single_hit_t end1 = align(chr1.substr(4900));
  ASSERT_TRUE(end1.mapped);
  EXPECT_EQ(chosen(end1).pos, 4901u);
  const single_hit_t start2 = align(revcomp(chr2.substr(0, 100)));
  ASSERT_TRUE(start2.mapped);
  EXPECT_EQ(chosen(start2).pos, 5001u);
}

TEST_F(search_fixture, OneIndelStagePlacesAnIndelNextToALowComplexityRun) {
  // The one-indel stage needs one ungapped placement within the allowance and
  // a seed on each side of the indel. In random sequence the bases before a
  // deletion mismatch three times in four under the right part's shift, so
  // the read starts with a GA run that keeps the right placement at three
  // mismatches; its first 22 bases are the seed of the left placement.
  const std::string head = "ACTCGAGAGAGAGAGAGAGAGA";
  std::string rest = chr1.substr(1000, 78);
  rest[0] = 'C';
  rest[1] = 'T';
  build({{"chr1", chr1.substr(0, 1000) + head + "GA" + rest + chr1.substr(1102)}, {"chr2", chr2}});
  const std::string read = head + rest;
  for (const bool forward : {true, false}) {
    const single_hit_t hit = align(forward ? read : revcomp(read));
    ASSERT_TRUE(hit.mapped);
    const align_loc_t& a = chosen(hit);
    EXPECT_EQ(a.pos, 1001u);
    EXPECT_EQ(a.forward, forward);
    EXPECT_EQ(a.path, "22M2D78M");
    EXPECT_EQ(a.penalty, 46);
    EXPECT_EQ(a.mm_gap.mismatches, 0);
    EXPECT_EQ(a.mm_gap.gap_opens, 1);
    EXPECT_EQ(a.mm_gap.gap_exts, 1);
    // The ungapped placement with its three mismatches is the second best.
    ASSERT_EQ(st->mates[0].store.second.size(), 1u);
    EXPECT_EQ(st->mates[0].store.second[0].path, "100M");
    EXPECT_EQ(st->mates[0].store.second[0].penalty, 60);
    EXPECT_EQ(st->mates[0].store.second[0].pos, 1003u);
  }
  // A mid-read deletion in random sequence leaves no placement within the
  // allowance: that read waits for the gapped stage.
  const std::string mid = chr2.substr(1000, 50) + chr2.substr(1052, 50);
  const single_hit_t gapped = align(mid);
  ASSERT_TRUE(gapped.mapped);
  EXPECT_EQ(chosen(gapped).path, "50M2D50M");
  EXPECT_GT(st->nw_sw_read, 0);
  run->params.ungapped = true;
  EXPECT_FALSE(align(mid).mapped);
}

}  // namespace
