/*
 * Checks the SAM lines written for read pairs: flags, positions, mate fields, tags and the list of
 * alternative placements. Most tests send a pair through the shared helper over two random
 * chromosomes, read the resulting lines back as split columns and compare them by column index.
 * The helper holds the latest search state and result, so a pair must be searched and paired
 * before its lines are read. The flag and alternative-list tests call pair_flag and pair_xa_list
 * directly with hand-made input.
 */
#include "align/sam_pair_records.hpp"

#include <gtest/gtest.h>

#include "align/search_state.hpp"
#include "align/support/pair_run.hpp"

namespace {

using testing_support::mate2_of;
using testing_support::pair_run;
using testing_support::random_dna;
using testing_support::revcomp;

// Columns 0 to 10 are the mandatory SAM fields, so the tags start at index 11. The names come back
// in line order, which makes a comparison check the tag order as well as the set.
std::vector<std::string> tag_names(const std::vector<std::string>& line) {
  std::vector<std::string> names;
  for (size_t i = 11; i < line.size(); ++i) names.push_back(line[i].substr(0, 2));
  return names;
}

// The name must be the full five-character head with its type, such as "NM:i:", because compare
// sets the first five characters against the whole of it. A tag with an empty value returns "",
// while an absent one returns "(none)".
std::string tag(const std::vector<std::string>& line, const std::string& name) {
  for (size_t i = 11; i < line.size(); ++i)
    if (line[i].compare(0, 5, name) == 0) return line[i].substr(5);
  return "(none)";
}

// The run is declared after the two strings because its initialiser reads them. Genome positions
// run on from chr1 into chr2, so with 6000 bases in chr1, genome position 6100 is chr2 position
// 100.
struct records_fixture : testing::Test {
  std::string chr1 = random_dna(6000, 61), chr2 = random_dna(4000, 62);
  pair_run run{{{"chr1", chr1}, {"chr2", chr2}}};
};

TEST_F(records_fixture, FlagsOfEveryPairLine) {
  struct row {
    int mate;
    bool proper, unmapped, mate_unmapped, reversed, mate_reversed;
    int flag;
  };
  // Each line of the table holds the two mates of one pair, so what one row says of its mate the
  // other says of itself. The flag is a sum of SAM bits: 99 = 1 + 2 + 32 + 64 (paired, proper,
  // mate reversed, first) and 147 = 1 + 2 + 16 + 128.
  const row rows[] = {
      {0, true, false, false, false, true, 99},   {1, true, false, false, true, false, 147},
      {0, true, false, false, true, false, 83},   {1, true, false, false, false, true, 163},
      {0, false, false, false, false, true, 97},  {1, false, false, false, true, false, 145},
      {0, false, false, true, false, true, 105},  {1, false, true, false, true, false, 149},
      {0, false, false, true, true, false, 89},   {1, false, true, false, false, true, 165},
      {1, false, false, true, true, false, 153},  {0, false, true, false, false, true, 101},
      {1, false, false, true, false, true, 169},  {0, false, true, false, true, false, 85},
  };
  for (const row& c : rows)
    EXPECT_EQ(pair_flag(c.mate, c.proper, c.unmapped, c.mate_unmapped, c.reversed, c.mate_reversed), c.flag);
}

TEST_F(records_fixture, OneMappedMateAndItsUnmappedPartner) {
  const std::string nowhere = random_dna(100, 63);
  // Offset 2999 is 0-based, which gives the 1-based position 3000 expected below.
  const std::string fwd = chr1.substr(2999, 100), rev = revcomp(fwd);
  struct row {
    std::string mate1, mate2;
    int mapped;
    const char *flag_mapped, *flag_unmapped;
    bool mapped_reversed;
  };
  // The unmapped mate is flagged as lying on the strand opposite to its partner. With mate 1
  // forward, mate 2 gets 149 = 1 + 4 + 16 + 128, and mate 1 gets 105 = 1 + 8 + 32 + 64.
  const row rows[] = {
      {fwd, nowhere, 0, "105", "149", false},
      {rev, nowhere, 0, "89", "165", true},
      {nowhere, rev, 1, "153", "101", true},
      {nowhere, fwd, 1, "169", "85", false},
  };
  for (const row& c : rows) {
    const pair_result_t& r = run.align(c.mate1, c.mate2);
    ASSERT_EQ(r.outcome, pair_outcome_t::one_mapped) << c.flag_mapped;
    const auto lines = run.lines();
    ASSERT_EQ(lines.size(), 2u);
    // Lines come out in mate order, not mapped mate first, so the mapped index picks the line and
    // 1 minus it picks the partner.
    const auto& m = lines[static_cast<size_t>(c.mapped)];
    const auto& u = lines[static_cast<size_t>(1 - c.mapped)];
    const std::string& mapped_input = c.mapped == 0 ? c.mate1 : c.mate2;
    const std::string& unmapped_input = c.mapped == 0 ? c.mate2 : c.mate1;
    EXPECT_EQ(m[1], c.flag_mapped);
    EXPECT_EQ(m[2], "chr1");
    EXPECT_EQ(m[3], "3000");
    EXPECT_EQ(m[5], "100M");
    // The mate fields are one-sided: the mapped line names no mate position, while the unmapped
    // line points to its partner through columns 6 and 7.
    EXPECT_EQ(m[6], "*");
    EXPECT_EQ(m[7], "0");
    EXPECT_EQ(m[8], "0");
    EXPECT_EQ(m[9], c.mapped_reversed ? revcomp(mapped_input) : mapped_input);
    // Whichever strand the mate was read from, the printed bases are those of the forward
    // reference strand.
    EXPECT_EQ(m[9], fwd);
    EXPECT_EQ(tag_names(m), (std::vector<std::string>{"NM", "XM", "XO", "XG", "H0", "H1", "XL", "XR", "XD", "XT",
                                                      "MD", "AM", "SM"}));
    EXPECT_EQ(tag(m, "XT:A:"), "U");
    EXPECT_EQ(tag(m, "MD:Z:"), "100");
    EXPECT_EQ(tag(m, "AM:i:"), "0");
    EXPECT_EQ(tag(m, "SM:i:"), m[4]);

    EXPECT_EQ(u[1], c.flag_unmapped);
    EXPECT_EQ(u[2], "*");
    EXPECT_EQ(u[3], "0");
    EXPECT_EQ(u[4], "0");
    EXPECT_EQ(u[5], "*");
    EXPECT_EQ(u[6], "chr1");
    EXPECT_EQ(u[7], "3000");
    EXPECT_EQ(u[8], "0");
    // Reverse-complemented exactly when the mapped mate is not.
    EXPECT_EQ(u[9], c.mapped_reversed ? unmapped_input : revcomp(unmapped_input));
    EXPECT_EQ(tag_names(u), (std::vector<std::string>{"AM", "SM"}));
  }
}

// The template runs from position 100 to the end of the 100M at 300, which is 399, so its length
// is 399 - 100 + 1 = 300. The leftmost mate carries the plus sign, whichever mate that is.
TEST_F(records_fixture, BothMappedLinesCarryMateFieldsAndSignedTemplates) {
  // Mate 1 forward at 100, mate 2 at 300: TLEN 300 and -300.
  run.align(chr1.substr(99, 100), mate2_of(chr1, 99, 300));
  auto lines = run.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][1], "99");
  EXPECT_EQ(lines[1][1], "147");
  EXPECT_EQ(lines[0][3], "100");
  EXPECT_EQ(lines[1][3], "300");
  EXPECT_EQ(lines[0][6], "=");
  EXPECT_EQ(lines[1][6], "=");
  EXPECT_EQ(lines[0][7], "300");
  EXPECT_EQ(lines[1][7], "100");
  EXPECT_EQ(lines[0][8], "300");
  EXPECT_EQ(lines[1][8], "-300");
  EXPECT_EQ(lines[0][9], chr1.substr(99, 100));
  EXPECT_EQ(lines[1][9], chr1.substr(299, 100));  // mate 2 reverse-complemented
  EXPECT_EQ(lines[1][10], std::string(100, '5'));
  for (const auto& line : lines) {
    EXPECT_EQ(tag_names(line), (std::vector<std::string>{"NM", "XM", "XO", "XG", "H0", "H1", "XL", "XR", "XT",
                                                         "MD", "AM", "SM"}));
    EXPECT_EQ(tag(line, "XT:A:"), "U");
    EXPECT_EQ(line[4], "60");
  }

  // Mate 1 reverse at 300, mate 2 at 100: TLEN -300 and 300.
  run.align(revcomp(chr1.substr(299, 100)), chr1.substr(99, 100));
  lines = run.lines();
  EXPECT_EQ(lines[0][1], "83");
  EXPECT_EQ(lines[1][1], "163");
  EXPECT_EQ(lines[0][3], "300");
  EXPECT_EQ(lines[1][3], "100");
  EXPECT_EQ(lines[0][8], "-300");
  EXPECT_EQ(lines[1][8], "300");
  EXPECT_EQ(lines[0][9], chr1.substr(299, 100));
  EXPECT_EQ(lines[1][9], chr1.substr(99, 100));

  // A mismatch and an unknown base: both count in NM and MD.
  std::string mate1 = chr1.substr(99, 100);
  mate1[10] = mate1[10] == 'A' ? 'C' : 'A';
  mate1[20] = 'N';
  run.align(mate1, mate2_of(chr1, 99, 300));
  lines = run.lines();
  EXPECT_EQ(tag(lines[0], "NM:i:"), "2");
  // Ten matches, the reference base at offset 99 + 10, nine matches, the reference base at 99 +
  // 20, then 79 matches: 10 + 1 + 9 + 1 + 79 = 100.
  EXPECT_EQ(tag(lines[0], "MD:Z:"), "10" + chr1.substr(109, 1) + "9" + chr1.substr(119, 1) + "79");
}

