/*
 * Checks how the candidate placements of two mates become one paired result. Some tests send whole
 * reads through run.align; others lay out candidates by hand and call the pairing_detail steps in
 * order: the shortcut or the marking of concordant pairs, then the choice of placement, the tier
 * counts and the outcome. The steps share one pair_state_t and change it, so each hand-made case
 * starts from a reset. Lower penalties are better, and a concordant candidate is lowered by the
 * pair prior, 80 unless a test sets it.
 */
#include "align/pairing.hpp"

#include <gtest/gtest.h>

#include <set>

#include "align/search_state.hpp"
#include "align/support/pair_run.hpp"

namespace {

using testing_support::mate2_of;
using testing_support::pair_run;
using testing_support::random_dna;

align_loc_pair_t candidate(uint32_t pos, bool forward, int32_t penalty, char kind = 'N', int mismatches = 0) {
  align_loc_pair_t c;
  c.pos = pos;
  c.forward = forward;
  c.penalty = penalty;
  c.kind = kind;
  c.mm_gap.mismatches = mismatches;
  c.path = "100M";
  return c;
}

struct pairing_fixture : testing::Test {
  // run is built from these strings, and st and ps refer into run. Members are initialised in
  // declaration order, so this order must stay.
  std::string chr1 = random_dna(6000, 41), chr2 = random_dna(4000, 42);
  pair_run run{{{"chr1", chr1}, {"chr2", chr2}}};
  search_state_t& st = *run.st;
  pair_state_t& ps = run.ps;

