// The index, check_idx and index_depth commands: messages, statuses, and what
// a failed build leaves on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "index/index_test_support.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::lines_of;
using testing_support::read_file;
using testing_support::read_gzip_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;

// Exact comparisons of standard error rest on this count: a banner of another length shifts what
// message_of returns.
constexpr size_t BANNER_LINES = 5;

// Standard error after the banner.
std::string message_of(const std::string& err) {
  // After each pass this is the start of the next line. If there are fewer than five line ends it
  // becomes npos, and the result is an empty string.
  size_t at = 0;
  for (size_t i = 0; i < BANNER_LINES && at != std::string::npos; ++i) {
    at = err.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "" : err.substr(at);
}

// Names of the direct entries, folders included. They are sorted because directory_iterator
// promises no order, and the tests compare whole lists.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Compared byte for byte. Adjacent literals join, so a line of the message ends only at a \n and
// not where a literal ends.
const std::string INDEX_USAGE =
    "Usage: dunmere-basic index [options] <genome_file> <k-mer_size> <output_file>\n"
    "    genome_file    -- Genome in FASTA format\n"
    "    k-mer_size     -- k-mer size for the index, usually around 22\n"
    "    output_file    -- Output filename of the index, usually genome_name.pidx\n"
    "Options:\n"
    "    -I <num>       -- Type of index [Default: 1]\n"
    "                         0 = Index all k-mers (about 23G needed for alignment to human genome)\n"
    "                         1 = Default mode (about 7G needed for alignment to human genome)\n"
    "                         2 = Spaced-seed mode (about 7G needed for alignment to human genome)\n"
    "                         3 = Spaced-seed and continuous seed mode (about 7G needed for alignment to "
    "human "
    "genome)\n"
    "                         4 = all k-mers Spaced-seed mode (about 23G needed for alignment to human "
    "genome)\n"
    "Index the genome with a fixed k-mer size. You need to re-index the genome to change k-mer size.\n"
    "Memory required is approximately size_of_genome*4 bytes (default mode),\n"
    "size_of_genome*12 bytes (all k-mers mode)\n";

const std::string CHECK_IDX_USAGE =
    "Usage: dunmere-basic check_idx <seq> <kmer_size>\n"
    "    seq       -- Read sequence\n"
    "    kmer_size -- k-mer size to analyze\n"
    "Output the k-mers within a read that will be used for index mode 1\n";

// One chromosome name over what an index may hold.
const std::string LONG_NAME(size_t{1} << 20 | 1, 'x');

const std::string INDEX_DEPTH_USAGE =
    "Usage: dunmere-basic index_depth <FASTQ file> <kmer_size>\n"
    "Get depth for a FASTQ file\n";

struct error_case {
  // File names are relative: the command runs inside the scratch folder of its case.
  std::vector<std::string> args;
  std::string message;  // whole standard error after the banner
  int status;
};

// Each row runs in its own folder holding the same set of inputs, and must give its exact message
// and status, an empty standard output and an unchanged list of files.
TEST(IndexCommand, EveryErrorRowGivesItsMessageAndStatusAndLeavesNoFile) {
  const std::string genome = ">chr1\nACGTACGTACGTACGTACGTACGTACGT\n";
  const std::string found = "Reading genome...\nFound chr1\n";
  // A row without "Reading genome..." must fail before the genome is read, as with a missing
  // output folder or an output that is also the input. Sizes 9 and 29 lie just outside the
  // accepted range of 10 to 28, and modes 2, 3 and 4 also refuse an odd size. The mode "-1" must
  // be taken as the value of -I and not as another option.
  const std::vector<error_case> cases = {
      {{"index"}, INDEX_USAGE, 3},
      {{"index", "g.fa", "22"}, INDEX_USAGE, 3},
      {{"index", "-I", "g.fa", "22", "out.pidx"}, INDEX_USAGE, 3},
      {{"index", "-I", "1", "g.fa", "22", "out.pidx", "x"}, INDEX_USAGE, 3},
      {{"index", "-X", "1", "g.fa", "22", "out.pidx"}, "Invalid argument: -X\n", 3},
      {{"index", "-II", "1", "g.fa", "22", "out.pidx"}, "Invalid argument: -II\n", 3},
      {{"index", "-I", "5", "g.fa", "22", "out.pidx"}, "Invalid index mode: 5\n", 4},
      {{"index", "-I", "-1", "g.fa", "22", "out.pidx"}, "Invalid index mode: -1\n", 4},
      {{"index", "-I", "one", "g.fa", "22", "out.pidx"}, "Invalid index mode: one\n", 4},
      {{"index", "g.fa", "9", "out.pidx"}, "k-mer size toooo big... or small! -- 9\n", 16},
      {{"index", "g.fa", "29", "out.pidx"}, "k-mer size toooo big... or small! -- 29\n", 16},
      {{"index", "g.fa", "22x", "out.pidx"}, "k-mer size toooo big... or small! -- 22x\n", 16},
      {{"index", "-I", "2", "g.fa", "21", "out.pidx"},
       "ERROR: spaced seed much have a k-mer that is even number\n",
       2},
      {{"index", "-I", "3", "g.fa", "11", "out.pidx"},
       "ERROR: spaced seed much have a k-mer that is even number\n",
       2},
      {{"index", "-I", "4", "g.fa", "27", "out.pidx"},
       "ERROR: spaced seed much have a k-mer that is even number\n",
       2},
      {{"index", "missing.fa", "22", "out.pidx"}, "Could not open genome file: missing.fa\n", 1},
      {{"index", ".", "22", "out.pidx"}, "Could not open genome file: .\n", 1},
      {{"index", "g.fa", "22", "no/such/dir/out.pidx"},
       "Could not write hash file: no/such/dir/out.pidx\n",
       1},
      {{"index", "dup.fa", "22", "out.pidx"},
       "Reading genome...\nFound chr1\nFound chr1\nERROR: duplicate chromosome (chr1) in file \n"
       "Please ensure that all genome files are unique.\n",
       2},
      {{"index", "none.fa", "22", "out.pidx"}, "Reading genome...\nDid not read any chromosomes! :(\n", 3},
      // What the loader would refuse is refused before anything is written.
      {{"index", "heads.fa", "22", "out.pidx"},
       "Reading genome...\nFound a\nWarning: Zero length chromosome: a\nFound b\nWarning: Zero length chromosome: b\n"
       "Did not read any chromosomes! :(\n",
       3},
      {{"index", "long.fa", "10", "out.pidx"},
       "Reading genome...\nFound " + LONG_NAME + "\nERROR: Chromosome name of 1048577 characters, more than an index holds (1048576): " +
           LONG_NAME.substr(0, 40) + "...\n",
       2},
      {{"index", "g.fa", "22", "g.fa"}, "Could not write hash file: g.fa (it is also an input of this run)\n", 1},
      {{"index", "g.fa", "22", "sub"}, found + "", 1},  // message checked below: the output is a folder
      {{"check_idx"}, CHECK_IDX_USAGE, 3},
      {{"check_idx", "ACGT"}, CHECK_IDX_USAGE, 3},
      {{"check_idx", "ACGT", "10", "x"}, CHECK_IDX_USAGE, 3},
      {{"check_idx", "ACGT", "0"}, "ERROR: k-mer size must be a whole number from 1 to 32: 0\n", 3},
      {{"check_idx", "ACGT", "33"}, "ERROR: k-mer size must be a whole number from 1 to 32: 33\n", 3},
      {{"index_depth"}, INDEX_DEPTH_USAGE, 3},
      {{"index_depth", "g.fa"}, INDEX_DEPTH_USAGE, 3},
      {{"index_depth", "missing.fa", "10"}, "Error: cannot open input file: missing.fa\n", 3},
      {{"index_depth", "g.fa", "abc"}, "ERROR: k-mer size must be a whole number from 1 to 32: abc\n", 3},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir.file("g.fa"), genome);
    write_file(dir.file("dup.fa"), ">chr1\nACGT\n>chr1\nACGT\n");
    // Bases with no header line before them belong to no chromosome, so the expected text has no
    // "Found" line.
    write_file(dir.file("none.fa"), "ACGTACGT\n\n");
    // Both headers lack bases. The second is reported as "b", since the name stops at the space.
    write_file(dir.file("heads.fa"), ">a\n>b x\n");
    // The shift binds tighter than the |, so the name has 1048576 + 1 = 1048577 characters, one
    // more than the limit in the message.
    write_file(dir.file("long.fa"), ">" + LONG_NAME + "\nACGTACGTACGTACGT\n");
    std::filesystem::create_directory(dir.file("sub"));
    // Taken after the inputs are written, so a difference later can only come from the command.
    const auto before = files_in(dir.path());
    const auto r = run_cli(c.args, "", dir.path());
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    EXPECT_EQ(r.status, c.status);
    // For a folder as output only the last line is compared, so the progress lines before it are
    // left open and the row's own message is not used.
    if (c.args.back() == "sub") {
      const auto lines = lines_of(message_of(r.err));
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "Could not write hash file: sub");
    } else {
      EXPECT_EQ(message_of(r.err), c.message);
    }
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(files_in(dir.path()), before);  // no output, no temporary file
  }
}

