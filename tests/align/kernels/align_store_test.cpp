#include "align/kernels/align_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_set>

namespace {

std::vector<int> penalties(const std::vector<align_loc_t>& tier) {
  std::vector<int> out;
  for (const auto& loc : tier) out.push_back(loc.penalty);
  return out;
}

TEST(AlignStore, KeepsTheBestAndTheSecondPenaltyLevels) {
  align_store_t store(20);
  const std::string path = "100M";
  EXPECT_TRUE(store.insert(60, true, 100, path, {3, 0, 0, 0}, 'N'));
  EXPECT_TRUE(store.insert(80, true, 200, path, {4, 0, 0, 0}, 'N'));
  EXPECT_EQ(penalties(store.best), std::vector<int>{60});
  EXPECT_EQ(penalties(store.second), std::vector<int>{80});
  EXPECT_TRUE(store.insert(40, false, 300, path, {2, 0, 0, 0}, 'N'));
  EXPECT_EQ(penalties(store.best), std::vector<int>{40});
  EXPECT_EQ(penalties(store.second), std::vector<int>{60});
  EXPECT_TRUE(store.insert(60, true, 400, path, {3, 0, 0, 0}, 'N'));
  EXPECT_EQ(penalties(store.second), (std::vector<int>{60, 60}));
  EXPECT_EQ(store.second[1].pos, 400u);
  // Worse than both tiers: dropped, yet its position is taken.
  EXPECT_EQ(store.offer(80, true, 500, path, {4, 0, 0, 0}, 'N'), store_result::dropped);
  EXPECT_EQ(store.best.size() + store.second.size(), 3u);
  EXPECT_EQ(store.offer(0, true, 500, path, {}, 'N'), store_result::seen_before);
  EXPECT_EQ(penalties(store.best), std::vector<int>{40});
  EXPECT_FALSE(store.best[0].forward);
}

TEST(AlignStore, FirstOfferOfAPositionWinsWhateverItsStrandOrPenalty) {
  align_store_t store(20);
  EXPECT_TRUE(store.insert(60, true, 1000, "100M", {3, 0, 0, 0}, 'N'));
  EXPECT_FALSE(store.insert(0, false, 1000, "100M", {}, 'N'));
  ASSERT_EQ(store.best.size(), 1u);
  EXPECT_EQ(store.best[0].penalty, 60);
  EXPECT_TRUE(store.second.empty());
  store.clear();
  EXPECT_TRUE(store.best.empty());
  EXPECT_TRUE(store.insert(0, false, 1000, "100M", {}, 'N'));
}

TEST(AlignStore, RefusesPlacementsThatLeaveTheirChromosome) {
  align_store_t store(20);
  // chr1 = 1..1000, chr2 = 1001..1500.
  store.set_chromosomes({1, 1001}, 1500);
  struct row {
    unsigned pos;
    const char* cigar;
    bool ok;
  };
  const row rows[] = {
      {901, "100M", true},         // ends on the last base of chr1
      {902, "100M", false},        // one base into chr2
      {1001, "100M", true},        // first base of chr2
      {1401, "100M", true},        // ends on the genome's last base
      {1402, "100M", false},       // past the genome end
      {897, "50M5D50M", false},    // deletions count on the reference
      {897, "5S50M5I40M", true},   // clips and insertions do not
  };
  for (const row& r : rows) {
    EXPECT_EQ(store.within_chromosome(r.pos, cigar_ref_length(r.cigar)), r.ok) << r.pos << " " << r.cigar;
    EXPECT_EQ(store.offer(10, true, r.pos, r.cigar, {}, 'N') == store_result::off_chromosome, !r.ok);
  }
  // A refused placement does not take its position.
  EXPECT_EQ(store.offer(10, true, 902, "99M", {}, 'N'), store_result::added);
}

// Every start and span on layouts with chromosomes of one base and odd
// counts of them, asked in ascending, descending and scattered order of one
// store that changes layout, against the plain rule: the span ends before the
// next chromosome starts and within the genome.
TEST(AlignStore, FindsTheChromosomeOfEveryPosition) {
  align_store_t store(20);
  std::mt19937 gen(3);
  for (const std::vector<uint64_t>& starts :
       {std::vector<uint64_t>{1, 5, 9, 13, 17, 21, 25, 29}, {1}, {1, 2}, {1, 11, 12}, {1, 11, 12, 30, 31, 60, 100}}) {
    const uint64_t genome_len = starts.back() + 30;
    store.set_chromosomes(starts, genome_len);
    std::vector<uint64_t> order;
    for (uint64_t pos = 1; pos <= genome_len + 1; ++pos) order.push_back(pos);
    for (uint64_t pos = genome_len + 1; pos >= 1; --pos) order.push_back(pos);
    for (int i = 0; i < 200; ++i) order.push_back(1 + gen() % (genome_len + 1));
    for (const uint64_t pos : order) {
      for (uint64_t len = 1; len <= 6; ++len) {
        const uint64_t last = pos + len - 1;
        const auto next = std::upper_bound(starts.begin(), starts.end(), pos);
        const bool ok = last <= genome_len && (next == starts.end() || last < *next);
        ASSERT_EQ(store.within_chromosome(pos, len), ok) << starts.size() << " chromosomes, " << pos << "+" << len;
      }
    }
  }
}

TEST(SeenSet, InsertsOnceAndResetsOnlyWhatItUsed) {
  seen_t seen;
  EXPECT_TRUE(seen.insert(17));
  EXPECT_FALSE(seen.insert(17));
  // Two positions whose hashes collide: the second probes on to a free slot.
  auto slot = [](unsigned p) { return static_cast<uint32_t>(p * 2654435761u) >> 12; };
  unsigned twin = 2;
  while (slot(twin) != slot(1)) ++twin;
  EXPECT_TRUE(seen.insert(1));
  EXPECT_TRUE(seen.insert(twin));
  EXPECT_FALSE(seen.insert(1));
  EXPECT_FALSE(seen.insert(twin));
  std::vector<unsigned> many;
  for (unsigned i = 0; i < 3000; ++i) many.push_back(1000003u * i + 5);
  for (unsigned p : many) EXPECT_TRUE(seen.insert(p));
  for (unsigned p : many) EXPECT_FALSE(seen.insert(p));
  EXPECT_EQ(seen.size(), 3003u);
  seen.reset();
  EXPECT_EQ(seen.size(), 0u);
  for (unsigned p : many) EXPECT_TRUE(seen.insert(p));
  EXPECT_TRUE(seen.insert(17));
}

// The set grows from a small table; its answers must be those of the fixed
// table of slot_count slots, whatever the order of positions and growths, up
// to and past the point where that table is full.
TEST(SeenSet, AnswersAsTheFixedTableUpToAndPastFull) {
  seen_t seen;
  std::unordered_set<unsigned> model;
  std::mt19937 gen(7);
  // Positions clustered like the hits of a repetitive seed and spread like
  // those of many seeds, with repeats among them.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20000; ++i) {
      const unsigned p = i % 3 == 0 ? 1 + gen() % 5000 : 1 + gen() % 400000000u;
      EXPECT_EQ(seen.insert(p), model.insert(p).second) << p;
    }
    EXPECT_EQ(seen.size(), model.size());
    seen.reset();
    model.clear();
    EXPECT_EQ(seen.table_slots(), seen_t::first_slots);  // a reset starts from the small table again
  }
  // Full: slot_count positions stored, then nothing more is kept.
  for (unsigned p = 1; p <= seen_t::slot_count; ++p) ASSERT_TRUE(seen.insert(p * 7919u));
  EXPECT_EQ(seen.size(), seen_t::slot_count);
  EXPECT_FALSE(seen.insert(7919u));
  EXPECT_FALSE(seen.insert(seen_t::slot_count * 7919u));
  EXPECT_TRUE(seen.insert(3));
  EXPECT_TRUE(seen.insert(3));  // not stored, so never reported as seen
  EXPECT_EQ(seen.size(), seen_t::slot_count);
  seen.reset();
  EXPECT_TRUE(seen.insert(3));
  EXPECT_FALSE(seen.insert(3));
  EXPECT_TRUE(seen.insert(7919u));
}