TEST_F(records_fixture, AlternativesOfAMateWithAnUnknownBaseCountItAsAnEdit) {
  // Mate 1's bases again at 4000, with one mismatch at offset 60.
  std::string ref = chr1;
  std::string copy = ref.substr(999, 100);
  copy[60] = copy[60] == 'A' ? 'C' : 'A';
  ref.replace(3999, 100, copy);
  pair_run repeat{{{"chr1", ref}, {"chr2", chr2}}};
  // Put the N where it was packed as the reference base, so that only the
  // record's own count sees it.
  bool packed_as_reference = false;
  // The offsets stay below 60, clear of the planted mismatch, so the N and that mismatch are
  // counted separately. The packed copy is looked at after the alignment has filled it.
  for (size_t at = 20; at < 50 && !packed_as_reference; ++at) {
    std::string mate1 = ref.substr(999, 100);
    mate1[at] = 'N';
    repeat.align(mate1, mate2_of(ref, 999, 300));
    packed_as_reference = repeat.st->packed[0][0].base(at) == base_code(ref[999 + at]);
  }
  // Without such an offset the packed read would itself show the mismatch, and the counts below
  // would not prove that the letter N is looked at.
  ASSERT_TRUE(packed_as_reference);
  const auto lines = repeat.lines();
  EXPECT_EQ(lines[0][3], "1000");
  EXPECT_EQ(tag(lines[0], "NM:i:"), "1");
  // The placement at 4000 has two edits, the planted mismatch and the N, against one at the chosen
  // place.
  EXPECT_EQ(tag(lines[0], "XA:Z:"), "chr1,4000,100M,2;");
}

