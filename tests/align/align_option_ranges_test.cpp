// The range of every numeric align option: values past it, and text that is no
// number, are refused with the option's own message; the values at its edges
// pass and, on a real run, still align reads (no budget overflows into
// "every read unmapped", no mismatch unit of 0).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "align/support/sam_fixtures.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::flag_of;
using testing_support::lines_of;
using testing_support::read_gzip_file;
using testing_support::record_fields;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;

// Runs the align command with option values at and past their limits and checks how each run ends.
// The first two tests need no genome: they point align at an index that does not exist, so a
// refused option stops with its own message, while an accepted one gets as far as the index and
// fails there. The fixture at the end builds a lambda index and read pairs once, then checks that
// extreme but accepted values still map the reads. The message checks count lines from the end of
// the banner, so they depend on its length staying at this value.
constexpr size_t BANNER_LINES = 5;
// One well-formed record of 24 bases, so that a failing run is due to the options or the index and
// not to a malformed read.
const char* const READS = "@r1\nACGTACGTACGTACGTACGTACGT\n+\nIIIIIIIIIIIIIIIIIIIIIIII\n";
// Holds the bare relative name given to align in run_options; the two must change together, since
// the line is compared whole.
const std::string NO_INDEX = "Could not open hash file: idx.pidx";

// Standard error after the banner of align run on a missing index with reads
// r.fq: options that pass every check end at the index.
testing_support::cli_result run_options(const scratch_dir& dir, const std::vector<std::string>& options) {
  // The names are relative because the run gets the scratch directory as its last argument; no
  // idx.pidx is ever written there.
  std::vector<std::string> args = {"align", "idx.pidx", "-1", "r.fq"};
  args.insert(args.end(), options.begin(), options.end());
  return run_cli(args, "", dir.path());
}

// Gives the line right after the banner, at index 5. With five lines or fewer it gives an empty
// string, so the comparison fails with a readable label instead of reading past the end.
std::string first_message(const testing_support::cli_result& r) {
  const auto lines = lines_of(r.err);
  return lines.size() > BANNER_LINES ? lines[BANNER_LINES] : "";
}

// Joins the options for failure texts, each followed by a blank: -n and 10001 become "-n 10001 ".
// Without it a failure inside the loops would not show which case it belongs to.
std::string label_of(const std::vector<std::string>& options) {
  std::string label;
  for (const auto& o : options) label += o + " ";
  return label;
}

