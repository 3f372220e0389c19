/*
 * Checks the alignment commands at two levels: all_sw and affine_nw as whole programs through
 * run_cli, and the layout printers and the local aligner by direct calls. Most expected texts are
 * exact, so spacing and line order count as behaviour. The sequences are short enough to work out
 * the penalties, scores and gap positions by hand.
 */
#include "tools/lab_commands.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/cli.hpp"

namespace {

using testing_support::run_cli;

// The reference holds ACGT twice, so this text also fixes how ties are broken: the ends-free
// aligners place the read on the second copy, the local and ungapped ones on the first. A path is
// written from the alignment's end, so 00002222 is four matches preceded by four skipped reference
// bases. The local score is 4 matches x 5 = 20.
const char* const all_sw_example =
    "Non-affine, ends-free (on reference) Needleman-Wunsch\n"
    "Penalty = 0\n"
    "        \n"
    "ACGTACGT\n"
    "----ACGT\n"
    "Affine, ends-free (on reference) Needleman-Wunsch\n"
    "Penalty = 0\n"
    "Path: 00002222\n"
    "        \n"
    "ACGTACGT\n"
    "----ACGT\n"
    "Broken Affine, ends-free (on reference) Needleman-Wunsch\n"
    "Penalty = 0\n"
    "Path: 00002222\n"
    "Affine, Smith-Waterman\n"
    "Score = 20\n"
    "Cigar: 4=\n"
    "Mismatch:   0\n"
    "Gap open:   0\n"
    "Gap extend: 0\n"
    "ACGT|ACGT\n"
    "ACGT|\n"
    "Mismatch only alignment\n"
    "Mismatch: 0\n"
    "ACGTACGT\n"
    "ACGT\n";

TEST(AllSw, PrintsPenaltiesLocalAlignmentAndUngappedPlacement) {
  const auto r = run_cli({"all_sw", "ACGTACGT", "ACGT", "2", "5", "15", "40", "2", "5", "15", "40", "2", "5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, all_sw_example);
  EXPECT_NE(r.err.find("Start alignment\n"), std::string::npos);
}

TEST(AllSw, CaseMattersOnlyToTheStringGlobalAligners) {
  const auto r = run_cli({"all_sw", "ACGTACGT", "acgt", "2", "5", "15", "40", "2", "5", "15", "40", "2", "5"});
  EXPECT_EQ(r.status, 0);
  // Four mismatches for the string aligners, an exact match once packed and locally.
  EXPECT_NE(r.out.find("Needleman-Wunsch\nPenalty = 80\n"), std::string::npos);
  // The search text joins title and value, so the 0 must belong to this aligner. The 80 above is
  // four mismatches at 20 each.
  EXPECT_NE(r.out.find("Broken Affine, ends-free (on reference) Needleman-Wunsch\nPenalty = 0\n"), std::string::npos);
  EXPECT_NE(r.out.find("Score = 20\nCigar: 4=\n"), std::string::npos);
}

// The sequences differ only in their fourth base, which costs one mismatch of 20.
TEST(AllSw, EqualLengthsSkipTheUngappedPlacement) {
  const auto r = run_cli({"all_sw", "ACGTTA", "ACGATA", "2", "5", "15", "40", "2", "5", "15", "40", "2", "0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Penalty = 20\n"), std::string::npos);
  EXPECT_EQ(r.out.find("Mismatch only alignment"), std::string::npos);
}

TEST(LabCommands, ArgumentErrors) {
  struct error_case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"all_sw", "ACGT", "AC", "2", "5", "15", "40", "2", "5", "15", "40", "2"},
       "Usage: dunmere-basic all_sw <ref_seq> <read_seq> <band>"},
      {{"all_sw", "ACGT", "AC", "2", "5", "15", "40", "2", "5", "15", "40", "2", "5", "9"},
       "Usage: dunmere-basic all_sw <ref_seq>"},
      {{"affine_nw", "ACGT", "AC", "2", "5", "15", "40", "2"}, "Usage: dunmere-basic affine_nw <ref_seq>"},
      {{"all_sw", "AC", "ACGT", "2", "5", "15", "40", "2", "5", "15", "40", "2", "5"},
       "ERROR: Read length should be less than reference length\n"},
      {{"affine_nw", "AC", "ACG", "2", "5", "15", "40", "2", "5"},
       "ERROR: Read length should be less than reference length\n"},
      {{"affine_nw", "ACGT", "AC", "2", "five", "15", "40", "2", "5"}, "ERROR: mat must be an integer from 0 to 100000, not \"five\"\n"},
      {{"all_sw", "ACGT", "AC", "2", "5", "-15", "40", "2", "5", "15", "40", "2", "5"},
       "ERROR: mm must be an integer from 0 to 100000"},
      {{"all_sw", "ACGT", "AC", "2", "5", "15", "40", "2", "5", "15", "100001", "2", "5"},
       "ERROR: gap_sw must be an integer from 0 to 100000"},
      {{"affine_nw", std::string(6000, 'A'), std::string(6000, 'A'), "2", "5", "15", "40", "2", "5"},
       "ERROR: Sequences too long"},
  };
  // A full all_sw call has 13 words and a full affine_nw call 9, so the usage cases are one word
  // off. The value 100001 is one above the upper limit. Messages are matched as parts of standard
  // error, and standard output must stay empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " with " + std::to_string(c.args.size()) + " words");
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  const auto usage = run_cli({"all_sw"});
  EXPECT_NE(usage.err.find("and ungapped alignment to evaluate penalty scores.\n"), std::string::npos);
  EXPECT_NE(run_cli({"affine_nw"}).err.find("Affine gap penalty Needleman-Wunsch, same algorithm used internally\n"),
            std::string::npos);
}

