#include "align/mate_rescue.hpp"

#include <gtest/gtest.h>

#include "align/search_state.hpp"
#include "align/support/pair_run.hpp"
#include "seq/mt_random.hpp"

namespace {

using rescue_detail::window_t;
using testing_support::mate2_of;
using testing_support::pair_run;
using testing_support::random_dna;
using testing_support::revcomp;
using testing_support::without_seeds;

align_loc_pair_t anchor(uint32_t pos, bool forward) {
  align_loc_pair_t a;
  a.pos = pos;
  a.forward = forward;
  a.path = "100M";
  return a;
}

bool has_kind(const std::vector<std::vector<std::string>>& lines, int mate, const std::string& tag) {
  for (const std::string& f : lines[static_cast<size_t>(mate)])
    if (f == tag) return true;
  return false;
}

// A path in storage order (alignment end first) from runs written in
// alignment order, such as "5D 16I 234M".
std::string path_of(const std::string& runs) {
  std::string forward;
  size_t n = 0;
  for (char c : runs) {
    if (c >= '0' && c <= '9') {
      n = n * 10 + static_cast<size_t>(c - '0');
      continue;
    }
    if (c == ' ') continue;
    const char code = c == 'M' ? 0 : c == 'I' ? 1 : c == 'D' ? 2 : 3;
    forward.append(n, code);
    n = 0;
  }
  return std::string(forward.rbegin(), forward.rend());
}

// Substitutions at rate p, drawn from rng.
std::string with_errors(std::string read, MT_random& rng, double p) {
  for (char& c : read)
    if (rng.uniform() < p) c = c == 'A' ? 'C' : 'A';
  return read;
}

struct rescue_fixture : testing::Test {
  std::string chr1 = random_dna(6000, 51), chr2 = random_dna(4000, 52);
};

TEST_F(rescue_fixture, WindowsLieWhereAProperMateMustStartAndNeverBeforeTheGenome) {
  pair_run run{{{"chr1", chr1}, {"chr2", chr2}}};
  const pike_params_t* params = &run.params();
  struct row {
    int target, len;
    uint32_t pos;
    bool forward;
    int64_t local_first, local_end, scan_first, scan_end;
    const char* why;
  };
  const row rows[] = {
      {1, 100, 1000, true, 1000, 1451, 1000, 1451, "mate 2 after a forward mate 1"},
      {0, 100, 1000, false, 1000, 1451, 1000, 1451, "mate 1 after a reverse mate 2"},
      {0, 100, 1000, true, 551, 1002, 550, 1001, "mate 1 before a forward mate 2"},
      {1, 100, 1000, false, 551, 1002, 550, 1001, "mate 2 before a reverse mate 1"},
      {0, 100, 300, true, 1, 452, 2, 453, "the window would start before the genome"},
      {0, 100, 451, true, 2, 453, 1, 452, "the scan may start at 1 when the arithmetic gives it"},
      {1, 100, 9800, true, 9800, 10251, 9800, 9901, "the scan stops where the read leaves the genome"},
      {0, 600, 1000, true, 1051, 1002, 1050, 1001, "a read longer than the template: nothing"},
      {0, 600, 10, true, 61, 12, 60, 11, "nor near the genome start"},
  };
  for (const row& c : rows) {
    const window_t local = rescue_detail::local_window(params, c.target, c.len, anchor(c.pos, c.forward));
    const window_t scan = rescue_detail::scan_window(params, c.target, c.len, anchor(c.pos, c.forward));
    EXPECT_EQ(local.first, c.local_first) << c.why;
    EXPECT_EQ(local.end, c.local_end) << c.why;
    EXPECT_EQ(scan.first, c.scan_first) << c.why;
    EXPECT_EQ(scan.end, c.scan_end) << c.why;
  }
}

TEST(RescuePaths, AReadThatOnlyFitsItsWindowWithAGapAtTheEdgeLiesOutsideIt) {
  // A 250-base read in a rescue window of 470 columns (the global paths cover
  // the whole window; the local ones start at first_col after read_before
  // clipped bases).
  struct row {
    const char* runs;
    int64_t first_col, read_before;
    bool leaves;
    const char* why;
  };
  const row rows[] = {
      {"5D 250M 215D", 0, 0, false, "inside the window"},
      {"0D 250M 220D", 0, 0, false, "ungapped at the very first column"},
      {"16I 234M 236D", 0, 0, true, "its first bases inserted before the first column"},
      {"5D 16I 234M 231D", 0, 0, true, "inserted after a few free columns, more than they could hold"},
      {"8M 28I 214M 220D", 0, 0, true, "a few bases at the edge, then the gap"},
      {"5D 120M 30I 100M 245D", 0, 0, false, "a long insertion inside the read"},
      {"5D 240M 2D 10M 213D", 0, 0, false, "a deletion near the end, inside the window"},
      {"225D 234M 16I", 0, 0, true, "its last bases inserted after the last column"},
      {"221D 240M 3M 10I 3D", 0, 0, true, "forced in at the end with a few columns left"},
      {"215D 245M 5I 5D", 0, 0, false, "a junk end beside free columns it could have used"},
      {"220M", 0, 30, true, "local: clipped where the window begins"},
      {"240M", 10, 5, false, "local: clipped inside the window"},
      {"170M", 300, 0, true, "local: clipped where the window ends"},
      {"200M", 200, 0, false, "local: ending inside the window"},
  };
  for (const row& c : rows)
    EXPECT_EQ(rescue_detail::read_leaves_window(
                  rescue_detail::read_start_in_window(path_of(c.runs), c.first_col, c.read_before), 250, 470),
              c.leaves)
        << c.runs << ": " << c.why;
}

TEST(RescuePaths, AMovedWindowsPathWithAGapAtAReadEndIsCaught) {
  // On the moved window the read has room on both sides: a gap at its first
  // or last base (or within the end-penalty length, which the CIGAR shows as
  // one there) means that end matches nowhere near. 10I240M paired a repeat
  // copy at exactly -i 550, its ungapped start 10 bases beyond it.
  struct row {
    const char* cigar;
    bool end_gap;
    const char* why;
  };
  const row rows[] = {
      {"10I240M", true, "first bases inserted"},
      {"239M11I", true, "last bases inserted"},
      {"3D247M", true, "a deletion before the first base"},
      {"246M4D", true, "a deletion after the last base"},
      {"250M", false, "ungapped"},
      {"6M3I241M", false, "an insertion six bases in"},
      {"120M30I100M", false, "an insertion inside the read"},
      {"5S245M", false, "soft-clipped, no gap"},
      {"", false, "no path"},
  };
  for (const row& c : rows) EXPECT_EQ(rescue_detail::cigar_end_gap(c.cigar), c.end_gap) << c.cigar << ": " << c.why;
}

TEST_F(rescue_fixture, MatesOfATemplateBeyondTheMaximumArePlacedOnTheirOwn) {
  // Templates just above -i 550 put the true mate partly inside the rescue
  // windows, where a path forced in at the edge used to pair it; well above,
  // the mate lies outside them. Either way each mate keeps its own placement,
  // once, with its own confidence.
  const std::string ref = random_dna(12000, 53);
  MT_random rng(7);
  for (const int len : {100, 250}) {
    pair_run run{{{"chr1", ref}}};
    for (const int t : {552, 557, 563, 569, 575, 590, 620, 660, 700, 716, 722, 728, 760, 900, 1500}) {
      for (int copy = 0; copy < 3; ++copy) {
        const size_t start = 2000 + static_cast<size_t>(copy) * 3000;
        const pair_result_t& r =
            run.align(with_errors(ref.substr(start, static_cast<size_t>(len)), rng, 0.015),
                      with_errors(mate2_of(ref, start, static_cast<size_t>(t), static_cast<size_t>(len)), rng, 0.015));
        const std::string at = "read " + std::to_string(len) + ", template " + std::to_string(t);
        ASSERT_EQ(r.outcome, pair_outcome_t::both_mapped) << at;
        EXPECT_FALSE(r.concordant) << at;
        EXPECT_EQ(r.chosen[0].pos, start + 1) << at;
        EXPECT_EQ(r.chosen[1].pos, start + static_cast<size_t>(t - len) + 1) << at;
        for (int m = 0; m < 2; ++m) {
          EXPECT_EQ(r.chosen[m].path, std::to_string(len) + "M") << at << ", mate " << m + 1;
          EXPECT_GT(r.mapq[m], 0) << at << ", mate " << m + 1;
          for (const align_loc_pair_t& c : run.ps.candidates[m])
            EXPECT_EQ(c.path.find_first_of("ID"), std::string::npos) << at << ": " << c.kind << " " << c.path;
        }
      }
    }
  }
}

TEST_F(rescue_fixture, AMateWithoutCandidatesIsFoundNextToItsPartner) {
  pair_run run{{{"chr1", chr1}, {"chr2", chr2}}};
  // Four mismatches, one every 21 bases: no seed of mate 2 hits the reference.
  const pair_result_t& r = run.align(chr1.substr(999, 100), without_seeds(mate2_of(chr1, 999, 300)));
  ASSERT_EQ(r.outcome, pair_outcome_t::both_mapped);
  EXPECT_TRUE(r.concordant);
  EXPECT_EQ(r.chosen[1].kind, 'S');
  EXPECT_EQ(r.chosen[1].pos, 1200u);
  EXPECT_EQ(r.chosen[1].path, "100M");
  EXPECT_EQ(r.chosen[1].mm_gap.mismatches, 4);
  EXPECT_EQ(r.chosen[1].penalty, 4 * 20 - 80);
  EXPECT_EQ(run.dp_count, 1);
  EXPECT_EQ(r.sm[1], 0);
  const auto lines = run.lines();
  EXPECT_EQ(lines[0][1], "99");
  EXPECT_EQ(lines[1][1], "147");
  EXPECT_TRUE(has_kind(lines, 1, "XT:A:S"));
  EXPECT_TRUE(has_kind(lines, 1, "SM:i:0"));
  EXPECT_TRUE(has_kind(lines, 0, "AM:i:0"));

  // With -s the same mate is found by the discordant rescue instead.
  run.params().no_sw_pair = true;
  const pair_result_t& w = run.align(chr1.substr(999, 100), without_seeds(mate2_of(chr1, 999, 300)));
  EXPECT_TRUE(w.concordant);
  EXPECT_EQ(w.chosen[1].kind, 'W');
  EXPECT_EQ(w.chosen[1].pos, 1200u);
  EXPECT_TRUE(has_kind(run.lines(), 1, "XT:A:W"));
}

TEST_F(rescue_fixture, AMateAtTheGenomeStartIsRescuedFromPositionOne) {
  pair_run run{{{"chr1", chr1}, {"chr2", chr2}}};
  const pair_result_t& r = run.align(without_seeds(chr1.substr(0, 100)), mate2_of(chr1, 0, 299));
  ASSERT_EQ(r.outcome, pair_outcome_t::both_mapped);
  EXPECT_EQ(r.chosen[0].kind, 'S');
  EXPECT_EQ(r.chosen[0].pos, 1u);
  EXPECT_TRUE(r.concordant);
  EXPECT_EQ(run.lines()[0][3], "1");
}

TEST_F(rescue_fixture, ATemplateOf700ScansBothMatesWindowsForADiscordantRescue) {
  {
    pair_run run{{{"chr1", chr1}, {"chr2", chr2}}};
    const pair_result_t& r = run.align(chr1.substr(999, 100), mate2_of(chr1, 999, 700));
    ASSERT_EQ(r.outcome, pair_outcome_t::both_mapped);
    EXPECT_FALSE(r.concordant);
    EXPECT_EQ(run.dp_count, 2);  // one window next to each mate's candidate
    for (const auto& list : run.ps.candidates)
      for (const align_loc_pair_t& c : list) EXPECT_EQ(c.kind, 'N');
    const auto lines = run.lines();
    EXPECT_EQ(lines[0][1], "97");
    EXPECT_EQ(lines[1][1], "145");
    EXPECT_EQ(lines[0][8], "700");
  }
  // A seedless copy of mate 2 inside mate 1's window is what the rescue finds.
  std::string copy = chr1;
  copy.replace(1199, 100, without_seeds(copy.substr(1599, 100)));
  pair_run run{{{"chr1", copy}, {"chr2", chr2}}};
  const pair_result_t& r = run.align(copy.substr(999, 100), mate2_of(copy, 999, 700));
  EXPECT_TRUE(r.concordant);
  EXPECT_EQ(r.chosen[1].kind, 'W');
  EXPECT_EQ(r.chosen[1].pos, 1200u);
  EXPECT_TRUE(has_kind(run.lines(), 1, "XT:A:W"));
}

// A long gap extension (-e 2000) makes every rescue window more than forty
// times as wide as the step of the scan, and a long -i makes the scan long:
// the scan then scores the stretch its windows cover once, and the mate is
// found where it lies, as window by window. With the default sizes the
// windows are scored one by one.
TEST_F(rescue_fixture, AWideLongScanFindsTheMateScoringItsStretchOnce) {
  pair_run run{{{"chr1", chr1}, {"chr2", chr2}}};
  run.params().max_tlen = 5000;
  run.run->pen.ext_len = 2000;
  run.st = std::make_unique<search_state_t>(&run.params());
  const pair_result_t& r = run.align(chr1.substr(999, 100), without_seeds(mate2_of(chr1, 999, 3000)));
  ASSERT_EQ(r.outcome, pair_outcome_t::both_mapped);
  EXPECT_TRUE(r.concordant);
  EXPECT_EQ(r.chosen[1].kind, 'S');
  EXPECT_EQ(r.chosen[1].pos, 3900u);
  EXPECT_EQ(r.chosen[1].path, "100M");
  const vector_sw& scorer = run.st->mates[1].scorer;
  EXPECT_EQ(scorer.win_len, 100 + 2 * 2000 + 10);
  EXPECT_EQ(scorer.scan_windows, 0);
  EXPECT_GT(scorer.scan_stretch, 0);
  EXPECT_LE(scorer.scan_stretch, 5000 + scorer.win_len);

  pair_run plain{{{"chr1", chr1}, {"chr2", chr2}}};
  const pair_result_t& p = plain.align(chr1.substr(999, 100), without_seeds(mate2_of(chr1, 999, 300)));
  EXPECT_EQ(p.chosen[1].pos, 1200u);
  EXPECT_GT(plain.st->mates[1].scorer.scan_windows, 0);
  EXPECT_EQ(plain.st->mates[1].scorer.scan_stretch, 0);
}

TEST_F(rescue_fixture, RescuedPlacementsOnAnotherChromosomeOrAcrossOneAreDiscarded) {
  pair_run run{{{"chr1", chr1}, {"chr2", chr2}}};
  // Mate 1 at 5700 near the end of chr1; mate 2's bases lie 50 bases into chr2
  // (genome 6051), inside the window and within the template length.
  const pair_result_t& other = run.align(chr1.substr(5699, 100), without_seeds(revcomp(chr2.substr(50, 100))));
  EXPECT_EQ(other.outcome, pair_outcome_t::one_mapped);
  EXPECT_TRUE(run.ps.candidates[1].empty());
  auto lines = run.lines();
  EXPECT_EQ(lines[0][1], "105");
  EXPECT_EQ(lines[1][1], "149");

  // Mate 2's bases straddle the junction of chr1 and chr2 (genome 5950-6049).
  const std::string genome = chr1 + chr2;
  const pair_result_t& across = run.align(chr1.substr(5699, 100), without_seeds(mate2_of(genome, 5699, 350)));
  EXPECT_EQ(across.outcome, pair_outcome_t::one_mapped);
  EXPECT_TRUE(run.ps.candidates[1].empty());
}

TEST_F(rescue_fixture, WindowsRunningPastTheGenomeEndAreScoredSafely) {
  pair_run run{{{"chr1", chr1}, {"chr2", chr2}}};
  const std::string genome = chr1 + chr2;
  // Mate 1 at 9850 of 10000: its mate-2 window runs 300 bases past the end.
  const pair_result_t& lone = run.align(genome.substr(9849, 100), random_dna(100, 77));
  EXPECT_EQ(lone.outcome, pair_outcome_t::one_mapped);
  EXPECT_EQ(run.dp_count, 1);
  // Mate 2 at the very end of the genome is still found.
  const pair_result_t& end = run.align(genome.substr(9849, 100), without_seeds(mate2_of(genome, 9849, 151)));
  ASSERT_EQ(end.outcome, pair_outcome_t::both_mapped);
  EXPECT_EQ(end.chosen[1].kind, 'S');
  EXPECT_EQ(end.chosen[1].pos, 9901u);
  EXPECT_EQ(end.chosen[1].path, "100M");
}

TEST_F(rescue_fixture, AConcordantPairGetsUngappedPlacementsForItsOtherCandidates) {
  // Mate 2's bases again at 3300 with one mismatch, 300 bases after a second
  // placement of mate 1 that has no partner among mate 2's candidates.
  std::string ref = chr1;
  std::string copy = ref.substr(1299, 100);
  copy[50] = copy[50] == 'A' ? 'C' : 'A';
  ref.replace(3299, 100, copy);
  pair_run run{{{"chr1", ref}, {"chr2", chr2}}};
  run.search(ref.substr(999, 100), mate2_of(ref, 999, 400));
  search_state_t& st = *run.st;
  pair_state_t& ps = run.ps;
  ps.reset();
  align_loc_pair_t first = anchor(1000, true), second = anchor(3000, true), partner = anchor(1300, true);
  first.paired = partner.paired = true;
  first.penalty = partner.penalty = -80;
  ps.candidates[0] = {first, second};
  ps.candidates[1] = {partner};
  ps.n_best[0] = 2;
  ps.n_best[1] = 1;
  ps.no_conc = false;
  st.pen.best_pen[1] = 0;
  int64_t dp = 0;
  rescue_mates(st, ps, dp);
  EXPECT_EQ(dp, 0);
  ASSERT_EQ(ps.candidates[1].size(), 2u);
  const align_loc_pair_t& m = ps.candidates[1][1];
  EXPECT_EQ(m.kind, 'M');
  EXPECT_EQ(m.pos, 3300u);
  EXPECT_EQ(m.path, "100M");
  EXPECT_EQ(m.mm_gap.mismatches, 1);
  EXPECT_EQ(m.penalty, 20 - 80);
  EXPECT_TRUE(m.paired);
  // Its anchor is now paired too, and lost the prior.
  EXPECT_TRUE(ps.candidates[0][1].paired);
  EXPECT_EQ(ps.candidates[0][1].penalty, -80);
  EXPECT_TRUE(ps.candidates[0].size() == 2u);
}

TEST_F(rescue_fixture, ThePairingCheckAcceptsOverlappingMatesAndRejectsOtherChromosomes) {
  pair_run run{{{"chr1", chr1}, {"chr2", chr2}}};
  search_state_t& st = *run.st;
  st.read_len[0] = st.read_len[1] = 100;
  pair_state_t& ps = run.ps;
  struct row {
    uint32_t rescued;  // a mate-2 placement next to mate 1 at 1000, forward
    bool kept, paired;
    const char* why;
  };
  const row rows[] = {
      {1300, true, true, "template 400"},
      {950, true, true, "template 50: overlapping past each other"},
      {1500, true, false, "template 600: kept, unpaired"},
      {6100, false, false, "another chromosome"},
  };
  for (const row& c : rows) {
    ps.reset();
    align_loc_pair_t a = anchor(1000, true), r = anchor(c.rescued, true);
    r.paired = true;
    r.penalty = -80;
    EXPECT_EQ(rescue_detail::check_rescued(st, ps, 1, r, a), c.kept) << c.why;
    if (!c.kept) continue;
    EXPECT_EQ(r.paired, c.paired) << c.why;
    EXPECT_EQ(r.penalty, c.paired ? -80 : 0) << c.why;
    EXPECT_EQ(a.paired, c.paired) << c.why;
    EXPECT_EQ(a.penalty, c.paired ? -80 : 0) << c.why;
    EXPECT_EQ(ps.no_conc, !c.paired) << c.why;
  }
}

}  // namespace