// Room made ahead for a seed's hits changes the table, never an answer: the
// set still answers as the fixed table, before and after growing in one move,
// after resets, and when the room asked for is past what the table holds.
TEST(SeenSet, RoomMadeAheadChangesNoAnswer) {
  struct row {
    const char* what;
    size_t room;   // asked for before each batch
    int batch;     // positions inserted after each request
  };
  for (const row& c : {row{"less than it has", 10, 50}, row{"exactly a batch", 700, 700},
                       row{"far more than comes", 100000, 300}, row{"past the fixed table", size_t{1} << 22, 500},
                       row{"nothing", 0, 900}}) {
    seen_t seen;
    std::unordered_set<unsigned> model;
    std::mt19937 gen(11);
    for (int round = 0; round < 2; ++round) {
      for (int b = 0; b < 8; ++b) {
        seen.reserve(c.room);
        EXPECT_GE(seen.table_slots(), std::min<size_t>(2 * (seen.size() + c.room), 2 * size_t{seen_t::slot_count}))
            << c.what;
        for (int i = 0; i < c.batch; ++i) {
          const unsigned p = i % 4 == 0 ? 1 + gen() % 3000 : 1 + gen() % 400000000u;
          ASSERT_EQ(seen.insert(p), model.insert(p).second) << c.what << ", position " << p;
        }
        ASSERT_EQ(seen.size(), model.size()) << c.what;
        for (const unsigned p : model) ASSERT_FALSE(seen.insert(p)) << c.what << ", position " << p;
      }
      seen.reset();
      model.clear();
      EXPECT_EQ(seen.table_slots(), seen_t::first_slots) << c.what;
    }
  }
}