// Each case must stop at the option check, before the index is looked for, with exactly one
// message.
TEST(AlignOptionRanges, HostileNumbersAreRefusedEachWithItsOwnMessage) {
  scratch_dir dir;
  write_file(dir.file("r.fq"), READS);
  // The options are a list because one rule concerns two options together; the message is the
  // whole expected line, not a part of it.
  struct refused {
    std::vector<std::string> options;
    std::string message;
  };
  // Where a range has an upper limit, most cases sit one past it, such as 10001 for a limit of
  // 10000; the accepted list below holds the limit itself. The larger values do not fit a 32-bit
  // integer, or are its maximum, and must still give a range message rather than wrap round into a
  // valid number.
  const std::vector<refused> cases = {
      // Past the type: the direction decides, as for any other number.
      {{"-p", "99999999999"}, "[-p] Maximum number of threads is 255"},
      {{"-p", "-99999999999"}, "[-p] Need at least one thread"},
      {{"-p", "x"}, "[-p] Not a whole number: x"},
      {{"-p", "4x"}, "[-p] Not a whole number: 4x"},
      {{"-p", "2.5"}, "[-p] Not a whole number: 2.5"},
      {{"-n", "10001"}, "[-n] Out of range, must be from 1 to 10000: 10001"},
      {{"--batch_size", "1000001"}, "[--batch_size] Out of range, must be from 1 to 1000000: 1000001"},
      {{"--batch_size", "-5"}, "[--batch_size] Need at least one read per batch"},
      // Counts that made the penalty budgets overflow.
      {{"-r", "200000000"}, "[-r] Out of range, a count must be from 0 to 10000: 200000000"},
      {{"-r", "10001"}, "[-r] Out of range, a count must be from 0 to 10000: 10001"},
      {{"-r", "abc"}, "[-r] Not a number: abc"},
      {{"-r", "nan"}, "[-r] Not a number: nan"},
      {{"-r", "1e39"}, "[-r] Error prob must be less than 1"},
      {{"-r", "1e9"}, "[-r] Error prob must be less than 1"},  // no integer reading equals it
      {{"-o", "10001"}, "[-o] Out of range, a count must be from 0 to 10000: 10001"},
      {{"-o", "0.5x"}, "[-o] Not a number: 0.5x"},
      {{"-e", "400000000"}, "[-e] Out of range, must be from 0 to 10000: 400000000"},
      {{"-e", "1e9"}, "[-e] Not a whole number: 1e9"},
      {{"-e", "-99999999999"}, "[-e] Negative extension length"},
      {{"--nw_mat", "1001"}, "[--nw_mat] Out of range, must be from 0 to 1000: 1001"},
      {{"--nw_sub", "2147483647"}, "[--nw_sub] Out of range, must be from 0 to 1000: 2147483647"},
      {{"--nw_gap", "2147483647"}, "[--nw_gap] Out of range, must be from 0 to 1000: 2147483647"},
      {{"--nw_ext", "1001"}, "[--nw_ext] Out of range, must be from 0 to 1000: 1001"},
      // The mismatch unit divides: it may not be 0.
      {{"--nw_mat", "0", "--nw_sub", "0"},
       "[--nw_mat] [--nw_sub] A mismatch must cost at least 1 (NW match score + mismatch penalty)"},
      {{"-h", "10001"}, "[-h] Out of range, must be from 0 to 10000: 10001"},
      {{"-b", "10001"}, "[-b] Out of range, must be from 0 to 10000: 10001"},
      {{"-i", "1000001"}, "[-i] Out of range, must be from 1 to 1000000: 1000001"},
      {{"-m", "1000001"}, "[-m] Out of range, must be from 1 to 1000000: 1000001"},
      {{"--sec_num", "10001"}, "[--sec_num] Out of range, must be from 0 to 10000: 10001"},
      {{"-l", "1000001"}, "[-l] Out of range, must be from 0 to 1000000: 1000001"},
      {{"-d", "2147483647"}, "[-d] Out of range, must be from 0 to 10000: 2147483647"},
      {{"-c", "99999999999"}, "[-c] Bad percentage"},
      {{"-c", "fifty"}, "[-c] Not a whole number: fifty"},
      {{"-g", "10001"}, "[-g] Out of range, must be from 0 to 10000: 10001"},
      {{"--sw_mat", "1001"}, "[--sw_mat] Out of range, must be from 0 to 1000: 1001"},
      {{"--sw_sub", "1001"}, "[--sw_sub] Out of range, must be from 0 to 1000: 1001"},
      {{"--sw_gap", "1001"}, "[--sw_gap] Out of range, must be from 0 to 1000: 1001"},
      {{"--sw_ext", "1001"}, "[--sw_ext] Out of range, must be from 0 to 1000: 1001"},
      {{"--max_occ", "1000000001"}, "[--max_occ] Out of range, must be from 0 to 1000000000: 1000000001"},
      {{"--max_occ_nw", "1000000001"},
       "[--max_occ_nw] Out of range, must be from 0 to 1000000000: 1000000001"},
      {{"--look_ahead", "2147483647"}, "[--look_ahead] Out of range, must be from 0 to 1000: 2147483647"},
      {{"--kmer_pen", "1001"}, "[--kmer_pen] Out of range, must be from 0 to 1000: 1001"},
      {{"--look_ahead_nw", "1001"}, "[--look_ahead_nw] Out of range, must be from 0 to 1000: 1001"},
      {{"--kmer_pen_nw", "1001"}, "[--kmer_pen_nw] Out of range, must be from 0 to 1000: 1001"},
      {{"--kmer_pen_nw", "-99999999999"},
       "[--kmer_pen_nw] Negative penalty factor for gapped alignment: -99999999999"},
      {{"--trim", "94"}, "[--trim] Out of range, must be from 0 to 93: 94"},
      {{"--trim", "20x"}, "[--trim] Not a whole number: 20x"},
  };
  for (const auto& c : cases) {
    const auto r = run_options(dir, c.options);
    // Status 3 sets a refused option apart from the missing index, which ends with status 1 in the
    // next test.
    EXPECT_EQ(r.status, 3) << label_of(c.options);
    EXPECT_EQ(first_message(r), c.message) << label_of(c.options);
    // Six lines in all: a second complaint, or a run that carried on to the missing index, would
    // add a seventh.
    EXPECT_EQ(lines_of(r.err).size(), BANNER_LINES + 1) << "one message: " << label_of(c.options) << r.err;
    EXPECT_EQ(r.out, "") << label_of(c.options);
  }
}

