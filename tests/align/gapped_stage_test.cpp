#include "align/gapped_stage.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "align/intake.hpp"
#include "align/search_flow.hpp"
#include "align/support/mini_run.hpp"
#include "align/support/single_search.hpp"
#include "align/work_areas.hpp"

namespace {

using testing_support::mini_run;
using testing_support::random_dna;
using testing_support::revcomp;

struct gapped_stage_fixture : testing::Test {
  std::string chr1 = random_dna(30000, 41), chr2 = random_dna(18000, 42);
  std::unique_ptr<mini_run> run;
  std::unique_ptr<search_state_t> st;

  void SetUp() override {
    run = std::make_unique<mini_run>(std::vector<std::pair<std::string, std::string>>{{"chr1", chr1}, {"chr2", chr2}},
                                     22, 0);
    st = std::make_unique<search_state_t>(&run->params);
  }
  single_hit_t align(const std::string& seq) {
    return testing_support::search_single_read(*st, seq);
  }
  const align_loc_t& chosen(const single_hit_t& hit) {
    return st->mates[0].store.best[static_cast<size_t>(hit.chosen)];
  }
  bool gapped_ran() const { return st->nw_sw_read > 0; }
};

TEST_F(gapped_stage_fixture, PlacesAReadWithADeletionAndAnInsertion) {
  // 3 bases deleted after read base 40, 5 bases inserted after read base 70:
  // no ungapped placement is within the allowance and no two seed hits
  // explain a single indel.
  const std::string read = chr1.substr(10000, 40) + chr1.substr(10043, 30) + "ACGTA" + chr1.substr(10073, 25);
  ASSERT_EQ(read.size(), 100u);
  for (const bool forward : {true, false}) {
    const single_hit_t hit = align(forward ? read : revcomp(read));
    ASSERT_TRUE(hit.mapped) << forward;
    const align_loc_t& a = chosen(hit);
    EXPECT_EQ(a.pos, 10001u);
    EXPECT_EQ(a.forward, forward);
    EXPECT_EQ(a.mm_gap.gap_opens, 2);
    EXPECT_EQ(a.mm_gap.mismatches, 0);
    EXPECT_NE(a.path.find("3D"), std::string::npos) << a.path;
    EXPECT_NE(a.path.find("5I"), std::string::npos) << a.path;
    EXPECT_EQ(cigar_ref_length(a.path), 98u) << a.path;
    // open 42 + 2 x 2 for the deletion, open 42 + 4 x 2 + 5 x 5 for the insertion
    EXPECT_EQ(a.penalty, 46 + 75);
    EXPECT_GT(hit.mapq, 0);
    EXPECT_TRUE(gapped_ran());
    // The work areas were set up for this read; the next read frees them.
    EXPECT_TRUE(st->mates[0].aligner_ready);
    EXPECT_TRUE(st->mates[0].scorer_ready);
  }
  st->nw_sw_gapped = 0;
  align(chr1.substr(5000, 100));
  EXPECT_FALSE(st->mates[0].aligner_ready);
  EXPECT_FALSE(st->mates[0].scorer_ready);
  EXPECT_EQ(st->nw_sw_gapped, 0);

  // With -u the gapped stage never runs and the read stays unmapped.
  run->params.ungapped = true;
  EXPECT_FALSE(align(read).mapped);
  EXPECT_FALSE(gapped_ran());
  EXPECT_FALSE(st->mates[0].aligner_ready);
}

TEST_F(gapped_stage_fixture, RunsOnlyForReadsTheUngappedStagesLeaveUnplaced) {
  // Placed without gaps: the stage does not run and the result is the ungapped one.
  std::string three = chr2.substr(7000, 100);
  for (size_t i : {10, 50, 90}) three[i] = three[i] == 'A' ? 'C' : 'A';
  const single_hit_t hit = align(three);
  ASSERT_TRUE(hit.mapped);
  EXPECT_EQ(chosen(hit).path, "100M");
  EXPECT_FALSE(gapped_ran());
  // Every seed missing from the index: stage 1 takes none, so no stage 3.
  EXPECT_FALSE(align(random_dna(100, 77)).mapped);
  EXPECT_FALSE(gapped_ran());
  EXPECT_FALSE(st->mates[0].aligner_ready);
}

TEST_F(gapped_stage_fixture, CountsOneAlignmentPerWindowScored) {
  const std::string read = chr2.substr(3000, 50) + chr2.substr(3055, 50);
  const single_hit_t hit = align(read);
  ASSERT_TRUE(hit.mapped);
  EXPECT_EQ(chosen(hit).path, "50M5D50M");
  EXPECT_GT(st->nw_sw_read, 0);
  EXPECT_EQ(st->nw_sw_gapped, st->nw_sw_read);
  const int64_t first = st->nw_sw_read;
  align(read);
  // The per-read count starts again; the worker's running total keeps growing.
  EXPECT_EQ(st->nw_sw_read, first);
  EXPECT_EQ(st->nw_sw_gapped, 2 * first);
}

// Gap slack is max_gaps x ext_len, bounded by what the read's budget pays for
// and by the longest extension -e may ask for: settings whose product would
// pass an int (10^10) still give a window of bounded size, and the read is
// placed with its gaps. The window arithmetic itself refuses what no int holds.
TEST_F(gapped_stage_fixture, AGapSlackPastAnIntGivesABoundedWindow) {
  const std::string read = chr1.substr(10000, 40) + chr1.substr(10043, 30) + "ACGTA" + chr1.substr(10073, 25);
  run->pen.fixed_gaps = 1000000;
  run->pen.ext_len = 10000;  // product 10^10
  st = std::make_unique<search_state_t>(&run->params);
  const single_hit_t hit = align(read);
  EXPECT_EQ(st->pen.gap_slack(0), pen_tester::slack_ceiling);
  EXPECT_EQ(slack_window(100, st->pen.gap_slack(0), 20), 100 + 2 * 10000 + 20);
  ASSERT_TRUE(st->mates[0].aligner_ready);
  EXPECT_EQ(st->mates[0].aligner.cols, 100 + 2 * 10000 + 20);
  ASSERT_TRUE(hit.mapped);
  EXPECT_GT(chosen(hit).mm_gap.gap_opens, 0);
  EXPECT_EQ(slack_window(100, int64_t{10000000000}, 20), -1);
  EXPECT_EQ(slack_window(100, 1000, 20), 2120);
  EXPECT_EQ(slack_window(100, (int64_t{INT32_MAX} - 120) / 2, 20), INT32_MAX - 1);
}

// The worker makes both strands from one read, so no input gives strands of
// different lengths; filled by hand they show how the search reports the case
// it cannot align: as a status, with the mate left unplaced, and the state
// good for the next read.
TEST_F(gapped_stage_fixture, StrandsOfDifferentLengthsEndTheSearchWithAStatus) {
  const std::string gapped = chr1.substr(10000, 40) + chr1.substr(10043, 30) + "ACGTA" + chr1.substr(10073, 25);
  struct strand_case {
    std::string read;
    search_status expected;  // only the gapped stage needs the strands alike
  };
  const strand_case cases[] = {
      {gapped, search_status::strands_differ},
      {chr1.substr(5000, 100), search_status::done},
  };
  for (const strand_case& c : cases) {
    st->begin_read();
    st->reads[0][0].seq = c.read;
    st->reads[0][0].qual = std::string(c.read.size(), 'I');
    reverse_copy(st->reads[0][0], st->reads[0][1]);
    st->reads[0][1].seq.pop_back();  // one base short
    st->reads[0][1].qual.pop_back();
    st->read_len[0] = static_cast<int>(c.read.size());
    st->pen.set_length(st->read_len[0], 0);
    testing::internal::CaptureStderr();
    const search_status status = search_mate(*st, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.expected) << c.read.substr(0, 10);
    if (c.expected == search_status::strands_differ) {
      EXPECT_FALSE(st->found[0]);
      EXPECT_FALSE(st->mates[0].aligner_ready);
      EXPECT_EQ(err, "FATAL ERROR READ LENGTH MISMATCH: setup_read_reference\n");  // the aligner's own line
    } else {
      EXPECT_TRUE(st->found[0]);
      EXPECT_EQ(err, "");
    }
  }
  const single_hit_t hit = align(gapped);
  ASSERT_TRUE(hit.mapped);
  EXPECT_EQ(chosen(hit).pos, 10001u);
}

}  // namespace
