/*
 * Checks which reads leave the SAM output for the side FASTQ files. Three predicates are tried on
 * hand-made placements, for single reads, for pairs and for a pair with one mapped mate; true
 * means FASTQ. They depend on the hybrid and assemble switches in params, which the tests change
 * in place between calls. The last two tests cover the written text: the FASTQ record, and the SAM
 * lines of reads without bases after search or pairing and routing.
 */
#include "align/output_routing.hpp"

#include <gtest/gtest.h>

#include "align/search_state.hpp"
#include "align/support/pair_run.hpp"
#include "align/support/single_search.hpp"
#include "cli/text.hpp"
#include "support/cli.hpp"

namespace {

// The counts are stored as given and not derived from the path, so a row can combine 100M with a
// gap open just to reach seven edits. A gap of three bases is one open and two extensions.
align_loc_t loc(const std::string& path, int mismatches, int opens, int exts) {
  align_loc_t a;
  a.path = path;
  a.mm_gap = {mismatches, opens, exts, 0};
  return a;
}

struct routing_fixture : testing::Test {
  pike_params_t params;
  void SetUp() override {
    params.hybrid = true;
    params.kmer_size = 16;  // 2k = 32; a 100-base read allows 100 / 16 = 6 edits at MAPQ 0
    params.hybrid_gap = 2;
  }
};

TEST_F(routing_fixture, SingleEndReadsJudgedUnreliableGoToTheSideFile) {
  // Several rows sit on either side of a limit: at MAPQ 0, 6 edits stay and 7 go; XL 31 is below
  // 2k = 32; a long gap goes at MAPQ 10 but not at 11. With assemble set, a soft clip keeps the
  // read in the SAM output even at MAPQ 0, while a leading insertion sends it out at MAPQ 60.
  struct {
    const char* what;
    bool hybrid, assemble;
    align_loc_t a;
    int mapq, xl;
    bool fastq;
  } cases[] = {
      {"reliable", true, false, loc("100M", 1, 0, 0), 60, 80, false},
      {"not hybrid, MAPQ 0, many mismatches", false, false, loc("100M", 9, 0, 0), 0, 0, false},
      {"MAPQ 0, 7 edits", true, false, loc("100M", 6, 1, 0), 0, 80, true},
      {"MAPQ 0, 6 edits", true, false, loc("100M", 6, 0, 0), 0, 80, false},
      {"few seeded bases", true, false, loc("100M", 0, 0, 0), 60, 31, true},
      {"repeat: MAPQ 0 and XL 0", true, false, loc("100M", 0, 0, 0), 0, 0, true},
      {"long gap, MAPQ 11", true, false, loc("40M3D60M", 0, 1, 2), 11, 0, false},
      {"long gap, MAPQ 10", true, false, loc("40M3D60M", 0, 1, 2), 10, 0, true},
      {"assemble: leading insertion", true, true, loc("3I97M", 0, 1, 2), 60, 80, true},
      {"assemble: soft clip, unreliable", true, true, loc("5S95M", 0, 0, 0), 0, 0, false},
      {"assemble: many extensions", true, true, loc("20M30I50M", 0, 1, 29), 60, 80, true},
      {"assemble: 26 extensions", true, true, loc("20M27I53M", 0, 1, 26), 60, 80, false},
  };
  for (const auto& c : cases) {
    params.hybrid = c.hybrid;
    params.assemble = c.assemble;
    EXPECT_EQ(single_to_fastq(&params, c.a, c.mapq, c.xl, 100), c.fastq) << c.what;
  }
}

TEST_F(routing_fixture, PairsGoToTheSideFilesTogether) {
  const int len[2] = {100, 100};
  // Few seeded bases must hold for both mates: XL 31 and 31 sends the pair out, 31 and 32 does
  // not. MAPQ 0 must hold for both too, but then five edits in one mate are enough, where a single
  // read may have six. For a gapped mate the rows expect FASTQ at MAPQ 11 and SAM at 10.
  struct {
    const char* what;
    bool assemble;
    align_loc_t a1, a2;
    int mapq1, mapq2, xl1, xl2;
    bool fastq;
  } cases[] = {
      {"reliable", false, loc("100M", 0, 0, 0), loc("100M", 0, 0, 0), 60, 60, 80, 80, false},
      {"both MAPQ 0, one with 5 edits", false, loc("100M", 5, 0, 0), loc("100M", 0, 0, 0), 0, 0, 80, 80, true},
      {"one MAPQ 0 only", false, loc("100M", 5, 0, 0), loc("100M", 0, 0, 0), 0, 1, 80, 80, false},
      {"both few seeded bases", false, loc("100M", 0, 0, 0), loc("100M", 0, 0, 0), 60, 60, 31, 31, true},
      {"one few seeded bases", false, loc("100M", 0, 0, 0), loc("100M", 0, 0, 0), 60, 60, 31, 32, false},
      {"gapped mate, low MAPQ", false, loc("50M3I47M", 0, 1, 2), loc("100M", 0, 0, 0), 10, 60, 0, 0, false},
      {"gapped mate, good MAPQ", false, loc("50M3I47M", 0, 1, 2), loc("100M", 0, 0, 0), 11, 60, 0, 0, true},
      {"assemble: mate 2 starts inserted", true, loc("100M", 0, 0, 0), loc("2I98M", 0, 1, 1), 60, 60, 80, 80,
       true},
      {"assemble: clipped", true, loc("5S95M", 0, 0, 0), loc("100M", 0, 0, 0), 0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    params.assemble = c.assemble;
    const int mapq[2] = {c.mapq1, c.mapq2}, xl[2] = {c.xl1, c.xl2};
    EXPECT_EQ(pair_to_fastq(&params, c.a1, c.a2, mapq, xl, len), c.fastq) << c.what;
  }
  // assemble is still true from the last row. With hybrid off, even nine mismatches at MAPQ 0 do
  // not send the pair out.
  params.hybrid = false;
  const align_loc_t a = loc("100M", 9, 0, 0);
  const int zero[2] = {0, 0};
  EXPECT_FALSE(pair_to_fastq(&params, a, a, zero, zero, len));
}

TEST_F(routing_fixture, LoneMappedMateKeepsItsSamLinesOnlyWithLongGaps) {
  params.assemble = false;
  EXPECT_TRUE(lone_mate_to_fastq(&params, loc("100M", 0, 0, 0)));
  // Two opens equal hybrid_gap and still go to FASTQ; the three in the next call exceed it and
  // keep the SAM lines, until assemble is set.
  EXPECT_TRUE(lone_mate_to_fastq(&params, loc("10M1D20M1D20M1I50M", 0, 2, 0)));
  EXPECT_FALSE(lone_mate_to_fastq(&params, loc("10M1D20M1D20M1I20M1I30M", 0, 3, 0)));
  params.assemble = true;
  EXPECT_TRUE(lone_mate_to_fastq(&params, loc("10M1D20M1D20M1I20M1I30M", 0, 3, 0)));
  params.hybrid = false;
  EXPECT_FALSE(lone_mate_to_fastq(&params, loc("100M", 0, 0, 0)));
}

TEST(fastq_record, NameSuffixReadAndQualityAsGiven) {
  fast_t read;
  read.seq = "ACGTN";
  read.qual = "II#II";
  std::string out;
  append_fastq(out, "p7", "/2", read);
  const fast_t fasta_read{"", "ACGTN", "*", false};  // a FASTA read keeps its placeholder
  append_fastq(out, "r", "", fasta_read);
  EXPECT_EQ(out, "@p7/2\nACGTN\n+\nII#II\n@r\nACGTN\n+\n*\n");
}

// A read left without bases after intake is still written as a valid
// record: SEQ and QUAL are "*" on its line, single-end or paired, next to a
// mapped mate or not.
TEST(empty_read, SeqAndQualShowStarInEveryForm) {
  using testing_support::mate2_of;
  using testing_support::random_dna;
  const std::string chr = random_dna(5000, 71);
  auto fields_of = [](const std::string& sam) {
    std::vector<std::vector<std::string>> lines;
    for (const std::string& line : testing_support::lines_of(sam)) lines.push_back(split(line, '\t'));
    return lines;
  };

  testing_support::mini_run single({{"chr1", chr}}, 22);
  search_state_t st(&single.params);
  st.name = "r";
  const single_hit_t hit = testing_support::search_single_read(st, "");
  std::string sam, side1, side2;
  route_single({&sam, &side1, &side2}, st, hit);
  auto lines = fields_of(sam);
  ASSERT_EQ(lines.size(), 1u) << sam;
  // Flag 4 is an unmapped read; columns 9 and 10, counted from 0, are SEQ and QUAL.
  EXPECT_EQ(lines[0][1], "4");
  EXPECT_EQ(lines[0][9], "*");
  EXPECT_EQ(lines[0][10], "*");

  testing_support::pair_run pair({{"chr1", chr}});
  const std::string mate1 = chr.substr(999, 100), mate2 = mate2_of(chr, 999, 300);
  const struct {
    std::string mate1, mate2;
    pair_outcome_t outcome;
  } cases[] = {
      {mate1, "", pair_outcome_t::one_mapped},
      {"", mate2, pair_outcome_t::one_mapped},
      {"", "", pair_outcome_t::none_mapped},
  };
  for (const auto& c : cases) {
    // Aligning fills the state and the result that route_pair reads, so it has to run first in
    // each case.
    ASSERT_EQ(pair.align(c.mate1, c.mate2).outcome, c.outcome);
    sam.clear();
    route_pair({&sam, &side1, &side2}, *pair.st, pair.ps, pair.result);
    lines = fields_of(sam);
    ASSERT_EQ(lines.size(), 2u) << sam;
    const std::string* given[2] = {&c.mate1, &c.mate2};
    for (size_t m = 0; m < 2; ++m) {
      const bool empty = given[m]->empty();
      // Compares two truth values, so a star for a read with bases fails just as a missing star
      // for an empty one does.
      EXPECT_EQ(lines[m][9] == "*", empty) << sam;
      EXPECT_EQ(lines[m][10] == "*", empty) << sam;
      if (!empty) {
        EXPECT_EQ(lines[m][9].size(), 100u);
      }
    }
  }
}

}  // namespace