TEST_F(records_fixture, RunTagsAndBarcodesFollowEachMate) {
  run.params().barcode_len = 4;
  run.params().has_rg = true;
  run.params().rg_id = "grp";
  run.st->barcode[0] = "ACGT";
  run.st->barcode[1] = "TTTT";
  run.search(chr1.substr(99, 100), mate2_of(chr1, 99, 300));
  // Set again between search and pairing, so that the lines carry these values whatever the search
  // leaves in the state.
  run.st->barcode[0] = "ACGT";
  run.st->barcode[1] = "TTTT";
  int64_t dp = 0;
  run.result = pair_mates(*run.st, run.ps, dp);
  const auto lines = run.lines();
  EXPECT_EQ(tag(lines[0], "BC:Z:"), "ACGT");
  EXPECT_EQ(tag(lines[1], "BC:Z:"), "TTTT");
  EXPECT_EQ(tag(lines[1], "RG:Z:"), "grp");
  // The other run tags are off and this pair has no alternative list, so RG closes the line.
  EXPECT_EQ(tag_names(lines[1]).back(), "RG");

  run.params().barcode_len = 0;
  run.params().has_rg = false;
  run.align(random_dna(100, 64), random_dna(100, 65));
  for (const auto& line : run.lines()) EXPECT_EQ(tag_names(line), (std::vector<std::string>{"AM", "SM"}));
}

