#include "align/kernels/gapped_search.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "align/support/mini_run.hpp"

namespace {

using testing_support::mini_run;
using testing_support::random_dna;
using testing_support::revcomp;

// One 100-base read (both strands) with its scorer and aligner set up the way
// the gapped stage sets them up, on a small two-chromosome genome.
struct gapped_fixture : testing::Test {
  std::string chr1 = random_dna(5000, 31), chr2 = random_dna(3000, 32);
  std::unique_ptr<mini_run> run;
  pen_tester pen;
  MT_random rng{0};
  bit_DNA_t read[2];
  vector_sw scorer;
  sw_nw aligner;
  align_store_t store{20};
  seen_t tried[2];
  mm_gap_t best_counts;
  bool found = false;
  int64_t total = 0, per_read = 0;
  window_queue queue;
  std::vector<twoint3_search> hits;
  seed_list seeds;

  void SetUp() override {
    run = std::make_unique<mini_run>(std::vector<std::pair<std::string, std::string>>{{"chr1", chr1}, {"chr2", chr2}},
                                     22);
    pen = run->pen.fresh_copy();
    store.set_chromosomes({1, 5001}, 8000);
  }
  void set_read(const std::string& seq) {
    const std::string strands[2] = {seq, revcomp(seq)};
    for (int s = 0; s < 2; ++s) {
      read[s] = bit_DNA_t();
      read[s].mm_table = run->params.mm_table;
      read[s].append(strands[s], rng);
    }
    pen.set_length(static_cast<int>(seq.size()), 0);
    pen.best_pen[0] = pen.max_pen[0];
    best_counts = mm_gap_t{pen.max_mm[0], 0, 0, 0};
    const int g = pen.max_gaps[0] * pen.ext_len;
    const int n = static_cast<int>(seq.size());
    scorer.del_open = scorer.ins_open = pen.nw_gap;
    scorer.del_ext = scorer.ins_ext = pen.nw_ext;
    scorer.match = pen.nw_mat;
    scorer.mismatch = -pen.nw_sub;
    ASSERT_EQ(scorer.sw_vector_setup(n + 2 * g + 10, read[0], read[1]), 0);
    aligner.nw_match = pen.nw_mat;
    aligner.nw_mismatch = pen.nw_sub;
    aligner.nw_open = pen.nw_gap + pen.nw_ext;
    aligner.nw_extend = pen.nw_ext;
    ASSERT_EQ(aligner.setup_read_reference(read[0], read[1], n + 2 * g + 20, g + 5), 0);
  }
  // A seed at read position read_pos whose index entries sit at the given genome positions.
  seed_list::iterator seed_at(int read_pos, std::vector<uint32_t> positions) {
    hits.clear();
    for (uint32_t p : positions) hits.push_back(twoint3_search{0, p});
    seeds.assign(1, kmer_idx_t4{});
    seeds[0].read_pos = read_pos;
    seeds[0].hits = hits.data();
    seeds[0].hit_count = static_cast<int32_t>(hits.size());
    return seeds.begin();
  }
  bool screen(seed_list::iterator it, int strand) {
    return gapped_align(it, tried[strand], pen, best_counts, 0, strand, scorer, total, per_read, queue,
                        &run->params);
  }
  void drain() {
    align_priority(0, queue, aligner, store, found, best_counts, pen, *run->params.genome, tried, &run->params);
  }
};

TEST_F(gapped_fixture, ScreensEachNewStartOnceWithTheWindowClippedAtTheGenomeStart) {
  set_read(chr1.substr(9, 100));
  // Seed at read base 11: hits at 20 (read start 10), 1020 (start 1010, the
  // wrong place) and 5 (start -5, before the genome).
  EXPECT_TRUE(screen(seed_at(11, {20, 1020, 5}), 0));
  EXPECT_EQ(total, 2);
  EXPECT_EQ(per_read, 2);
  ASSERT_EQ(queue.size(), 1u);
  const score_loc_t best = queue.top();
  EXPECT_EQ(best.score, 0);
  EXPECT_EQ(best.pos, 10u);
  EXPECT_EQ(best.back, 9);  // the window starts at genome position 1
  EXPECT_EQ(best.strand, 0);
  EXPECT_EQ(best_counts.mismatches, 0);

  // The same starts again, and a start the ungapped stage already tried: none is scored.
  tried[0].insert(3000);
  EXPECT_FALSE(screen(seed_at(11, {20, 1020, 3010}), 0));
  EXPECT_EQ(total, 2);
  // The other strand keeps its own set.
  screen(seed_at(11, {20}), 1);
  EXPECT_EQ(total, 3);
}

TEST_F(gapped_fixture, WindowsOverTheCapAreScoredButNotQueued) {
  set_read(chr1.substr(2000, 100));
  // A window of unrelated sequence costs far more than the cap.
  EXPECT_FALSE(screen(seed_at(1, {4000}), 0));
  EXPECT_EQ(total, 1);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(best_counts.mismatches, pen.max_mm[0]);
  // Two mismatches: queued at 40, and best_counts learns the mismatch count.
  std::string two = chr1.substr(2000, 100);
  two[30] = two[30] == 'A' ? 'C' : 'A';
  two[70] = two[70] == 'A' ? 'C' : 'A';
  set_read(two);
  EXPECT_TRUE(screen(seed_at(1, {2001}), 0));
  EXPECT_EQ(queue.top().score, 40);
  EXPECT_EQ(queue.top().back, pen.ext_len * pen.max_gaps[0] + 5);
  EXPECT_EQ(best_counts.mismatches, 2);
}

TEST_F(gapped_fixture, AlignsTheCheapestWindowsAndStopsAtTheCap) {
  // Empty queue: nothing changes.
  set_read(chr1.substr(1000, 40) + chr1.substr(1043, 60));
  drain();
  EXPECT_TRUE(store.best.empty());
  EXPECT_FALSE(found);
  EXPECT_EQ(pen.best_pen[0], pen.max_pen[0]);

  // The read with a 3-base deletion, queued from its seed; a dearer window of
  // the same read on the other strand waits behind it.
  screen(seed_at(1, {1001}), 0);
  ASSERT_EQ(queue.size(), 1u);
  queue.push(score_loc_t{pen.max_pen[0], 3001, 55, 1});
  queue.push(score_loc_t{pen.max_pen[0], 4001, 55, 1});
  drain();
  ASSERT_EQ(store.best.size(), 1u);
  const align_loc_t& a = store.best[0];
  EXPECT_EQ(a.path, "40M3D60M");
  EXPECT_EQ(a.pos, 1001u);
  EXPECT_TRUE(a.forward);
  EXPECT_EQ(a.penalty, 46);  // open 42, two more bases at 2
  EXPECT_EQ(a.mm_gap.gap_opens, 1);
  EXPECT_EQ(a.mm_gap.gap_exts, 2);
  EXPECT_TRUE(found);
  EXPECT_EQ(pen.best_pen[0], 46);
  EXPECT_EQ(best_counts.mismatches + best_counts.gap_opens, 1);
  // The cap fell to 46 + 20: the next window is over it and is dropped, the last one stays.
  EXPECT_EQ(queue.size(), 1u);
  // The aligned start is marked tried.
  EXPECT_FALSE(tried[0].insert(1001));
}

TEST_F(gapped_fixture, EqualWindowsAreBothAlignedAndReverseReadsAreNotForward) {
  const std::string repeat = chr1.substr(1000, 100);
  run = std::make_unique<mini_run>(
      std::vector<std::pair<std::string, std::string>>{{"chr1", chr1.substr(0, 2500) + repeat + chr1.substr(2500)},
                                                       {"chr2", chr2}},
      22);
  const std::string read = revcomp(repeat.substr(0, 30) + repeat.substr(32));
  set_read(read);
  screen(seed_at(1, {1001, 2501}), 1);
  ASSERT_EQ(queue.size(), 2u);
  drain();
  ASSERT_EQ(store.best.size(), 2u);
  for (const align_loc_t& a : store.best) {
    EXPECT_FALSE(a.forward);
    EXPECT_EQ(a.penalty, 44);
    EXPECT_EQ(a.mm_gap.mismatches, 0);
    EXPECT_NE(a.path.find("M2D"), std::string::npos) << a.path;
  }
  EXPECT_TRUE(queue.empty());
}

TEST_F(gapped_fixture, AGapNearAReadEndIsNotStoredButTightensTheCap) {
  // A 2-base deletion after the third read base: cheaper than three
  // mismatches, but its first aligned run is shorter than end_pen_len.
  std::string genome1 = chr1;
  genome1.replace(1000, 5, "ACGTT");
  run = std::make_unique<mini_run>(
      std::vector<std::pair<std::string, std::string>>{{"chr1", genome1}, {"chr2", chr2}}, 22);
  set_read("ACG" + genome1.substr(1005, 97));
  queue.push(score_loc_t{0, 1001, 55, 0});
  drain();
  EXPECT_TRUE(store.best.empty());
  EXPECT_FALSE(found);
  EXPECT_LT(pen.best_pen[0], pen.max_pen[0]);
  EXPECT_EQ(pen.best_pen[0], 57);  // open 42, the second base near the end at 15
  EXPECT_EQ(best_counts.mismatches, pen.max_mm[0]);

  // The same near the far end.
  genome1 = chr1;
  genome1.replace(1097, 5, "TTACG");
  run = std::make_unique<mini_run>(
      std::vector<std::pair<std::string, std::string>>{{"chr1", genome1}, {"chr2", chr2}}, 22);
  set_read(genome1.substr(1000, 97) + "ACG");
  found = false;
  queue.push(score_loc_t{0, 1001, 55, 0});
  drain();
  EXPECT_TRUE(store.best.empty());
  EXPECT_EQ(pen.best_pen[0], 57);
}

TEST_F(gapped_fixture, APlacementAcrossAChromosomeJunctionIsNoAlignment) {
  // chr1's last 50 bases and chr2's first 50 lie back to back in the genome.
  set_read(chr1.substr(4950) + chr2.substr(0, 50));
  queue.push(score_loc_t{0, 4951, 55, 0});
  drain();
  EXPECT_TRUE(store.best.empty());
  EXPECT_FALSE(found);
  EXPECT_EQ(pen.best_pen[0], pen.max_pen[0]);
}

}  // namespace