// Acceptance is shown indirectly: the run must fail with status 1 at the missing index, which it
// reaches only after the option checks.
TEST(AlignOptionRanges, EveryRangeIsInclusiveAtBothEnds) {
  scratch_dir dir;
  write_file(dir.file("r.fq"), READS);
  // Options are grouped where one value needs another, as a match score of 0 needs a mismatch
  // penalty of at least 1. The list also covers spelling: 10000.0 passes for -r just as 10000
  // does, 0.999 passes as a probability, and blanks around a number are allowed.
  const std::vector<std::vector<std::string>> accepted = {
      {"-p", "1"},          {"-p", "255"},          {"-n", "1"},           {"-n", "10000"},
      {"--batch_size", "1"}, {"--batch_size", "1000000"},
      {"-r", "0"},          {"-r", "10000"},        {"-r", "0.999"},       {"-r", "10000.0"},
      {"-o", "10000"},      {"-o", "0.999"},        {"-e", "0"},           {"-e", "10000"},
      {"--nw_mat", "1000", "--nw_sub", "1000", "--nw_gap", "1000", "--nw_ext", "1000"},
      {"--nw_mat", "0", "--nw_sub", "1"},           {"--nw_mat", "1", "--nw_sub", "0"},
      {"-h", "10000"},      {"-b", "10000"},        {"-i", "1"},           {"-i", "1000000"},
      {"-m", "1000000"},    {"--sec_num", "10000"}, {"-l", "1000000"},     {"-d", "10000"},
      {"-c", "0"},          {"-g", "10000"},        {"--sw_mat", "1000", "--sw_sub", "1000"},
      {"--sw_gap", "0", "--sw_ext", "1000"},        {"--max_occ", "1000000000"},
      {"--max_occ", "0", "--max_occ_nw", "0"},      {"--look_ahead", "1000", "--kmer_pen", "1000"},
      {"--look_ahead_nw", "1000", "--kmer_pen_nw", "1000"},                  {"-p", " 8 "},
  };
  for (const auto& options : accepted) {
    const auto r = run_options(dir, options);
    EXPECT_EQ(r.status, 1) << label_of(options) << r.err;
    // Looks at the last line, not the first after the banner, because an accepted option may print
    // a notice of its own before the index is tried.
    EXPECT_EQ(lines_of(r.err).back(), NO_INDEX) << label_of(options) << r.err;
  }
  // The top of the --trim range is checked by its notice, which has to be the first line after the
  // banner; 94 is refused in the test above.
  const auto trim = run_options(dir, {"--trim", "93"});
  EXPECT_EQ(first_message(trim), "[--trim] Trimming reads with limit Phred score: 93");
}

// Real runs at the edges of the ranges, on read pairs from the lambda genome.
class LambdaAtTheEdges : public testing::Test {
 protected:
  // Runs once for the whole suite, since indexing is needed only once. The order matters: the
  // index and the simulated pairs are both made from the FASTA file written first.
  static void SetUpTestSuite() {
    dir = new scratch_dir;
    write_file(dir->file("lambda.fa"), read_gzip_file(testing_support::source_path("data/lambda_phage.fa.gz")));
    const auto idx = run_cli({"index", dir->file("lambda.fa"), "20", dir->file("lambda.pidx")});
    ASSERT_EQ(idx.status, 0) << idx.err;
    // Asks for 200 pairs with mates of 100 bases, written to sim_1.fq and sim_2.fq; mapped_share
    // relies on this count.
    const auto sim = run_cli({"pair_reads", dir->file("lambda.fa"), "100", "100", "200", "1", "300", "50", "0",
                              dir->file("sim")});
    ASSERT_EQ(sim.status, 0) << sim.err;
  }
  static void TearDownTestSuite() { delete dir; }

  // Share of records mapped (FLAG without 4) of a paired run with the options.
  static double mapped_share(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"align", dir->file("lambda.pidx"), "-1", dir->file("sim_1.fq"),
                                     "-2", dir->file("sim_2.fq")};
    args.insert(args.end(), options.begin(), options.end());
    const auto r = run_cli(args);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a double.
    EXPECT_EQ(r.status, 0) << label_of(options) << r.err;
    const auto recs = record_fields(r.out);
    // 200 pairs give 400 records, one for each mate. Without this check, a run that dropped its
    // unmapped reads would show a high share.
    EXPECT_EQ(recs.size(), 400u) << label_of(options);
    size_t mapped = 0;
    for (const auto& rec : recs) mapped += (flag_of(rec) & 4) == 0;
    // No records count as a share of 0, which avoids dividing by zero and fails the test's
    // threshold.
    return recs.empty() ? 0.0 : static_cast<double>(mapped) / static_cast<double>(recs.size());
  }
  // Static because the suite-wide setup and mapped_share use it without a test object; it is set
  // before the first test and deleted after the last.
  static scratch_dir* dir;
};

scratch_dir* LambdaAtTheEdges::dir = nullptr;

TEST_F(LambdaAtTheEdges, LargestPenaltiesAndAllowancesStillMapTheReads) {
  // The empty list comes first as a baseline: if it fails too, the cause is not an extreme value.
  // The other runs raise related options together, so that their products and sums are as large as
  // the ranges allow, and the last two reach a mismatch cost of 1 from either side, 0 + 1 and 1 +
  // 0.
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"-r", "10000", "-o", "10000", "-e", "10000", "-d", "10000"},
      {"--nw_mat", "1000", "--nw_sub", "1000", "--nw_gap", "1000", "--nw_ext", "1000", "-d", "10000"},
      {"--sw_mat", "1000", "--sw_sub", "1000", "--sw_gap", "1000", "--sw_ext", "1000", "-i", "1000000"},
      {"--look_ahead", "1000", "--kmer_pen", "1000", "--look_ahead_nw", "1000", "--kmer_pen_nw", "1000"},
      // The smallest mismatch unit the rescues divide by.
      {"--nw_mat", "0", "--nw_sub", "1"},
      {"--nw_mat", "1", "--nw_sub", "0"},
  };
  // With 400 records, 0.95 means at least 380 mapped; 379 would give 0.9475 and fail.
  for (const auto& options : runs) EXPECT_GE(mapped_share(options), 0.95) << label_of(options);
}

}  // namespace