  // Pairing state for hand-made candidates of two 100-base mates.
  void hand_made(std::vector<align_loc_pair_t> mate1, std::vector<align_loc_pair_t> mate2, int len2 = 100) {
    st.read_len[0] = 100;
    st.read_len[1] = len2;
    st.pen.set_length(100, len2);
    ps.reset();
    ps.candidates[0] = std::move(mate1);
    ps.candidates[1] = std::move(mate2);
    ps.n_best[0] = ps.candidates[0].size();
    ps.n_best[1] = ps.candidates[1].size();
  }
  // The steps after the rescues.
  pair_result_t decide() {
    // The caller must already have run the shortcut or the marking, because these steps start from
    // the lowered penalties and the concordance flags.
    pairing_detail::choose_placement(st, ps);
    pairing_detail::count_tiers(st, ps);
    return pairing_detail::decide_outcome(st, ps);
  }
};

TEST_F(pairing_fixture, MatesAt1000And1300AreConcordantAndLoseThePriorOnce) {
  // Both mates exact and unique: the one-candidate shortcut pairs them.
  const pair_result_t& r = run.align(chr1.substr(999, 100), mate2_of(chr1, 999, 400));
  ASSERT_EQ(r.outcome, pair_outcome_t::both_mapped);
  EXPECT_TRUE(ps.shortcut);
  EXPECT_TRUE(r.concordant);
  for (int m = 0; m < 2; ++m) {
    ASSERT_EQ(ps.candidates[m].size(), 1u);
    EXPECT_EQ(ps.candidates[m][0].penalty, -80);
    EXPECT_TRUE(ps.candidates[m][0].paired);
    EXPECT_EQ(ps.candidates[m][0].tlen, 400);
  }
  EXPECT_EQ(r.chosen[0].pos, 1000u);
  EXPECT_EQ(r.chosen[1].pos, 1300u);
  // Both mates count as forward in the pairing state, although the SAM flags below put mate 2 on
  // the reverse strand.
  EXPECT_TRUE(r.chosen[0].forward && r.chosen[1].forward);
  const auto lines = run.lines();
  ASSERT_EQ(lines.size(), 2u);
  // 99 is 1 + 2 + 32 + 64 and 147 is 1 + 2 + 16 + 128: a proper pair with mate 2 reversed.
  EXPECT_EQ(lines[0][1], "99");
  EXPECT_EQ(lines[1][1], "147");
  EXPECT_EQ(lines[0][8], "400");
  EXPECT_EQ(lines[1][8], "-400");

  // The prior is the option's value.
  run.params().pair_prior = 30;
  run.align(chr1.substr(999, 100), mate2_of(chr1, 999, 400));
  EXPECT_EQ(ps.candidates[0][0].penalty, -30);
  EXPECT_EQ(ps.candidates[1][0].penalty, -30);
}

TEST_F(pairing_fixture, MarkingLowersEachConcordantCandidateOnce) {
  hand_made({candidate(1000, true, 20), candidate(4000, true, 40), candidate(1100, true, 20)},
            {candidate(1300, true, 0), candidate(1250, false, 0)});
  // The shortcut needs a single candidate per mate. When it declines it must leave the penalties
  // alone, or the marking would lower them twice: 20 has to become -60, not -140.
  EXPECT_FALSE(pairing_detail::single_candidate_shortcut(st, ps));
  pairing_detail::mark_concordance(st, ps);
  EXPECT_FALSE(ps.no_conc);
  const auto& m1 = ps.candidates[0];
  const auto& m2 = ps.candidates[1];
  EXPECT_EQ(m1[0].penalty, -60);
  // 1300 + 100 - 1000: from the start of the left mate to the end of the right one.
  EXPECT_EQ(m1[0].tlen, 400);
  EXPECT_EQ(m1[1].penalty, 40);
  EXPECT_FALSE(m1[1].paired);
  EXPECT_EQ(m1[2].penalty, -60);
  EXPECT_EQ(m1[2].tlen, 300);
  // Mate 2's candidate pairs with two mate-1 candidates but is lowered once,
  // with the template of its first partner.
  EXPECT_EQ(m2[0].penalty, -80);
  EXPECT_EQ(m2[0].tlen, 400);
  EXPECT_EQ(m2[1].penalty, 0);
  EXPECT_FALSE(m2[1].paired);

  const pair_result_t r = decide();
  EXPECT_EQ(ps.concordant.size(), 2u);
  EXPECT_EQ(r.outcome, pair_outcome_t::both_mapped);
  EXPECT_TRUE(r.concordant);
}

TEST_F(pairing_fixture, ConcordanceNeedsOneStrandOneChromosomeAndATemplateWithinBounds) {
  const uint32_t chr2_start = 6001;
  struct row {
    uint32_t p1, p2;
    bool f1, f2;
    int len2;
    bool concordant;
    const char* why;
  };
  // A forward pair has the template p2 + len2 - p1; in a reverse pair the mates swap roles, as in
  // 1300 + 100 - 1000. The template may reach 550 and may not fall below the longer read: 990 +
  // 150 - 1000 = 140 is short of 150. In the last row the length alone would pass, and the
  // chromosome border refuses it.
  const row rows[] = {
      {1000, 1300, true, true, 100, true, "template 400"},
      {1300, 1000, false, false, 100, true, "reverse pair, template 400"},
      {1000, 1450, true, true, 100, true, "template 550, the maximum"},
      {1000, 1451, true, true, 100, false, "template 551"},
      {1000, 1000, true, true, 100, true, "template equal to the reads"},
      {1300, 1250, true, true, 100, false, "mates overlapping past each other"},
      {1000, 1300, true, false, 100, false, "opposite strands"},
      {1000, 1000, true, true, 150, true, "template equal to the longer read"},
      {1000, 990, true, true, 150, false, "template shorter than mate 2"},
      {5800, chr2_start + 50, true, true, 100, false, "template 350 across two chromosomes"},
  };
  for (const row& c : rows) {
    // Rebuilt for each row, since a shortcut that succeeds lowers the penalties. With one
    // candidate per mate, its answer must equal the plain concordance test.
    hand_made({candidate(c.p1, c.f1, 0)}, {candidate(c.p2, c.f2, 0)}, c.len2);
    EXPECT_EQ(is_concordant(st.params, st.read_len, ps.candidates[0][0], ps.candidates[1][0]), c.concordant)
        << c.why;
    EXPECT_EQ(pairing_detail::single_candidate_shortcut(st, ps), c.concordant) << c.why;
  }
  // chr1 ends at 6000 and chr2 covers 6001 to 10000, so these checks sit on the borders.
  EXPECT_TRUE(same_chromosome(st.params, 1, 6000));
  EXPECT_FALSE(same_chromosome(st.params, 6000, 6001));
  EXPECT_TRUE(same_chromosome(st.params, 6001, 10000));
}

TEST_F(pairing_fixture, MatesOnTwoChromosomesAreMappedIndependently) {
  const pair_result_t& r = run.align(chr1.substr(999, 100), mate2_of(chr2, 999, 300));
  ASSERT_EQ(r.outcome, pair_outcome_t::both_mapped);
  EXPECT_FALSE(r.concordant);
  EXPECT_TRUE(ps.independent);
  EXPECT_EQ(r.mapq[0], r.sm[0]);
  EXPECT_EQ(r.mapq[1], r.sm[1]);
  const auto lines = run.lines();
  // The flags of a proper pair less the 2: 99 becomes 97 and 147 becomes 145. TLEN is 0 because no
  // template spans two chromosomes.
  EXPECT_EQ(lines[0][1], "97");
  EXPECT_EQ(lines[1][1], "145");
  EXPECT_EQ(lines[0][6], "chr2");
  EXPECT_EQ(lines[1][6], "chr1");
  EXPECT_EQ(lines[0][8], "0");
  EXPECT_EQ(lines[1][8], "0");
}

TEST_F(pairing_fixture, TiedBestPairsGiveMappingQualityZeroAndARandomChoice) {
  std::set<uint32_t> chosen;
  for (int draw = 0; draw < 20; ++draw) {
    // Fresh lists for each draw, as marking changes the penalties. Both pairs have template 400
    // and equal scores; if each is equally likely, twenty draws miss one of them about once in
    // 524,000 runs.
    hand_made({candidate(1000, true, 0), candidate(3000, true, 0)},
              {candidate(1300, true, 0), candidate(3300, true, 0)});
    pairing_detail::mark_concordance(st, ps);
    const pair_result_t r = decide();
    EXPECT_EQ(ps.pair_top, 2);
    EXPECT_EQ(r.mapq[0], 0);
    EXPECT_EQ(r.mapq[1], 0);
    EXPECT_EQ(r.chosen[1].pos, r.chosen[0].pos + 300);
    chosen.insert(r.chosen[0].pos);
  }
  EXPECT_EQ(chosen.size(), 2u);

  // Equal scores, but one template lies closer to the average of 250.
  hand_made({candidate(1000, true, 0), candidate(3000, true, 0)},
            {candidate(1300, true, 0), candidate(3200, true, 0)});
  pairing_detail::mark_concordance(st, ps);
  const pair_result_t r = decide();
  // Templates 400 and 300 are 150 and 50 away from 250, so the second pair wins. The tie in score
  // still leaves MAPQ 0.
  EXPECT_EQ(r.chosen[0].pos, 3000u);
  EXPECT_EQ(r.mapq[0], 0);
}

TEST_F(pairing_fixture, ARescuedMateOfKindSHasNoQualityOfItsOwnAndNoPairBonus) {
  hand_made({candidate(1000, true, 0)}, {candidate(1300, true, 0, 'S')});
  ASSERT_TRUE(pairing_detail::single_candidate_shortcut(st, ps));
  const pair_result_t r = decide();
  ASSERT_TRUE(r.concordant);
  EXPECT_EQ(r.sm[1], 0);
  EXPECT_EQ(r.xl[1], 0);
  // Mate 1 alone, without seed coverage: 37; no bonus for the pair.
  EXPECT_EQ(r.sm[0], 37);
  EXPECT_EQ(r.am, 0);
  EXPECT_EQ(r.mapq[0], 37);
  // Mate 2 borrows three quarters of mate 1's quality; in integers 111 / 4 gives 27.
  EXPECT_EQ(r.mapq[1], 37 * 3 / 4);
}

TEST_F(pairing_fixture, PairQualitiesFromTheMatesAndThePairTiers) {
  struct row {
    int s1, s2, top, second, rest;
    bool independent;
    char kind2;
    int q1, q2;
    const char* why;
  };
  // When both mates have a quality, mate 2 adds half of mate 1's finished value: with bonus 15,
  // mate 1 gets 15 + 20 + 10 = 45 and mate 2 gets 15 + 20 + 22 = 57. A mate with none takes three
  // quarters of the other's, so 10 gives 7. r rounds to the nearest integer: ln 3 counts as 1, ln
  // 5 as 2, and 200 seconds give 20 - 25, cut to 0.
  const row rows[] = {
      {40, 30, 1, 0, 0, false, 'N', 60, 60, "sum 70 reaches 61"},
      {20, 20, 1, 0, 0, false, 'N', 55, 60, "bonus 25: 25+20+10, 25+20+27 capped"},
      {20, 20, 1, 3, 0, false, 'N', 45, 57, "bonus 20-5*r(ln 3) = 15"},
      {20, 20, 1, 3, 5, false, 'N', 43, 54, "bonus 15 - r(ln 5) = 13"},
      {20, 20, 1, 200, 0, false, 'N', 20, 20, "a negative bonus is 0"},
      {10, 0, 1, 0, 0, false, 'N', 35, 32, "only mate 1: 25+10, 25+0+7"},
      {0, 10, 1, 0, 0, false, 'N', 32, 35, "only mate 2"},
      {0, 0, 1, 0, 0, false, 'N', 25, 25, "neither: the bonus alone"},
      {0, 0, 1, 0, 0, false, 'S', 0, 0, "neither, rescued mate: no bonus"},
      {40, 30, 2, 0, 0, false, 'N', 0, 0, "tied best pairs"},
      {40, 30, 0, 0, 0, true, 'N', 40, 30, "independent mates keep their own"},
  };
  for (const row& c : rows) {
    ps.reset();
    ps.pair_top = c.top;
    ps.pair_second = c.second;
    ps.pair_rest = c.rest;
    ps.independent = c.independent;
    pair_result_t r;
    r.sm[0] = c.s1;
    r.sm[1] = c.s2;
    r.chosen[1].kind = c.kind2;
    pairing_detail::pair_mapq(ps, r);
    EXPECT_EQ(r.mapq[0], c.q1) << c.why;
    EXPECT_EQ(r.mapq[1], c.q2) << c.why;
  }
}

TEST_F(pairing_fixture, TierCountsWalkTheSortedLists) {
  struct row {
    std::vector<int32_t> penalties;
    bool concordant;  // the tier width then includes the prior
    int h0, h1, rest, diff;
    const char* why;
  };
  // The limit is the best penalty plus the width: -80 + 20 = -60, or -80 + 100 = 20 with the
  // prior. Ties with the best count in h0, others up to the limit in h1, the remainder in rest.
  // Candidate i carries i + 1 mismatches, so a diff of 3 is the fourth candidate against the
  // first, 4 - 1.
  const row rows[] = {
      {{-80, -80, -60, 100, 200}, true, 2, 1, 2, 3, "width 100 around -80"},
      {{-80, -80, -60, 100, 200}, false, 2, 1, 2, 3, "width 20: the limit -60 is included"},
      {{-80, -80, -50, 100, 200}, false, 2, 0, 3, 3, "the first one outside ends the tier, the next sets diff"},
      {{0, 20, 20, 21}, false, 1, 2, 1, 3, "width 20, limit included"},
      {{5}, false, 1, 0, 0, 0, "a single candidate"},
  };
  for (const row& c : rows) {
    std::vector<align_loc_pair_t> list;
    for (size_t i = 0; i < c.penalties.size(); ++i)
      list.push_back(candidate(1000 + 1000 * static_cast<uint32_t>(i), true, c.penalties[i], 'N',
                               static_cast<int>(i) + 1));
    hand_made(list, {});
    // Set after hand_made, whose reset would otherwise undo it.
    ps.no_conc = !c.concordant;
    ps.independent = true;
    pairing_detail::count_tiers(st, ps);
    EXPECT_EQ(ps.H0[0], c.h0) << c.why;
    EXPECT_EQ(ps.H1[0], c.h1) << c.why;
    EXPECT_EQ(ps.rest[0], c.rest) << c.why;
    EXPECT_EQ(ps.diff[0], c.diff) << c.why;
    EXPECT_EQ(ps.H0[1], 0);
  }
}

TEST_F(pairing_fixture, ALoneMateBetterThanItsPairedOnesMakesTheChoiceMixed) {
  // Mate 2's best candidate is unpaired; mate 1's best is paired (20 - 80),
  // but an unpaired one of mate 1 (0) beats its 20 without the prior.
  hand_made({candidate(1000, true, 20), candidate(4000, true, 0)},
            {candidate(1300, true, 100), candidate(5500, false, 0)});
  pairing_detail::mark_concordance(st, ps);
  const pair_result_t r = decide();
  EXPECT_TRUE(ps.mixed);
  // Concordant -60 + 20 = -40 against lone 0 + 0: the pair wins.
  EXPECT_FALSE(ps.independent);
  EXPECT_TRUE(r.concordant);
  EXPECT_EQ(r.chosen[0].pos, 1000u);
  EXPECT_EQ(r.chosen[1].pos, 1300u);
  // Paired candidates lost the prior a second time and lead their lists.
  EXPECT_EQ(ps.candidates[0][0].pos, 1000u);
  // 20 - 80 - 80; mate 2's paired candidate ends at 100 - 80 - 80 = -60.
  EXPECT_EQ(ps.candidates[0][0].penalty, -140);
  EXPECT_EQ(ps.candidates[1][0].pos, 1300u);
  EXPECT_EQ(ps.candidates[1][0].penalty, -60);

  // A lone placement far better than the pair: the mates are independent.
  hand_made({candidate(1000, true, 300), candidate(4000, true, 0)}, {candidate(1300, true, 0)});
  pairing_detail::mark_concordance(st, ps);
  // The pair now scores 300 - 80 = 220 and -80, a sum of 140, which loses to the lone placement of
  // mate 1 at 0. Mate 2 keeps 1300, its only candidate.
  const pair_result_t lone = decide();
  EXPECT_FALSE(ps.mixed);
  EXPECT_TRUE(ps.independent);
  EXPECT_FALSE(lone.concordant);
  EXPECT_EQ(lone.chosen[0].pos, 4000u);
  EXPECT_EQ(lone.chosen[1].pos, 1300u);
}

TEST_F(pairing_fixture, PairsWithoutAnyAlignmentAreUnmapped) {
  const std::string nowhere1 = random_dna(100, 900), nowhere2 = random_dna(100, 901);
  const pair_result_t& r = run.align(nowhere1, nowhere2);
  EXPECT_EQ(r.outcome, pair_outcome_t::none_mapped);
  const auto lines = run.lines();
  ASSERT_EQ(lines.size(), 2u);
  // 77 is 1 + 4 + 8 + 64 and 141 is 1 + 4 + 8 + 128: the read and its mate are both unmapped.
  EXPECT_EQ(lines[0][1], "77");
  EXPECT_EQ(lines[1][1], "141");
  EXPECT_EQ(lines[0][9], nowhere1);
  EXPECT_EQ(lines[1][9], nowhere2);
  for (const auto& line : lines) {
    EXPECT_EQ(line[11], "AM:i:0");
    EXPECT_EQ(line[12], "SM:i:0");
  }
  // Too short to search: both skipped.
  EXPECT_EQ(run.align(chr1.substr(999, 40), chr1.substr(1999, 40)).outcome, pair_outcome_t::none_mapped);
}

}  // namespace