// The duplicate name makes the build fail after an output name was given. The file already under
// that name must keep its bytes, and no partial file may lie beside it.
TEST(IndexCommand, AFailedBuildKeepsAnOlderIndexUnderTheSameName) {
  scratch_dir dir;
  write_file(dir.file("dup.fa"), ">chr1\nACGT\n>chr1\nACGT\n");
  write_file(dir.file("out.pidx"), "older index");
  EXPECT_EQ(run_cli({"index", "dup.fa", "22", "out.pidx"}, "", dir.path()).status, 2);
  EXPECT_EQ(read_file(dir.file("out.pidx")), "older index");
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"dup.fa", "out.pidx"}));
}

TEST(IndexCommand, PrintsItsProgressAndHistogram) {
  scratch_dir dir;
  // In name order a comes before b; "ACGTACGTAC" occurs in both.
  write_file(dir.file("g.fa"), ">b\nACGTACGTACG\n>a\nACGTACGTAC\n");
  // With k 10, chromosome a has one window, ACGTACGTAC, and b has that one and CGTACGTACG. That
  // makes 3 entries under 2 keys, one key with one position and one with two, hence the rows
  // "0:1,1" and "1:2,1" and 2 records.
  const auto r = run_cli({"index", "-I", "0", "g.fa", "10", "out.pidx"}, "", dir.path());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(message_of(r.err),
            "Reading genome...\nFound b\nFound a\n"
            "Processing ... a -- 11\nProcessing ... b -- 0\n"
            "Allocating 48 Bytes\nRecord size: 12 bytes\nScanning genome for 10-mers...\n"
            "Processing ... a -- 11\nProcessing ... b -- 0\n"
            "Sorting list... 3 entries\nAnalysing hash...\nLength: 2\n0:1,1\n1:2,1\n"
            "Number of records: 2\nWriting hash to disk... out.pidx\n");
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"g.fa", "out.pidx"}));
}

