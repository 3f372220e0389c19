/*
 * Checks the options of the align command in two ways. The command tests run align through run_cli
 * and compare exit status, standard output and the standard error text after the banner. There the
 * index is missing on purpose, so accepted options end with status 1 at the index and rejected
 * ones with status 3. The fixture tests call read_align_options directly, with standard error
 * captured, and compare the fields it leaves in an align_run_t. Message texts, their order and the
 * numbers are exact, so a changed wording, default or check order in align has to be changed here
 * too.
 */
#include "align/align_options.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli.hpp"

using testing_support::lines_of;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;

namespace {

// Count of leading standard error lines that err_after_banner drops. If the banner grows or
// shrinks by a line, the expected messages and the usage line indexes below no longer match.
constexpr size_t BANNER_LINES = 5;
// A single FASTQ record, used for both mates, so their names agree. Its bases don't matter here:
// the runs end before alignment, and the files only have to exist and open.
const char* const READS = "@r1\nACGTACGTACGTACGTACGTACGT\n+\nIIIIIIIIIIIIIIIIIIIIIIII\n";

// Gives an empty list when there are fewer lines than the banner has, which keeps the iterator
// addition below inside the vector. A run that printed exactly the banner gives an empty list too,
// so callers can't tell the two apart.
std::vector<std::string> err_after_banner(const std::string& err) {
  auto lines = lines_of(err);
  if (lines.size() < BANNER_LINES) return {};
  return {lines.begin() + BANNER_LINES, lines.end()};
}

// Runs align in dir on a missing index "idx.pidx" with reads r.fq (and m.fq).
// Options that pass all checks end at the index: "Could not open hash file".
testing_support::cli_result run_align(const scratch_dir& dir, const std::vector<std::string>& options) {
  // The file names are relative and resolve only because run_cli is given dir.path() to run in.
  // The index comes before the options, as in a normal command line.
  std::vector<std::string> args = {"align", "idx.pidx"};
  args.insert(args.end(), options.begin(), options.end());
  return run_cli(args, "", dir.path());
}

// One command line and its full expected outcome. The err lines must match in number and order, so
// a row also proves that no further message was printed.
struct message_case {
  std::vector<std::string> options;
  int status;
  std::vector<std::string> err;  // standard error after the banner
};

// Last expected line of each accepted row. It goes with status 1, which tells a missing index from
// a rejected option with status 3.
const std::string NO_INDEX = "Could not open hash file: idx.pidx";

// Goes through the options one row at a time, with both read files present so that only the option
// under test can fail. Limits are tried on both sides where they matter: 255 threads pass and 256
// fail, -c 100 passes and 101 fails.
TEST(AlignOptions, ChecksMessagesAndEchoesInOrder) {
  scratch_dir dir;
  write_file(dir.file("r.fq"), READS);
  write_file(dir.file("m.fq"), READS);
  // Some rows hold less obvious rules. An empty -1 counts as not given, and a directory such as
  // "." fails like a missing file. "-r -1" shows that a value starting with a dash is still read
  // as the value. 99999999999 gets the maximum message, not the "whole number" one, so a value too
  // large for 32 bits is still seen as a number. Rows with several messages give the options in
  // another order than the messages, which fixes the print order.
  const std::vector<message_case> cases = {
      {{}, 3, {"Need at least one read file"}},
      {{"-2", "m.fq"}, 3, {"Need at least one read file"}},
      {{"-1", ""}, 3, {"Need at least one read file"}},
      {{"-1", "nope.fq"}, 3, {"ERROR: Cannot open file: nope.fq"}},
      {{"-1", "."}, 3, {"ERROR: Cannot open file: ."}},
      {{"-1", "r.fq", "-2", "nope.fq"}, 3, {"ERROR: Cannot open file: nope.fq"}},
      {{"-1", "r.fq"}, 1, {NO_INDEX}},
      {{"-1", "r.fq", "-2", "m.fq"}, 1, {"Reads are paired", NO_INDEX}},
      {{"-1", "r.fq", "-p", "0"}, 3, {"[-p] Need at least one thread"}},
      {{"-1", "r.fq", "-p", "256"}, 3, {"[-p] Maximum number of threads is 255"}},
      {{"-1", "r.fq", "-p", "255"}, 1, {NO_INDEX}},
      {{"-1", "r.fq", "-p", "x"}, 3, {"[-p] Not a whole number: x"}},
      {{"-1", "r.fq", "-p", "4x"}, 3, {"[-p] Not a whole number: 4x"}},
      {{"-1", "r.fq", "-p", "99999999999"}, 3, {"[-p] Maximum number of threads is 255"}},
      {{"-1", "r.fq", "-n", "0"}, 3, {"[-n] Need at least one hit"}},
      {{"-1", "r.fq", "--batch_size", "0"}, 3, {"[--batch_size] Need at least one read per batch"}},
      {{"-1", "r.fq", "--reproducible", "--batch_size", "7"},
       1,
       {"[--reproducible] Random choices seeded by each read: the same output at any thread count", NO_INDEX}},
      {{"-1", "r.fq", "-r", "1.5"}, 3, {"[-r] Error prob must be less than 1"}},
      {{"-1", "r.fq", "-r", "-1"}, 3, {"[-r] Negative error prob"}},
      {{"-1", "r.fq", "-r", "-0.5"}, 3, {"[-r] Negative error prob"}},
      {{"-1", "r.fq", "-r", "abc"}, 3, {"[-r] Not a number: abc"}},
      {{"-1", "r.fq", "-r", "0.02"}, 1, {NO_INDEX}},
      {{"-1", "r.fq", "-o", "1.5"}, 3, {"[-o] Gap rate must be less than 1"}},
      {{"-1", "r.fq", "-o", "-2"}, 3, {"[-o] Negative gap rate"}},
      {{"-1", "r.fq", "-e", "-1"}, 3, {"[-e] Negative extension length"}},
      {{"-1", "r.fq", "--nw_mat", "-1"}, 3, {"[--nw_mat] Negative NW match score"}},
      {{"-1", "r.fq", "--nw_sub", "-1"}, 3, {"[--nw_sub] Negative NW mismatch penalty"}},
      {{"-1", "r.fq", "--nw_gap", "-1"}, 3, {"[--nw_gap] Negative NW gap penalty"}},
      {{"-1", "r.fq", "--nw_ext", "-1"}, 3, {"[--nw_ext] Negative NW extension penalty"}},
      {{"-1", "r.fq", "-h", "-1"}, 3, {"[-h] Negative end penalty length"}},
      {{"-1", "r.fq", "-b", "-1"}, 3, {"[-b] Negative barcode length"}},
      {{"-1", "r.fq", "-i", "0"}, 3, {"[-i] Bad maximum template length"}},
      {{"-1", "r.fq", "-m", "0"}, 3, {"[-m] Bad average template length"}},
      {{"-1", "r.fq", "--sec_num", "-1"}, 3, {"[--sec_num] Negative number of hits"}},
      {{"-1", "r.fq", "-l", "-1"}, 3, {"[-l] Bad min length val"}},
      {{"-1", "r.fq", "-d", "-1"}, 3, {"[-d] Bad Phred pairing prior"}},
      {{"-1", "r.fq", "-c", "101"}, 3, {"[-c] Bad percentage"}},
      {{"-1", "r.fq", "-c", "-1"}, 3, {"[-c] Bad percentage"}},
      {{"-1", "r.fq", "-c", "100"}, 1, {NO_INDEX}},
      {{"-1", "r.fq", "-g", "-1"}, 3, {"[-g] Negative gap length"}},
      {{"-1", "r.fq", "--sw_mat", "-1"}, 3, {"[--sw_mat] Negative SW match score"}},
      {{"-1", "r.fq", "--sw_sub", "-1"}, 3, {"[--sw_sub] Negative SW mismatch penalty"}},
      {{"-1", "r.fq", "--sw_gap", "-1"}, 3, {"[--sw_gap] Negative SW gap penalty"}},
      {{"-1", "r.fq", "--sw_ext", "-1"}, 3, {"[--sw_ext] Negative SW extension penalty"}},
      {{"-1", "r.fq", "--max_occ", "-1"}, 3, {"[--max_occ] Negative maximum occurance"}},
      {{"-1", "r.fq", "--max_occ_nw", "-1"}, 3, {"[--max_occ_nw] Negative maximum occurance for NW"}},
      {{"-1", "r.fq", "--look_ahead", "-1"}, 3, {"[--look_ahead] Negative look ahead"}},
      {{"-1", "r.fq", "--kmer_pen", "-1"}, 3, {"[--kmer_pen] Negative penalty factor"}},
      {{"-1", "r.fq", "--look_ahead_nw", "-1"}, 3, {"[--look_ahead_nw] Negative look ahead for gapped alignment"}},
      {{"-1", "r.fq", "--kmer_pen_nw", "-3"}, 3, {"[--kmer_pen_nw] Negative penalty factor for gapped alignment: -3"}},
      {{"-1", "r.fq", "--trim", "-1"}, 3, {"[--trim] Negative quality for trimming: -1"}},
      {{"-1", "r.fq", "--trim", "20"}, 1, {"[--trim] Trimming reads with limit Phred score: 20", NO_INDEX}},
      {{"-1", "r.fq", "--qual", "phred"},
       3,
       {"[--qual] Invalid quality format: phred", "Choices are: ", "    sanger -- Sanger format (or illumina 1.8+) ",
        "    ill_13 -- illumina 1.3+ ", "    ill_15 -- illumina 1.5+ ", "    solexa -- solexa format "}},
      {{"-1", "r.fq", "--qual", "solexa"}, 1, {NO_INDEX}},
      {{"-1", "r.fq", "--foo"}, 3, {"Option doesn't exist: foo", "Error with parameter: --foo"}},
      {{"-1", "r.fq", "stray"}, 3, {"Error with parameter: stray"}},
      // The first failing check in the fixed order wins, whatever the order given.
      {{"-c", "101", "-1", "r.fq", "-p", "0"}, 3, {"[-p] Need at least one thread"}},
      {{"--sw_mat", "-1", "-1", "r.fq", "-e", "-1"}, 3, {"[-e] Negative extension length"}},
      {{"-1", "r.fq", "--max_occ", "100", "--max_occ_nw", "200"}, 1, {"Warning: NW occ larger than occ", NO_INDEX}},
      {{"-1", "r.fq", "--ds", "d", "--novo", "--rg", "g", "--cn", "c", "--sm", "s", "--lb", "l", "--pl", "p", "--pu",
        "u"},
       1,
       {"[--rg] Read group ID: g", "[--pu] Platform unit: u", "[--pl] Platform: p", "[--lb] Library: l",
        "[--sm] Sample name: s", "[--cn] Sequencing center: c", "[--ds] Description: d",
        "Outputting in Novoalign format", NO_INDEX}},
      // Read-group texts go into SAM fields: a tab or line break would split them.
      {{"-1", "r.fq", "--rg", "g\tSM:x"}, 3, {"[--rg] Read group ID must not contain a tab or a line break"}},
      {{"-1", "r.fq", "--pu", "u\n@CO"}, 3, {"[--pu] Platform unit must not contain a tab or a line break"}},
      {{"-1", "r.fq", "--ds", "two\r\nlines"}, 3, {"[--ds] Description must not contain a tab or a line break"}},
      {{"-1", "r.fq", "--all_hits", "--phase_seq_trim", "--pg"},
       1,
       {"Trimming special phase-seq primer... ", "Outputting all hits instead of XA tag", NO_INDEX}},
      {{"-1", "r.fq", "--assemble"}, 1, {NO_INDEX}},
      {{"-1", "r.fq", "-y", "out", "--assemble", "-g", "5"},
       1,
       {"[-y] Writing reads less than 30 MAPQ to file: out", "[-y] Reads with gaps larger than 5 will not be rejected",
        "Outputting reads for assembly", NO_INDEX}},
      {{"-1", "r.fq", "-y", "no/such/dir/out"}, 3, {"[-y] Could not write hybrid file: no/such/dir/out.fq"}},
      {{"-1", "r.fq", "-2", "m.fq", "-y", "no/such/dir/out"},
       3,
       {"[-y] Could not write hybrid file: no/such/dir/out_1.fq"}},
  };
  for (const auto& c : cases) {
    // Joins the options into a text that identifies the failing row. The checks below are EXPECTs,
    // so one bad row doesn't hide the rows after it.
    std::string label;
    for (const auto& a : c.options) label += a + " ";
    const auto r = run_align(dir, c.options);
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(err_after_banner(r.err), c.err) << label;
    // Alignments go to standard output, so it has to stay empty when a run stops before aligning,
    // in accepted rows as well.
    EXPECT_EQ(r.out, "") << label;
  }
}

// The two first runs both stop at the missing index, and still their side files must exist: -y
// creates them while the options are handled, before the index is opened. That is why the results
// of run_align are not looked at. One read file gives prefix.fq, two give prefix_1.fq and
// prefix_2.fq.
TEST(AlignOptions, HybridSideFilesAreNamedByTheRunKind) {
  scratch_dir dir;
  write_file(dir.file("r.fq"), READS);
  write_file(dir.file("m.fq"), READS);
  run_align(dir, {"-1", "r.fq", "-y", "single"});
  run_align(dir, {"-1", "r.fq", "-2", "m.fq", "-y", "pair"});
  namespace fs = std::filesystem;
  EXPECT_TRUE(fs::exists(dir.file("single.fq")));
  EXPECT_FALSE(fs::exists(dir.file("single_1.fq")));
  EXPECT_TRUE(fs::exists(dir.file("pair_1.fq")));
  EXPECT_TRUE(fs::exists(dir.file("pair_2.fq")));
  EXPECT_FALSE(fs::exists(dir.file("pair.fq")));
  // A failure checked before -y leaves no side file behind.
  run_align(dir, {"-1", "r.fq", "-y", "early", "-c", "101"});
  EXPECT_FALSE(fs::exists(dir.file("early.fq")));
}

// A bare "align" prints the usage to standard error and ends with status 3, the same status as a
// rejected option, leaving standard output empty.
TEST(AlignOptions, NoArgumentsPrintsUsageAndStatus3) {
  const auto r = run_cli({"align"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  const auto lines = err_after_banner(r.err);
  // Has to be an ASSERT: the checks below index up to lines[70], and with fewer lines they would
  // read past the end of the vector.
  ASSERT_EQ(lines.size(), 71u);  // 70 usage lines and the empty line after them
  // The lines are compared by position and with their trailing spaces. Adding a usage line shifts
  // the index of each line after it, and the count above.
  EXPECT_EQ(lines[0], "Usage: dunmere-basic align <index_file> [options] ");
  // The defaults printed in the usage are plain text here, while the real values are checked by
  // the fixture tests below: 1 thread, 0.05, 0.005, minimum length 50, NW extension 2, NW
  // occurrence limit 1000, batch size 256. A changed default needs both places changed.
  EXPECT_EQ(lines[9], "    -p <int>      -- Number of threads, Default:[1]");
  EXPECT_EQ(lines[13],
            "    -r <int>      -- Max #diff (integer) or missing prob under 0.04 err rate (float), Default:[0.05]");
  EXPECT_EQ(lines[14], "    -o <int>      -- Max number gap open (int) or gap open rate (float), Default:[0.005]");
  EXPECT_EQ(lines[27], "    --pg          -- Add PG tag to reads ie. PG:Z:dunmere-basic");
  EXPECT_EQ(lines[28], "    -l <length>   -- Reject reads shorter than this, Default:[50] ");
  EXPECT_EQ(lines[29], "    --clip_ends   -- Soft-clip reads over contig ends and loose read ends (local placement)");
  EXPECT_EQ(lines[37],
            "    --sec_num <score> -- Max number of secondary reads to consider when pairing, Default:[50] ");
  EXPECT_EQ(lines[38], "    --interleaved     -- Mate 1 and mate 2 alternate in the -1 file (no -2)");
  EXPECT_EQ(lines[39], "    --infer_tlen      -- Set -m and -i (unless given) from the first 10000 pairs");
  EXPECT_EQ(lines[42], "    -y <out_prefix> -- Hybrid mode, output (out_prefix.fq) FASTQ of unreliable reads  ");
  EXPECT_EQ(lines[50], "    --nw_ext <int>        -- Needleman-Wunsch gap extention penalty, Default:[2]");
  EXPECT_EQ(lines[58],
            "    --max_occ_nw <int>    -- Ignore k-mer if it occurs more than this many times for the NW stage, "
            "Default:[1000]");
  EXPECT_EQ(lines[64], "    --batch_size <int>    -- Reads (pairs) a thread takes at a time, Default:[256]");
  EXPECT_EQ(lines[65],
            "    --reproducible        -- Random choices seeded by each read: the same output at any -p, batch size "
            "or split of the input");
  EXPECT_EQ(lines[68],
            "dunmere-basic align ~/genome/hg19/genome_25.pidx -p 2 -1 reads_1.fq -2 reads_2.fq > results.sam ");
  // The usage itself ends with a blank line, the 70th, and one more empty line follows it, so both
  // indexes are expected to be empty.
  EXPECT_EQ(lines[69], "");
  EXPECT_EQ(lines[70], "");
}

// In-process: the values the options leave in the record.
class AlignOptionValues : public ::testing::Test {
 protected:
  // The reads file must exist before read() is called, since a -1 file that can't be opened is
  // rejected with status 3.
  void SetUp() override { write_file(dir.file("r.fq"), READS); }

  // Puts the index name and the reads file in front of the given options, without the word "align"
  // that the command line has. The index is never created, and still the tests expect status 0, so
  // reading options doesn't depend on it. Each call replaces err, which therefore holds only the
  // messages of the latest call.
  int read(align_run_t& run, std::vector<std::string> options) {
    std::vector<std::string> args = {"idx.pidx", "-1", dir.file("r.fq")};
    args.insert(args.end(), options.begin(), options.end());
    ::testing::internal::CaptureStderr();
    // Runs between the start and the end of the capture. GoogleTest allows one standard error
    // capture at a time, so it has to be ended here before the next read() can start another.
    const int status = read_align_options(args, run);
    err = ::testing::internal::GetCapturedStderr();
    return status;
  }

  // Compares field by field instead of as a whole, so that a failure names the search limit that
  // differs. The checks don't stop the caller.
  static void expect_preset(const pike_params_t& p, const search_preset& s) {
    EXPECT_EQ(p.max_occ, s.max_occ);
    EXPECT_EQ(p.sample_occ, s.sample_occ);
    EXPECT_EQ(p.sample_occ_nw, s.sample_occ_nw);
    EXPECT_EQ(p.max_occ_nw, s.max_occ_nw);
    EXPECT_EQ(p.look_ahead, s.look_ahead);
    EXPECT_EQ(p.kmer_pen, s.kmer_pen);
    EXPECT_EQ(p.kmer_pen_div, s.kmer_pen_div);
    EXPECT_EQ(p.look_ahead_nw, s.look_ahead_nw);
    EXPECT_EQ(p.kmer_pen_nw, s.kmer_pen_nw);
    EXPECT_EQ(p.kmer_pen_div_nw, s.kmer_pen_div_nw);
  }

  // GoogleTest builds a new fixture object for each test, so the directory isn't shared between
  // tests.
  scratch_dir dir;
  std::string err;
};

// Fixes the values that hold when only the reads file is given. It also shows that option reading
// creates the penalty record, the table and the first reader, while the second reader stays null
// without a second file.
TEST_F(AlignOptionValues, NoOptionsGiveTheInitialValues) {
  align_run_t run;
  ASSERT_EQ(read(run, {}), 0);
  const pike_params_t& p = run.params;
  // The braces fill a search_preset by position, so reordering its members would silently change
  // what this line expects.
  expect_preset(p, {10000, 250, 250, 1000, 2, 1, 1, 2, 1, 1});
  EXPECT_EQ(p.num_threads, 1);
  EXPECT_EQ(p.max_hits, 10);
  EXPECT_EQ(p.min_len, 50);
  EXPECT_EQ(p.num_read_files, 1);
  EXPECT_FALSE(p.paired || p.hybrid || p.assemble || p.novo || p.all_hits || p.trim || p.ungapped);
  // An ASSERT, because the lines below go through this pointer.
  ASSERT_NE(p.pen, nullptr);
  // The f suffix matters: 0.05 as a double is not equal to 0.05f, so an exact comparison of a
  // float with the unsuffixed number would fail.
  EXPECT_EQ(p.pen->err_prob, 0.05f);
  // -1 stands for "no fixed count", in which case the rate beside it is the one that was set.
  // fixed_gaps works the same way with gap_rate.
  EXPECT_EQ(p.pen->fixed_mm, -1);
  EXPECT_EQ(p.pen->gap_rate, 0.005f);
  EXPECT_EQ(p.pen->fixed_gaps, -1);
  EXPECT_EQ(p.pen->ext_len, 50);
  EXPECT_EQ(p.pen->nw_mat, 5);
  EXPECT_EQ(p.pen->nw_sub, 15);
  EXPECT_EQ(p.pen->nw_gap, 40);
  EXPECT_EQ(p.pen->nw_ext, 2);
  ASSERT_NE(p.mm_table, nullptr);
  EXPECT_EQ(p.mm_table[0xFF], 4);
  ASSERT_NE(p.reader1, nullptr);
  EXPECT_FALSE(p.reader1->open);  // opened by the driver
  EXPECT_EQ(p.reader2, nullptr);
  // option_args holds what follows the index name: the leading "idx.pidx" is not part of it.
  EXPECT_EQ(run.option_args, (std::vector<std::string>{"-1", dir.file("r.fq")}));
  EXPECT_EQ(err, "");
}

// Each block has its own align_run_t, so no value of one case can carry over into the next.
TEST_F(AlignOptionValues, PresetsAndExplicitValues) {
  {
    align_run_t run;
    ASSERT_EQ(read(run, {"-f"}), 0);
    expect_preset(run.params, FAST_PRESET);
  }
  {
    align_run_t run;
    ASSERT_EQ(read(run, {"-a", "-f"}), 0);  // -a wins whatever the order given
    expect_preset(run.params, ACCURATE_PRESET);
  }
  {
    align_run_t run;
    ASSERT_EQ(read(run, {"-a", "--max_occ", "50"}), 0);
    // An explicit option changes its own field only: the expected set is the accurate preset with
    // max_occ replaced by 50 and the other nine limits untouched.
    search_preset expected = ACCURATE_PRESET;
    expected.max_occ = 50;
    expect_preset(run.params, expected);
  }
  {
    align_run_t run;
    ASSERT_EQ(read(run, {"--max_occ", "100", "--max_occ_nw", "200"}), 0);
    // The NW limit may not exceed the general one. With 100 and 200 given, the general limit is
    // raised to 200 instead of the NW limit being lowered, and the call still returns 0 with a
    // warning.
    EXPECT_EQ(run.params.max_occ, 200);
    EXPECT_EQ(run.params.max_occ_nw, 200);
    EXPECT_EQ(err, "Warning: NW occ larger than occ\n");
  }
  {
    align_run_t run;
    // "-us" is two one-letter flags in one argument and sets both ungapped and no_sw_pair. "--trim
    // 0" turns trimming on with limit 0, so zero is a real limit and not a way to switch it off.
    ASSERT_EQ(read(run, {"--kmer_pen", "3", "--kmer_pen_nw", "4", "-us", "--trim", "0"}), 0);
    EXPECT_EQ(run.params.kmer_pen, 3);
    EXPECT_EQ(run.params.kmer_pen_nw, 4);
    EXPECT_TRUE(run.params.ungapped);
    EXPECT_TRUE(run.params.no_sw_pair);
    EXPECT_TRUE(run.params.trim);
    EXPECT_EQ(run.params.trim_qual, 0);
  }
}

// -r and -o each take either a count or a rate in the same argument. A whole value sets the fixed
// count and leaves the rate at its default; a value with a fraction sets the rate and leaves the
// count at -1.
TEST_F(AlignOptionValues, MismatchAndGapAllowanceIntegerOrFraction) {
  struct allowance_case {
    std::vector<std::string> options;
    float err_prob;
    int fixed_mm;
    float gap_rate;
    int fixed_gaps;
  };
  // The value decides, not how it is written: "2.0" becomes the count 2, with err_prob still 0.05.
  // "0" is a count of zero, not a rate of zero, so fixed_mm is 0 and not -1. "0.02" becomes the
  // rate, with fixed_mm at -1.
  const allowance_case cases[] = {
      {{"-r", "3"}, 0.05f, 3, 0.005f, -1},    {{"-r", "0"}, 0.05f, 0, 0.005f, -1},
      {{"-r", "0.02"}, 0.02f, -1, 0.005f, -1}, {{"-r", "2.0"}, 0.05f, 2, 0.005f, -1},
      {{"-o", "2"}, 0.05f, -1, 0.005f, 2},    {{"-o", "0.01"}, 0.05f, -1, 0.01f, -1},
      {{"-o", "0"}, 0.05f, -1, 0.005f, 0},
  };
  for (const auto& c : cases) {
    align_run_t run;
    // The option value, c.options[1], labels the failure, since the rows differ mainly in it.
    ASSERT_EQ(read(run, c.options), 0) << c.options[1];
    const pen_tester& pen = *run.params.pen;
    EXPECT_EQ(pen.err_prob, c.err_prob) << c.options[1];
    EXPECT_EQ(pen.fixed_mm, c.fixed_mm) << c.options[1];
    EXPECT_EQ(pen.gap_rate, c.gap_rate) << c.options[1];
    EXPECT_EQ(pen.fixed_gaps, c.fixed_gaps) << c.options[1];
  }
}

TEST_F(AlignOptionValues, ModesAndTexts) {
  const std::pair<const char*, int> formats[] = {{"sanger", 0}, {"ill_13", 1}, {"ill_15", 2}, {"solexa", 3}};
  for (const auto& [name, code] : formats) {
    align_run_t run;
    ASSERT_EQ(read(run, {"--qual", name}), 0);
    EXPECT_EQ(run.params.qual_format, code) << name;
  }
  align_run_t run;
  // "-g 0" is the smallest gap length accepted, as -1 is rejected in the message test above.
  ASSERT_EQ(read(run, {"--assemble", "--rg", "grp", "--pg", "-p", "8", "-g", "0"}), 0);
  EXPECT_FALSE(run.params.assemble);  // without -y it means nothing
  EXPECT_TRUE(run.params.has_rg);
  EXPECT_EQ(run.params.rg_id, "grp");
  // The has_ flags tell a text that was given from one that wasn't: --rg alone sets has_rg and
  // leaves has_pu false.
  EXPECT_FALSE(run.params.has_pu);
  EXPECT_TRUE(run.params.add_pg);
  EXPECT_EQ(run.params.num_threads, 8);
  EXPECT_EQ(run.params.hybrid_gap, 0);
  EXPECT_FALSE(run.params.reproducible);
  EXPECT_EQ(run.params.batch_size, 256);
  // A second record, because the first one has just been used to check that reproducible is off
  // and the batch size 256 when neither option is given.
  align_run_t seeded;
  ASSERT_EQ(read(seeded, {"--reproducible", "--batch_size", "3"}), 0);
  EXPECT_TRUE(seeded.params.reproducible);
  EXPECT_EQ(seeded.params.batch_size, 3);
}

}  // namespace