// A run answers each insert as insert would, whatever the run's length and
// however the positions repeat within and across runs, and leaves the set as
// insert would: the same size, the same later answers, up to and past full.
TEST(SeenSet, RunsAnswerAsSingleInserts) {
  struct row {
    const char* what;
    int run;   // inserts per run
    int runs;
  };
  for (const row& c : {row{"empty runs", 0, 5}, row{"one at a time", 1, 3000}, row{"chunks", 32, 400},
                       row{"one long run", 20000, 1}, row{"past the fixed table", 300000, 6}}) {
    seen_t by_runs, single;
    std::mt19937 gen(5);
    for (int r = 0; r < c.runs; ++r) {
      std::vector<unsigned> batch;
      for (int i = 0; i < c.run; ++i) batch.push_back(i % 3 == 0 ? 1 + gen() % 4000 : 1 + gen() % 400000000u);
      seen_t::run run(by_runs, batch.size());
      for (const unsigned p : batch) ASSERT_EQ(run.insert(p), single.insert(p)) << c.what << ", position " << p;
    }
    ASSERT_EQ(by_runs.size(), single.size()) << c.what;
    for (const unsigned p : {1u, 17u, 3999u, 123456789u}) EXPECT_EQ(by_runs.insert(p), single.insert(p)) << c.what;
    by_runs.reset();
    EXPECT_EQ(by_runs.size(), 0u);
    EXPECT_TRUE(by_runs.insert(17));
    EXPECT_FALSE(by_runs.insert(17));
  }
}

TEST(CigarRefLength, CountsReferenceConsumingRuns) {
  EXPECT_EQ(cigar_ref_length("100M"), 100u);
  EXPECT_EQ(cigar_ref_length("60M2D40M"), 102u);
  EXPECT_EQ(cigar_ref_length("3S40M2I55M"), 95u);
  EXPECT_EQ(cigar_ref_length("10=1X10N5M"), 26u);
}

}  // namespace