TEST(IndexCommand, ZeroLengthChromosomeWarnsOnBothReadings) {
  scratch_dir dir;
  // Header a is followed at once by header b, so a has no bases, while b's 14 bases are enough for
  // the build to succeed.
  write_file(dir.file("g.fa"), ">a\n>b\nACGTACGTACGTAC\n");
  const auto r = run_cli({"index", "g.fa", "10", "out.pidx"}, "", dir.path());
  ASSERT_EQ(r.status, 0);
  size_t warnings = 0;
  // The comparison adds 1 for each line that is exactly the warning, so the banner and the
  // progress lines add nothing.
  for (const auto& line : lines_of(r.err)) warnings += line == "Warning: Zero length chromosome: a";
  // A build that succeeds reads the genome twice and warns each time. The "heads.fa" error row
  // shows one warning per name, because that run stops after the first reading.
  EXPECT_EQ(warnings, 2u);
}

// The histogram rows of an index command's standard error.
std::vector<std::string> histogram_rows(const std::string& err) {
  // "Length: n" announces n rows, so the next n lines are taken, or fewer if the text ends early.
  // "Length: 0" gives no rows.
  const auto lines = lines_of(err);
  std::vector<std::string> rows;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Length: ", 0) != 0) continue;
    // Eight characters are skipped, the length of "Length: ". What follows must start with a
    // number, or stoul throws.
    const size_t n = std::stoul(lines[i].substr(8));
    for (size_t j = 1; j <= n && i + j < lines.size(); ++j) rows.push_back(lines[i + j]);
  }
  return rows;
}