TEST(AffineNw, AnchorRunsAndSingleIndelPlacements) {
  // The read is reference bases 4-12, two inserted bases, bases 13-24 and one
  // base past the reference end.
  const auto r = run_cli({"affine_nw", "ACGTTGCAAGTCCGATAGGCTTAA", "TTGCAAGTCGACGATAGGCTTAAT", "3", "5", "15", "40",
                          "2", "5"});
  EXPECT_EQ(r.status, 0);
  const auto lines = testing_support::lines_of(r.out);
  // Four runs print five lines each. The count must hold before the loop and the checks below
  // index into the lines.
  ASSERT_EQ(lines.size(), 20u);
  const char* titles[] = {"No Anchor", "Left Anchor", "Right Anchor", "Both Anchor"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[static_cast<size_t>(5 * i)], titles[i]);
    EXPECT_EQ(lines[static_cast<size_t>(5 * i + 1)].rfind("Score = ", 0), 0u);
  }
  EXPECT_EQ(lines[1], "Score = 101");
  EXPECT_EQ(lines[3], "ACGTTGCAAGTC--CGATAGGCTTAA-");
  EXPECT_EQ(lines[4], "---TTGCAAGTCGACGATAGGCTTAAT");
  // Placements from 4 to 7; the right part always ends past the reference,
  // whose missing bases count as mismatches.
  const std::string err = r.err.substr(r.err.find("line_bit.size()"));
  // Start and end count from 1. In the first placement 9M and 13M cover 22 reference bases, 4 to
  // 25, one past the 24-base reference; with the 2 inserted bases they use all 24 read bases. The
  // three later placements print -1 and an empty cigar.
  EXPECT_EQ(err,
            "line_bit.size()24\ngenome.size()24\n"
            "start_pos:  4\nend_pos:  25\ndiff:       76\ncigar:      9M2I13M\n"
            "start_pos:  5\nend_pos:  26\ndiff:       -1\ncigar:      \n"
            "start_pos:  6\nend_pos:  27\ndiff:       -1\ncigar:      \n"
            "start_pos:  7\nend_pos:  28\ndiff:       -1\ncigar:      \n");
}

TEST(LabPrinters, GlobalAndLocalLayouts) {
  // The path starts with a zero byte, so its length is given explicitly; without it the string
  // would be empty. Read backwards, it pairs A with A, a gap with T, C with C, G with a gap and T
  // with T. The star stands over two equal letters because the mark follows the path code, not the
  // bases.
  std::ostringstream global;
  // Alignment end first: match, deletion, mismatch, insertion, match.
  print_SW_path2(global, std::string("\0\2\3\1\0", 5), "ACGT", "ATCT");
  EXPECT_EQ(global.str(), "  *  \nA-CGT\nATC-T\n");

  std::ostringstream local;
  std::string path;
  unsigned ref_skip = 0, read_skip = 0;
  // This call fills path and both skips, which the printer below needs. ACGTA matches in both
  // sequences, 5 x 5 = 25, after GGG in the reference and TT in the read. The printer pads the
  // shorter start so that the bars line up.
  EXPECT_EQ(mu_affine_sw(path, ref_skip, read_skip, "GGGACGTAC", "TTACGTAG", 10, 5, 15, 40, 2), 25);
  EXPECT_EQ(ref_skip, 3u);
  EXPECT_EQ(read_skip, 2u);
  print_local_path(local, path, static_cast<int>(ref_skip), static_cast<int>(read_skip), "GGGACGTAC", "TTACGTAG");
  EXPECT_EQ(local.str(), "GGG|ACGTA|C\n TT|ACGTA|G\n");
}

}  // namespace
