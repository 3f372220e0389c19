/*
 * Tests how the align command writes its SAM header, its messages and its exit status. The first
 * group calls the header builders in process on small hand-made maps. The rest run the built
 * program through a fixture that makes random chromosomes and one matching read, has the index
 * command build an index file from them, then aligns and splits standard output into header lines
 * and records. An index has to be built before the align call that names it, and the runs share
 * one scratch directory per test, so a later write to the same file name replaces what the earlier
 * run read.
 */
#include "align/run_driver.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "seq/mt_random.hpp"
#include "support/cli.hpp"

using testing_support::lines_of;
using testing_support::read_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;

namespace {

// Expected @PG line, cut where the arguments go. The prefix ends in a space and the suffix in a
// newline, so a test puts just the space-joined arguments between them.
const std::string PG_PREFIX = "@PG\tID:dunmere-basic\tPN:dunmere-basic\tCL:dunmere-basic align ";
const std::string PG_SUFFIX = "\tVN:0.5-r123\n";

// ---- In-process: the chromosome table and the header text ---------------------------

TEST(SamHeader, ChromosomesInStartOrderWithLengthsFromTheNextStart) {
  // Name order and start order differ on purpose, so a table sorted by name would fail. A length
  // is the next start minus this one: chrB 101 - 1 = 100, chrC 151 - 101 = 50. The last chromosome
  // runs to the end of the genome, inclusive and counted from 1: chrA 160 - 151 + 1 = 10.
  const std::map<std::string, long long> chr_starts = {{"chrA", 151}, {"chrB", 1}, {"chrC", 101}};
  auto by_start = build_chr_by_start(chr_starts);
  pike_params_t p;
  // The parameters hold a pointer to the table, so by_start has to outlive the sam_header call.
  p.chr_by_start = &by_start;
  p.genome_len = 160;
  EXPECT_EQ(sam_header(p, {"g.pidx", "-1", "r.fq"}),
            "@HD\tVN:1.4\n"
            "@SQ\tSN:chrB\tLN:100\n"
            "@SQ\tSN:chrC\tLN:50\n"
            "@SQ\tSN:chrA\tLN:10\n" +
                PG_PREFIX + "g.pidx -1 r.fq" + PG_SUFFIX);
}

// Arguments are joined by single spaces without quoting, so a space inside a file name looks the
// same as a separator. Control characters become visible escapes, because a raw tab would start a
// new SAM field and a raw newline a new line.
TEST(SamHeader, CommandLineNamesTheProgramTheIndexAndEveryArgument) {
  struct line_case {
    std::vector<std::string> args;  // after "align"
    std::string cl;                 // the CL field
  };
  const std::vector<line_case> cases = {
      {{"g.pidx", "-1", "r.fq", "-p", "4"}, "dunmere-basic align g.pidx -1 r.fq -p 4"},
      {{"/data/hg 19.pidx", "-1", "a b.fq"}, "dunmere-basic align /data/hg 19.pidx -1 a b.fq"},
      {{"g.pidx", "--rg", ""}, "dunmere-basic align g.pidx --rg "},  // an empty argument keeps its place
      // Nothing in an argument may end the field or the line.
      {{"g.pidx", "-1", "r\tx.fq"}, "dunmere-basic align g.pidx -1 r\\tx.fq"},
      {{"g.pidx", "-1", "r\nx\r.fq"}, "dunmere-basic align g.pidx -1 r\\nx\\r.fq"},
      {{"g.pidx", "-1", std::string("a\x01\x1f\x7f", 4)}, "dunmere-basic align g.pidx -1 a\\x01\\x1f\\x7f"},
      {{"g.pidx", "-1", "\xc3\xa9.fq"}, "dunmere-basic align g.pidx -1 \xc3\xa9.fq"},  // UTF-8 stays as it is
  };
  // The expected text is also the failure message, which tells the cases of this loop apart.
  for (const auto& c : cases) EXPECT_EQ(sam_command_line(c.args), c.cl) << c.cl;
}

// The input map iterates by name, so b_empty reaches start 11 before c, and the later name must
// not replace it. Three names therefore give two entries.
TEST(SamHeader, SharedStartKeepsTheFirstNameInNameOrder) {
  const std::map<std::string, long long> chr_starts = {{"b_empty", 11}, {"c", 11}, {"a", 1}};
  const auto by_start = build_chr_by_start(chr_starts);
  ASSERT_EQ(by_start.size(), 2u);
  EXPECT_EQ(by_start.at(1), "a");
  EXPECT_EQ(by_start.at(11), "b_empty");
}

// The order in which the fields are set here differs from the order expected in the output. Fields
// whose has_ flag is unset must leave no trace, not even an empty tag.
TEST(SamHeader, ReadGroupFieldsInTheirFixedOrder) {
  const std::map<std::string, long long> chr_starts = {{"c", 1}};
  auto by_start = build_chr_by_start(chr_starts);
  pike_params_t p;
  p.chr_by_start = &by_start;
  p.genome_len = 5;
  p.has_rg = true;
  p.rg_id = "x";
  p.has_lb = true;
  p.lb = "y";
  p.has_pu = true;
  p.pu = "z";
  const auto only_lb_pu = lines_of(sam_header(p, {"g.pidx"}));
  // Four lines are @HD, one @SQ, @RG and @PG, which puts the read group at index 2 and the program
  // line at index 3.
  ASSERT_EQ(only_lb_pu.size(), 4u);
  EXPECT_EQ(only_lb_pu[2], "@RG\tID:x\tPU:z\tLB:y");
  EXPECT_EQ(only_lb_pu[3] + "\n", PG_PREFIX + "g.pidx" + PG_SUFFIX);

  p.has_ds = p.has_cn = p.has_sm = p.has_pl = true;
  p.ds = "d";
  p.cn = "c";
  p.sm = "s";
  p.pl = "p";
  // With no arguments at all the @RG line still sits at index 2, since the program line comes
  // after it.
  EXPECT_EQ(lines_of(sam_header(p, {}))[2], "@RG\tID:x\tPU:z\tPL:p\tSM:s\tCN:c\tLB:y\tDS:d");
}

// ---- End to end, on index files built by the index command ------------------------------

std::string random_bases(size_t n, MT_random& rng) {
  // The generator is taken by reference, so successive calls go on along one sequence and give
  // different bases, while a fixed seed keeps the data the same from run to run.
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "ACGT"[rng.genrand64_int64() % 4];
  return s;
}

std::string header_of(const std::string& sam) {
  std::string header;
  for (const auto& line : lines_of(sam)) {
    if (!line.empty() && line[0] == '@') header += line + "\n";
  }
  return header;
}

// The counterpart of header_of: non-empty lines that don't start with '@'. A header line broken in
// two would leave its second half here and raise the record count.
std::vector<std::string> record_lines(const std::string& sam) {
  std::vector<std::string> records;
  for (const auto& line : lines_of(sam)) {
    if (!line.empty() && line[0] != '@') records.push_back(line);
  }
  return records;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// GoogleTest makes a new fixture object for each test, so files and indexes from one test are not
// seen through another's dir.
class AlignRun : public ::testing::Test {
 protected:
  void SetUp() override {
    MT_random rng(0);
    chr1 = random_bases(100, rng);
    chr2 = random_bases(50, rng);
    // The read is an exact 60-base copy of chr1 from offset 10, which is position 11 counted from
    // 1. It is long enough for the default shortest length of 50 and for the default k of 20.
    write_file(dir.file("r.fq"), "@read1\n" + chr1.substr(10, 60) + "\n+\n" + std::string(60, 'I') + "\n");
  }

  // Builds dir/name.pidx from the FASTA text; fails the test when index fails.
  void build_index(const std::string& name, const std::string& fasta, const std::string& k = "20",
                   const std::string& mode = "1") {
    write_file(dir.file(name + ".fa"), fasta);
    // The command runs inside the scratch directory and gets bare file names. The same holds for
    // align, which keeps the scratch path out of the CL field that the tests compare.
    const auto r = run_cli({"index", "-I", mode, name + ".fa", k, name + ".pidx"}, "", dir.path());
    // A fatal assertion returns from this helper but not from its caller, so after a failed build
    // the test goes on and its later checks fail too.
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Puts "align" in front, so callers pass the arguments exactly as they should appear after it in
  // the CL field.
  testing_support::cli_result align(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"align"};
    all.insert(all.end(), args.begin(), args.end());
    return run_cli(all, "", dir.path());
  }

  scratch_dir dir;
  std::string chr1, chr2;
};

TEST_F(AlignRun, HeaderListsChromosomesInStartOrder) {
  build_index("ab", ">chr1\n" + chr1 + "\n>chr2\n" + chr2 + "\n");
  build_index("ba", ">chr2\n" + chr2 + "\n>chr1\n" + chr1 + "\n");
  // Here name order is the reverse of start order: chrB holds the 100 bases of chr1 and comes
  // first. Sorting by name would list chrA first.
  build_index("BA", ">chrB\n" + chr1 + "\n>chrA\n" + chr2 + "\n");
  auto r = align({"ab.pidx", "-1", "r.fq"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(header_of(r.out),
            "@HD\tVN:1.4\n@SQ\tSN:chr1\tLN:100\n@SQ\tSN:chr2\tLN:50\n" + PG_PREFIX + "ab.pidx -1 r.fq" + PG_SUFFIX);
  EXPECT_EQ(lines_of(r.out)[0], "@HD\tVN:1.4");  // the header comes before any record

  r = align({"ba.pidx", "-1", "r.fq"});
  EXPECT_EQ(header_of(r.out),
            "@HD\tVN:1.4\n@SQ\tSN:chr2\tLN:50\n@SQ\tSN:chr1\tLN:100\n" + PG_PREFIX + "ba.pidx -1 r.fq" + PG_SUFFIX);
  r = align({"BA.pidx", "-1", "r.fq"});
  EXPECT_EQ(header_of(r.out),
            "@HD\tVN:1.4\n@SQ\tSN:chrB\tLN:100\n@SQ\tSN:chrA\tLN:50\n" + PG_PREFIX + "BA.pidx -1 r.fq" + PG_SUFFIX);
}

// The options are given in an unusual order, with -p before -1, to show that the CL field repeats
// them as typed. With --novo there must be no header line at all, not even @HD.
TEST_F(AlignRun, ReadGroupProgramLineAndNovo) {
  build_index("g", ">chr1\n" + chr1 + "\n");
  auto r = align({"g.pidx", "-p", "2", "-1", "r.fq", "--rg", "x", "--lb", "y", "--pu", "z"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(header_of(r.out), "@HD\tVN:1.4\n@SQ\tSN:chr1\tLN:100\n@RG\tID:x\tPU:z\tLB:y\n" + PG_PREFIX +
                                  "g.pidx -p 2 -1 r.fq --rg x --lb y --pu z" + PG_SUFFIX);

  r = align({"g.pidx", "-p", "2", "-1", "r.fq"});
  EXPECT_TRUE(contains(r.out, "\tPN:dunmere-basic\tCL:dunmere-basic align g.pidx -p 2 -1 r.fq\tVN:0.5-r123\n"));

  r = align({"g.pidx", "-1", "r.fq", "--novo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(header_of(r.out), "");
}

TEST_F(AlignRun, ProgramLineHoldsAFileNameWithATabOrANewlineInItsField) {
  build_index("g", ">chr1\n" + chr1 + "\n");
  // A real tab and a real newline in the file name. Written raw, the newline would end the @PG
  // line early and its tail would count as a second record, so the record count of 1 below checks
  // the escaping too.
  const std::string odd = "r\tx\ny.fq";
  write_file(dir.file(odd), read_file(dir.file("r.fq")));
  const auto r = align({"g.pidx", "-1", odd, "--rg", "grp"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto header = lines_of(header_of(r.out));
  ASSERT_EQ(header.size(), 4u) << header_of(r.out);
  EXPECT_EQ(header[3] + "\n", PG_PREFIX + "g.pidx -1 r\\tx\\ny.fq --rg grp" + PG_SUFFIX);
  EXPECT_EQ(record_lines(r.out).size(), 1u);
}

TEST_F(AlignRun, ZeroLengthChromosomeSharingAStartIsListedOnce) {
  // The empty chromosome takes no bases, so zz_empty and chr1 both start at 1. chr1 is kept
  // because it sorts first by name, although zz_empty comes first in the FASTA text.
  build_index("z", ">zz_empty\n>chr1\n" + chr1 + "\n>chr2\n" + chr2 + "\n");
  const auto r = align({"z.pidx", "-1", "r.fq"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(header_of(r.out),
            "@HD\tVN:1.4\n@SQ\tSN:chr1\tLN:100\n@SQ\tSN:chr2\tLN:50\n" + PG_PREFIX + "z.pidx -1 r.fq" + PG_SUFFIX);
  EXPECT_NE(r.err.find("Warning: chromosomes chr1 and zz_empty start at the same position 1"), std::string::npos);
}

TEST_F(AlignRun, MessagesOfARunInOrder) {
  build_index("m", ">chr1\n" + chr1 + "\n");
  const auto r = align({"m.pidx", "-p", "3", "-1", "r.fq"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.err);
  // Gives the index of the first line that starts with the prefix, or -1 when there is none.
  auto at = [&](const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  };
  const std::vector<std::string> in_order = {"Loading genome...",
                                             "Record size: 8 bytes",
                                             "k-mer size: 20",
                                             "20bp - 21bp reads: max mismatch = 2",
                                             "480bp - 500bp reads: max mismatch = 27",
                                             "Loading index...",
                                             "Total index loading time: ",
                                             "Number of threads: 3",
                                             "Total alignment time: ",
                                             "Number of NW and SW   ",
                                             "Alignment complete! "};
  int previous = -1;
  for (const auto& prefix : in_order) {
    const int i = at(prefix);
    // Also catches a missing message: -1 is never greater than previous, whose lowest value is -1.
    // After a miss previous falls back to -1, so the remaining messages are still looked for.
    EXPECT_GT(i, previous) << prefix;
    previous = i;
  }
  EXPECT_EQ(lines.back(), "Alignment complete! ");
  const std::string loading = lines[static_cast<size_t>(at("Total index loading time: "))];
  // The time itself varies between runs, so just the text around it is compared.
  EXPECT_EQ(loading.substr(loading.size() - 2), "s.");
}

// Reads too short to align come out unmapped, and the end of the run says how
// many there were and what would align them.
TEST_F(AlignRun, ReadsTooShortToAlignAreCountedAtTheEnd) {
  build_index("s", ">chr1\n" + chr1 + "\n");
  // Writes one read per length. Read i is cut from chr1 at offset 5 + i, so reads in a file differ
  // in start and match the chromosome exactly.
  auto fq = [&](const std::string& name, const std::vector<size_t>& lengths) {
    std::string text;
    for (size_t i = 0; i < lengths.size(); ++i)
      text += "@r" + std::to_string(i) + "\n" + chr1.substr(5 + i, lengths[i]) + "\n+\n" +
              std::string(lengths[i], 'I') + "\n";
    write_file(dir.file(name), text);
  };
  fq("s36.fq", {36, 36, 36});
  fq("mixed.fq", {36, 60, 49, 50});
  fq("s15.fq", {15, 15});
  fq("m1.fq", {60, 60});
  fq("m2.fq", {36, 60});
  const std::string under_l = " were left unaligned: -l <length> sets the shortest read to align";
  const std::string under_k = ") were left unaligned: an index with a smaller k aligns them";
  struct short_case {
    std::vector<std::string> args;
    std::vector<std::string> warnings;  // in order, before the last line
    size_t unmapped;                    // records with FLAG 4
  };
  // The limit itself is long enough: of 36, 60, 49 and 50 bases two fall below 50, and 36 passes
  // with -l 36 but not with -l 37. A 15-base read passes -l 10 yet is shorter than k = 20, so the
  // warning names k instead. With -l 0 the 36-base read aligns, as it is above k. In the paired
  // case one mate of four is short, which also tests the singular wording.
  const std::vector<short_case> cases = {
      {{"-1", "s36.fq"}, {"Warning: 3 reads shorter than 50 bases" + under_l}, 3},
      {{"-1", "s36.fq", "-l", "36"}, {}, 0},
      {{"-1", "s36.fq", "-l", "37"}, {"Warning: 3 reads shorter than 37 bases" + under_l}, 3},
      {{"-1", "mixed.fq"}, {"Warning: 2 reads shorter than 50 bases" + under_l}, 2},
      {{"-1", "s15.fq", "-l", "10"}, {"Warning: 2 reads shorter than the index's k-mer size (20" + under_k}, 2},
      {{"-1", "mixed.fq", "-l", "0"}, {}, 0},
      {{"-1", "m1.fq", "-2", "m2.fq"}, {"Warning: 1 mate shorter than 50 bases" + under_l}, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"s.pidx"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = align(args);
    // Label for failures: the reads file, then the next option and its value if there are any.
    const std::string what = c.args[1] + (c.args.size() > 2 ? " " + c.args[2] + " " + c.args[3] : "");
    ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
    std::vector<std::string> warnings;
    for (const auto& line : lines_of(r.err))
      if (line.rfind("Warning: ", 0) == 0) warnings.push_back(line);
    EXPECT_EQ(warnings, c.warnings) << what;
    EXPECT_EQ(lines_of(r.err).back(), "Alignment complete! ") << what;
    size_t unmapped = 0;
    // FLAG is the second field, and stoi stops at the tab after it. Bit 4 is masked out because
    // paired records set other bits as well: 77 & 4 is 4, so the record counts as one.
    for (const auto& rec : record_lines(r.out)) unmapped += (std::stoi(rec.substr(rec.find('\t') + 1)) & 4) != 0;
    EXPECT_EQ(unmapped, c.unmapped) << what;
  }
}

// No reads is a normal run, not an error, for plain, gzip and mixed paired input. The header must
// still be written.
TEST_F(AlignRun, EmptyReadFilesGiveTheHeaderAndNoRecord) {
  build_index("e", ">chr1\n" + chr1 + "\n");
  write_file(dir.file("empty.fq"), "");
  testing_support::write_gzip_file(dir.file("empty.fq.gz"), "");
  const std::vector<std::vector<std::string>> runs = {
      {"e.pidx", "-1", "empty.fq"},
      {"e.pidx", "-1", "empty.fq.gz"},
      {"e.pidx", "-1", "empty.fq", "-2", "empty.fq.gz"},
      {"e.pidx", "-1", "empty.fq", "-y", "side"},
  };
  for (const auto& args : runs) {
    const auto r = align(args);
    EXPECT_EQ(r.status, 0) << args[2] << "\n" << r.err;
    EXPECT_EQ(record_lines(r.out).size(), 0u) << args[2];
    EXPECT_EQ(lines_of(r.out)[0], "@HD\tVN:1.4") << args[2];
    EXPECT_EQ(lines_of(r.err).back(), "Alignment complete! ") << args[2];
  }
  // The -y run names its side file by prefix, so "side" gives side.fq, which holds nothing here.
  EXPECT_EQ(read_file(dir.file("side.fq")), "");
}

// Reads longer than the search takes: written unmapped, in their place, with
// their bases, and counted once at the end of the run; single-end and as a
// mate (the other mate is placed on its own). A run without one says nothing.
TEST_F(AlignRun, ReadsLongerThanTheLongestAreUnmappedAndCountedOnce) {
  MT_random rng(7);
  const std::string genome = random_bases(4000, rng);
  build_index("long", ">chr1\n" + genome + "\n");
  auto fq = [](const std::string& name, const std::string& seq) {
    return "@" + name + "\n" + seq + "\n+\n" + std::string(seq.size(), 'I') + "\n";
  };
  // One base above the limit of 1500, while "fits" below is exactly at it. The read "far" is this
  // sequence twice, 3002 bases.
  const std::string longer = genome.substr(0, 1501);
  write_file(dir.file("long.fq"), fq("fits", genome.substr(100, 1500)) + fq("over", longer) +
                                      fq("short", genome.substr(2000, 100)) + fq("far", longer + longer));
  auto r = align({"long.pidx", "-1", "long.fq", "-p", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto recs = record_lines(r.out);
  ASSERT_EQ(recs.size(), 4u);
  std::map<std::string, std::vector<std::string>> by_name;
  for (const std::string& rec : recs) {
    std::vector<std::string> f;
    size_t from = 0;
    // Splits a record at its tabs; the last field has no tab after it and is added after the loop.
    // Keying by read name keeps the checks free of record order. Field 1 is FLAG, 5 is CIGAR and 9
    // is SEQ.
    for (size_t tab; (tab = rec.find('\t', from)) != std::string::npos; from = tab + 1) f.push_back(rec.substr(from, tab - from));
    f.push_back(rec.substr(from));
    by_name[f[0]] = f;
  }
  EXPECT_EQ(by_name["fits"][1], "0");
  EXPECT_EQ(by_name["fits"][5], "1500M");
  EXPECT_EQ(by_name["short"][1], "0");
  for (const char* name : {"over", "far"}) {
    EXPECT_EQ(by_name[name][1], "4") << name;
    // The full sequence must survive in the record, not one trimmed to the limit.
    EXPECT_EQ(by_name[name][9].size(), std::string(name) == "over" ? 1501u : 3002u) << name;
  }
  auto count_lines = [](const std::string& err, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines_of(err)) n += line.rfind(prefix, 0) == 0;
    return n;
  };
  const std::string line = "Reads longer than 1500 bases, written unmapped: ";
  // One line for the whole run, though two reads are too long and two threads are at work.
  EXPECT_EQ(count_lines(r.err, line), 1) << r.err;
  EXPECT_TRUE(contains(r.err, line + "2\n")) << r.err;

  // A pair: the long mate unmapped, its partner placed on its own.
  write_file(dir.file("m1.fq"), fq("p", genome.substr(1000, 100)));
  write_file(dir.file("m2.fq"), fq("p", longer));
  r = align({"long.pidx", "-1", "m1.fq", "-2", "m2.fq"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto pair = record_lines(r.out);
  ASSERT_EQ(pair.size(), 2u);
  // Offset 1000 in the genome is position 1001 in SAM, which counts from 1. The next check matches
  // RNAME *, POS 0, MAPQ 0 and CIGAR * of an unplaced mate.
  EXPECT_TRUE(contains(pair[0], "\t1001\t")) << pair[0];
  EXPECT_TRUE(contains(pair[1], "\t*\t0\t0\t*\t")) << pair[1];
  EXPECT_TRUE(contains(r.err, line + "1\n")) << r.err;

  // This read comes from chr1, not from the long genome; whether it aligns doesn't matter, just
  // that no summary line appears.
  r = align({"long.pidx", "-1", "r.fq"});
  EXPECT_EQ(count_lines(r.err, "Reads longer than"), 0);
}

// Tries both sides of the limit: 10 and 11 are refused, 12 works. The refusal falls between the
// header and the loading of the index, so standard output already holds a full header when the run
// ends with status 3.
TEST_F(AlignRun, SmallKmerIndexRefusedAfterTheHeader) {
  const std::string fasta = ">chr1\n" + chr1 + "\n";
  build_index("k10", fasta, "10", "0");
  build_index("k11", fasta, "11", "1");
  build_index("k12", fasta, "12", "0");
  for (const char* name : {"k10.pidx", "k11.pidx"}) {
    const auto r = align({name, "-1", "r.fq"});
    EXPECT_EQ(r.status, 3) << name;
    EXPECT_EQ(header_of(r.out),
              "@HD\tVN:1.4\n@SQ\tSN:chr1\tLN:100\n" + PG_PREFIX + name + " -1 r.fq" + PG_SUFFIX)
        << name;
    EXPECT_EQ(lines_of(r.err).back(), "ERROR: k-mer size too small, should be at least: 12") << name;
    EXPECT_FALSE(contains(r.err, "Loading index...")) << name;
  }
  EXPECT_EQ(align({"k12.pidx", "-1", "r.fq"}).status, 0);
}

TEST_F(AlignRun, InvalidIndexFilesEndWithStatus1) {
  build_index("good", ">chr1\n" + chr1 + "\n>chr2\n" + chr2 + "\n");
  const std::string whole = read_file(dir.file("good.pidx"));
  write_file(dir.file("cut.pidx"), whole.substr(0, whole.size() / 2));
  write_file(dir.file("fasta.pidx"), ">chr1\nACGT\n");

  auto r = align({"fasta.pidx", "-1", "r.fq"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines_of(r.err).back(), "Hash file is of the wrong format");
  // The format is checked before anything is written, so not even a header comes out.
  EXPECT_EQ(r.out, "");

  r = align({"cut.pidx", "-1", "r.fq"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(contains(r.err, "Alignment complete!"));

  r = align({"missing.pidx", "-1", "r.fq"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines_of(r.err).back(), "Could not open hash file: missing.pidx");
}

// Runs the program with standard output on descriptor out_fd; returns the exit status.
int run_with_stdout(const std::vector<std::string>& args, int out_fd, const std::string& err_path,
                    const std::string& workdir) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Opened before chdir, so a relative err_path is resolved against the directory of the test
    // process.
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out_fd, 1);
    dup2(err, 2);
    // _exit leaves the child without running exit handlers or flushing buffers copied from the
    // test process, which could print test output twice.
    if (chdir(workdir.c_str()) != 0) _exit(127);
    std::vector<std::string> copy = args;
    std::string bin = DUNMERE_BIN;
    // The pointers refer into bin and copy, which must stay unchanged until execv. The list has to
    // end with a null pointer.
    std::vector<char*> argv = {bin.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

TEST_F(AlignRun, FailedWriteOfStandardOutputIsAnError) {
  build_index("w", ">chr1\n" + chr1 + "\n");
  const std::vector<std::string> args = {"align", "w.pidx", "-1", "r.fq"};

  // On Linux each write to /dev/full fails with ENOSPC, as on a full disk.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(run_with_stdout(args, full, dir.file("full.err"), dir.path()), 1);
  ::close(full);
  std::string err = read_file(dir.file("full.err"));
  EXPECT_TRUE(contains(err, "ERROR: Could not write the alignments to standard output: No space left on device"))
      << err;
  EXPECT_FALSE(contains(err, "Alignment complete!"));

  // A pipe whose reader has gone: no silent death by SIGPIPE.
  int fds[2];
  // The read end is closed before the fork, so no process holds it and a write to the pipe fails.
  // To report "Broken pipe" the program has to outlive SIGPIPE, whose default action would kill
  // it.
  ASSERT_EQ(pipe(fds), 0);
  ::close(fds[0]);
  EXPECT_EQ(run_with_stdout(args, fds[1], dir.file("pipe.err"), dir.path()), 1);
  ::close(fds[1]);
  err = read_file(dir.file("pipe.err"));
  EXPECT_TRUE(contains(err, "ERROR: Could not write the alignments to standard output: Broken pipe")) << err;
}

TEST_F(AlignRun, DamagedInputEndsWithStatus1AfterWhatWasAligned) {
  build_index("d", ">chr1\n" + chr1 + "\n");

  const std::string good = "@read1\n" + chr1.substr(10, 60) + "\n+\n" + std::string(60, 'I') + "\n";
  // Quality is read by count, so only a short last record is malformed.
  write_file(dir.file("bad.fq"), good + "@read2\n" + chr1.substr(20, 60) + "\n+\nIII\n");
  // The good first record must still be written before the run fails. Records are counted from 1,
  // so the bad one is number 2.
  auto r = align({"d.pidx", "-1", "bad.fq"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(record_lines(r.out).size(), 1u);
  EXPECT_TRUE(contains(r.err, "malformed FASTQ record 2 in bad.fq")) << r.err;
  EXPECT_FALSE(contains(r.err, "Alignment complete!"));

  testing_support::write_gzip_file(dir.file("whole.fq.gz"), good + good + good);
  const std::string gz = read_file(dir.file("whole.fq.gz"));
  // A gzip file ends in an 8-byte trailer, so removing 12 bytes also cuts into the compressed
  // data. How many records come out before the error is not checked.
  write_file(dir.file("cut.fq.gz"), gz.substr(0, gz.size() - 12));
  r = align({"d.pidx", "-1", "cut.fq.gz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(contains(r.err, "Alignment complete!"));
}

TEST_F(AlignRun, MateFilesOfDifferentLengthEndWithStatus1) {
  build_index("d", ">chr1\n" + chr1 + "\n");
  const std::string good = "@read1\n" + chr1.substr(10, 60) + "\n+\n" + std::string(60, 'I') + "\n";
  write_file(dir.file("m2.fq"), good);
  // The first mates of both files match, so the difference shows up when the second record is
  // read.
  write_file(dir.file("m1.fq"), good + good);  // one record more is enough

  const auto r = align({"d.pidx", "-1", "m1.fq", "-2", "m2.fq"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "ERROR: files not the same length")) << r.err;
  EXPECT_FALSE(contains(r.err, "Alignment complete!"));
}

// Bad quality data stops the run with status 2 after every read before it has
// been written, with one or several workers; the message comes last, once.
TEST_F(AlignRun, BadQualityEndsWithStatus2AfterTheReadsBeforeIt) {
  build_index("q", ">chr1\n" + chr1 + "\n");
  // Enough reads before the bad one to give several workers something to do, and some after it to
  // show whether a single worker stops there.
  const int before = 300, after = 40;
  auto name_of = [](int i) {
    std::string name = "r";
    name += std::to_string(i);
    return name;
  };
  std::string fq;
  for (int i = 0; i < before + 1 + after; ++i) {
    const bool bad = i == before;
    std::string qual(60, 'h');  // Phred 41 in Illumina 1.3
    // '?' is 63, so its score is 63 - 64 = -1. One such character in the middle of the read is
    // enough.
    if (bad) qual[30] = '?';    // below Phred+64
    fq.append("@").append(bad ? std::string("bad") : name_of(i)).append("\n");
    // Offsets run from 0 to 39, so the last read ends at 39 + 60 = 99, within the 100 bases of
    // chr1.
    fq.append(chr1.substr(static_cast<size_t>(i % 40), 60)).append("\n+\n").append(qual).append("\n");
  }
  write_file(dir.file("q.fq"), fq);
  for (const char* threads : {"1", "4"}) {
    const auto r = align({"q.pidx", "-1", "q.fq", "--qual", "ill_13", "-p", threads});
    EXPECT_EQ(r.status, 2) << threads;
    const auto err = lines_of(r.err);
    ASSERT_GE(err.size(), 3u);
    // The last three lines are the error, the advice and the name of the offending read.
    EXPECT_EQ(std::vector<std::string>(err.end() - 3, err.end()),
              (std::vector<std::string>{"ERROR: Quality format specification error: negative quality score",
                                        "Please check the quality format specified!", "bad"}))
        << r.err;
    // First and last match at the same place means the message appears once, even with four
    // workers.
    EXPECT_EQ(r.err.find("negative quality score"), r.err.rfind("negative quality score")) << r.err;
    EXPECT_FALSE(contains(r.err, "Alignment complete!"));
    std::map<std::string, int> names;
    for (const auto& line : record_lines(r.out)) ++names[line.substr(0, line.find('\t'))];
    // Exactly one record each: a read before the bad one may be neither lost nor written twice.
    for (int i = 0; i < before; ++i) EXPECT_EQ(names[name_of(i)], 1) << threads << " " << name_of(i);
    EXPECT_EQ(names.count("bad"), 0u) << threads;
    // One worker takes reads in order, so nothing after the bad read may appear. With four workers
    // the test doesn't rule out later reads.
    if (std::string(threads) == "1") {
      EXPECT_EQ(names.size(), static_cast<size_t>(before));
    }
  }
}

}  // namespace