TEST_F(records_fixture, AlternativeListsOfPairedMates) {
  // Positions count through the whole genome from 1, as the search reports them; the list turns
  // them into chromosome coordinates.
  auto cand = [](uint32_t pos, bool forward, int mismatches) {
    align_loc_pair_t c;
    c.pos = pos;
    c.forward = forward;
    c.path = "100M";
    c.mm_gap.mismatches = mismatches;
    return c;
  };
  // The first and third entries share position 1000 on opposite strands, which separates skipping
  // by position from skipping by candidate.
  const std::vector<align_loc_pair_t> list = {cand(1000, true, 0), cand(2000, false, 1), cand(1000, false, 2),
                                              cand(6100, true, 3)};
  const pike_params_t* params = &run.params();
  // Mate 1: reverse placements carry the sign; every entry at the chosen
  // position is skipped.
  EXPECT_EQ(pair_xa_list(params, list, list[0], -1, 0), "chr1,-2000,100M,1;chr2,100,100M,3;");
  // Mate 2 is searched reverse-complemented: its forward placements carry it.
  EXPECT_EQ(pair_xa_list(params, list, list[0], -1, 1), "chr1,2000,100M,1;chr2,-100,100M,3;");
  // A lone mate skips only its chosen candidate.
  EXPECT_EQ(pair_xa_list(params, list, list[0], 0, 0), "chr1,-2000,100M,1;chr1,-1000,100M,2;chr2,100,100M,3;");
  // A limit of 2 still lists three alternatives and a limit of 1 lists none, so the limit is not a
  // plain cap on the entries printed.
  run.params().max_hits = 2;
  EXPECT_EQ(pair_xa_list(params, list, list[0], 0, 0), "chr1,-2000,100M,1;chr1,-1000,100M,2;chr2,100,100M,3;");
  run.params().max_hits = 1;
  EXPECT_EQ(pair_xa_list(params, list, list[0], 0, 0), "");
  run.params().max_hits = 10;
  EXPECT_EQ(pair_xa_list(params, {list[0]}, list[0], -1, 0), "");
  // Both candidates sit at position 1000, so skipping by position leaves nothing to list.
  EXPECT_EQ(pair_xa_list(params, {list[0], list[2]}, list[0], -1, 0), "");

  // An unknown base of the read counts as an edit, whatever it was packed as.
  std::string mate1 = chr1.substr(1999, 100);
  mate1[30] = 'N';
  run.search(mate1, mate2_of(chr1, 1999, 300));
  // These are pointers into the search state, so they describe the pair searched just above and
  // must be used before another search.
  const read_orientations read = {{&run.st->reads[0][0], &run.st->reads[0][1]},
                                  {&run.st->packed[0][0], &run.st->packed[0][1]}};
  // Both candidates claim no mismatch. The one at 2000 is where the read was taken from, yet it
  // prints 1, because passing the read makes the list count its N.
  const std::vector<align_loc_pair_t> placed = {cand(5000, true, 0), cand(2000, true, 0)};
  EXPECT_EQ(pair_xa_list(params, placed, placed[0], -1, 0, &read), "chr1,2000,100M,1;");
}

}  // namespace