TEST(IndexCommand, EdgeCasesOfTheBuild) {
  scratch_dir dir;
  MT_random rng(3);
  std::string chromosome;
  // The shift keeps the top two of 64 bits, a value from 0 to 3, which picks one of the four
  // letters.
  for (int i = 0; i < 3000; ++i) chromosome += "ACGT"[rng.genrand64_int64() >> 62];
  write_file(dir.file("twins.fa"), ">one\n" + chromosome + "\n>two\n" + chromosome + "\n");
  write_file(dir.file("g.fa"), ">c\n" + chromosome + "\n");
  // Nine bases, one fewer than the smallest k accepted, so no window fits.
  write_file(dir.file("tiny.fa"), ">c\nACGTACGTA\n");

  // k at both ends of its range, and an odd k outside the spaced modes.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"index", "g.fa", "10", "a.pidx"},
                                             {"index", "g.fa", "28", "a.pidx"},
                                             {"index", "-I", "1", "g.fa", "21", "a.pidx"},
                                             {"index", "-I", "2", "g.fa", "28", "a.pidx"},
                                             {"index", "-I", "3", "g.fa", "10", "a.pidx"}}) {
    // The last argument but one is k, which names the failing run.
    EXPECT_EQ(run_cli(args, "", dir.path()).status, 0) << args[args.size() - 2];
  }

  // Two identical chromosomes: every key has at least two positions.
  for (int mode : {0, 1, 4}) {
    const auto r = run_cli({"index", "-I", std::to_string(mode), "twins.fa", "12", "t.pidx"}, "", dir.path());
    ASSERT_EQ(r.status, 0);
    const auto rows = histogram_rows(r.err);
    ASSERT_FALSE(rows.empty());
    // A row starting with "0:" counts keys with a single position, as in "0:1,1". Each window of
    // one twin is also in the other, so no such key may exist.
    for (const auto& row : rows) EXPECT_NE(row.substr(0, 2), "0:") << row;
    // The first row must then be the one for exactly two positions, which also shows that the
    // sizes without keys are left out.
    EXPECT_EQ(rows.front().substr(0, 4), "1:2,");
  }

  // A reference without any window of k bases gives an index with no entries,
  // which loads with every bucket empty.
  const auto r = run_cli({"index", "tiny.fa", "10", "empty.pidx"}, "", dir.path());
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Sorting list... 0 entries\n"), std::string::npos);
  EXPECT_NE(r.err.find("Length: 0\nNumber of records: 0\n"), std::string::npos);
  index_testing::loaded_index index;
  // The loader reports through index.status and index.err, so the status is asserted before the
  // header and entries are looked at.
  index_testing::load_index_file(dir.file("empty.pidx"), index);
  ASSERT_EQ(index.status, 0) << index.err;
  EXPECT_EQ(index.header.entry_count, 0u);
  EXPECT_EQ(index.header.group_count, 0);
  EXPECT_TRUE(index.entries.empty());
  // At two bits a base, 10 bases give keys from 0 to 2^20 - 1 = 1048575. The lookups try both ends
  // and one key between them.
  for (uint64_t key : {uint64_t{0}, uint64_t{12345}, (uint64_t{1} << 20) - 1})
    EXPECT_TRUE(index.lookup(key).empty());
}

}  // namespace
