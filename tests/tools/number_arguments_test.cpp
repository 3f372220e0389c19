// Numbers the commands read from their arguments and from the files they are
// given (SAM, VCF, mutation lists): garbage and values past a command's range
// are refused with a message and the command's status, never read as 0,
// wrapped around, or left to overflow; the edges of every range still work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tool_fixtures.hpp"

namespace {

using testing_support::lines_of;
using testing_support::read_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;
using namespace tool_fixtures;

// A scratch directory with one small valid file per input format, so that a refusal in the tests
// comes from the argument or file a row spoils and not from the rest of the command line. Each
// test builds its own set, and nothing is shared between tests.
struct number_inputs {
  scratch_dir dir;
  std::string genome, reads, sam, edits, vcf, out;

  number_inputs() {
    genome = dir.file("genome.fa");
    write_file(genome, fasta({{"chr1", random_dna(3000, 7)}}));
    reads = dir.file("reads.fq");
    std::vector<fq_record> recs;
    // Twenty records named from r0 up, with 40 quality letters for the 40 bases, since FASTQ needs
    // both strings to have one length. The fastq_trim row among the accepted edges relies on r0
    // being the first record.
    for (int i = 0; i < 20; ++i) recs.push_back({numbered("r", i), random_dna(40, static_cast<uint32_t>(i)), std::string(40, 'I')});
    write_file(reads, fastq(recs));
    sam = dir.file("a.sam");
    // One header line and one record. The read's name holds chr1:100 and its POS is 100 as well,
    // so name and alignment agree to the base even under a wiggle of 0.
    write_file(sam, "@HD\tVN:1.6\n1;chr1:100;0;0\t0\tchr1\t100\t60\t4M\t*\t0\t0\tACGT\tIIII\n");
    edits = dir.file("m.edits");
    // A substitution at 100 and a deletion of the two bases AC at 200; the last column of a DEL
    // line is its length.
    write_file(edits, "chr1\t100\tSNP\tA\tC\nchr1\t200\tDEL\tAC\t2\n");
    vcf = dir.file("c.vcf");
    // This call is the same A to C change at chr1:100 as the first edits line, with a numeric QUAL
    // of 50.
    write_file(vcf, "#CHROM\tPOS\tID\tREF\tALT\tQUAL\nchr1\t100\t.\tA\tC\t50\n");
    // Only a path is made here, no file; commands that need an output name or prefix get this one.
    out = dir.file("o");
  }
};

// One command line that must fail, with the exact exit status and text expected from it.
struct refused_case {
  std::vector<std::string> args;
  int status;
  std::string message;  // last line of standard error (progress lines may come first)
};

// Joins the arguments into one string for failure messages, so a failing row of a long table can
// be told from its neighbours.
std::string label_of(const std::vector<std::string>& args) {
  std::string label;
  for (const auto& a : args) label += a + " ";
  return label;
}

// Runs every row and compares status and last error line. The checks are EXPECT, not ASSERT, so
// one failing row does not hide the rows after it.
void expect_refused(const std::vector<refused_case>& cases) {
  for (const auto& c : cases) {
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status) << label_of(c.args) << r.err;
    const auto lines = lines_of(message_of(r));
    // With no output at all the comparison uses an empty string, because back() on an empty vector
    // is undefined. The mismatch is then reported like any other.
    EXPECT_EQ(lines.empty() ? "" : lines.back(), c.message) << label_of(c.args);
  }
}

// Each row spoils one argument of a command line that is otherwise in range, so the message must
// name exactly that argument. The expected status belongs to the command: 3 for most, 1 for the
// negative cases check_edits handles itself, 4 for an index mode and 16 for an index k-mer size.
TEST(NumberArguments, GarbageAndOutOfRangeArgumentsAreRefused) {
  number_inputs in;
  const std::string& G = in.genome;
  const std::string& o = in.out;
  // The upper bound is 2^63 - 1, the largest signed 64-bit value. The count 99999999999999999999
  // used below is past even 2^64 - 1, so it cannot be held by any 64-bit integer, signed or not.
  const std::string whole_reads = " (a whole number from 0 to 9223372036854775807)";
  // Values sit just outside a range where possible (0 and 100001 for 1 to 100000, 256 for 0 to
  // 255). -2147483648 is the smallest 32-bit integer, whose negation does not fit in 32 bits. Text
  // such as 2x, 1x and 2O (a letter O) starts with a digit, so a parser that stops at the first
  // bad character would take it. Exponent form depends on the argument: 1e10 is read as a number
  // and fails on range, while 1e3 is refused where a whole number is needed.
  expect_refused({
      // Simulators: lengths and counts that would exhaust memory or wrap.
      {{"single_reads", G, "0", "5", "0", "0"}, 3, "ERROR: Invalid read_len: 0 (a whole number from 1 to 100000)"},
      {{"single_reads", G, "100001", "5", "0", "0"}, 3,
       "ERROR: Invalid read_len: 100001 (a whole number from 1 to 100000)"},
      {{"single_reads", G, "10", "-1", "0", "0"}, 3, "ERROR: Invalid num_reads: -1" + whole_reads},
      {{"single_reads", G, "10", "99999999999999999999", "0", "0"}, 3,
       "ERROR: Invalid num_reads: 99999999999999999999" + whole_reads},
      {{"single_reads", G, "10", "5", "nan", "0"}, 3, "ERROR: Invalid %_mismatch: nan (a number)"},
      {{"single_reads", G, "10", "5", "0", "101"}, 3, "ERROR: Invalid %_unmappable: 101 (a number from 0 to 100)"},
      {{"gap_reads", G, "100", "5", "0", "1", "-2147483648"}, 3,
       "ERROR: Invalid gap_len: -2147483648 (a whole number from -1000 to 1000)"},
      {{"gap_reads", G, "100", "5", "0", "1", "1001"}, 3,
       "ERROR: Invalid gap_len: 1001 (a whole number from -1000 to 1000)"},
      {{"gap_reads", G, "100", "5", "0", "-1", "2"}, 3, "ERROR: Invalid num_gaps: -1 (a whole number from 0 to 1000)"},
      {{"gap_reads", G, "100", "5", "0", "2x", "2"}, 3, "ERROR: Invalid num_gaps: 2x (a whole number from 0 to 1000)"},
      {{"gap_reads", G, "100", "5", "150", "1", "2"}, 3, "ERROR: Invalid %_mismatch: 150 (a number from 0 to 100)"},
      {{"pair_reads", G, "10", "100001", "5", "0", "100", "10", "0", o}, 3,
       "ERROR: Invalid read_len2: 100001 (a whole number from 1 to 100000)"},
      {{"pair_reads", G, "10", "10", "abc", "0", "100", "10", "0", o}, 3, "ERROR: Invalid num_pairs: abc" + whole_reads},
      {{"pair_reads", G, "10", "10", "5", "0", "-100", "10", "0", o}, 3,
       "ERROR: Invalid avg_template_len: -100 (a number from 0 to 1e+09)"},
      {{"pair_reads", G, "10", "10", "5", "0", "100", "1e10", "0", o}, 3,
       "ERROR: Invalid sd_template_len: 1e10 (a number from 0 to 1e+09)"},
      {{"pair_reads", G, "10", "10", "5", "0", "100", "10", "-1", o}, 3,
       "ERROR: Invalid %unmappable: -1 (a number from 0 to 100)"},
      {{"random_genome", G, "abc", "0", "1", o}, 3, "ERROR: Invalid %_mismatch: abc (a number from 0 to 100)"},
      {{"random_genome", G, "0", "101", "1", o}, 3, "ERROR: Invalid %_gapped: 101 (a number from 0 to 100)"},
      {{"random_genome", G, "0", "1", "11", o}, 3, "ERROR: Invalid gap_len_param: 11 (a number from 0 to 10)"},
      {{"random_genome", G, "0", "1", "-1", o}, 3, "ERROR: Invalid gap_len_param: -1 (a number from 0 to 10)"},
      // Checkers: a total of 0 was the base of "(inf%)", -1 wrapped to 2^64 - 1.
      {{"check_single", in.sam, "abc", "1", "0", o}, 3,
       "ERROR: Invalid wiggle_bp: abc (a whole number from 0 to 1000000000)"},
      {{"check_single", in.sam, "-1", "1", "0", o}, 3,
       "ERROR: Invalid wiggle_bp: -1 (a whole number from 0 to 1000000000)"},
      {{"check_single", in.sam, "5", "0", "0", o}, 3,
       "ERROR: Invalid num_reads: 0 (a whole number from 1 to 9223372036854775807)"},
      {{"check_single", in.sam, "5", "-1", "0", o}, 3,
       "ERROR: Invalid num_reads: -1 (a whole number from 1 to 9223372036854775807)"},
      {{"check_single", in.sam, "5", "1", "256", o}, 3, "ERROR: Invalid min_mapq: 256 (a whole number from 0 to 255)"},
      {{"check_pair", in.sam, "5", "x", "0", "0", o}, 3,
       "ERROR: Invalid num_pairs: x (a whole number from 1 to 9223372036854775807)"},
      {{"check_pair", in.sam, "5", "1", "0", "-5", o}, 3,
       "ERROR: Invalid min_len: -5 (a whole number from 0 to 1000000000)"},
      // check_edits: its own negative cases keep their messages and status 1.
      {{"check_edits", in.edits, in.vcf, "abc", "3", "10", "20", o}, 3,
       "ERROR: Invalid wiggle_snp: abc (a whole number from 0 to 1000000000)"},
      {{"check_edits", in.edits, in.vcf, "-2", "3", "10", "20", o}, 1, "ERROR: Bad SNP wiggle length: -2"},
      {{"check_edits", in.edits, in.vcf, "5", "-1", "10", "20", o}, 1, "ERROR: Bad indel SNP wiggle length: -1"},
      {{"check_edits", in.edits, in.vcf, "5", "3", "0", "20", o}, 1, "ERROR: Bad indel wiggle length: 0"},
      {{"check_edits", in.edits, in.vcf, "5", "3", "1e3", "20", o}, 3,
       "ERROR: Invalid wiggle_indel: 1e3 (a whole number from 1 to 1000000000)"},
      {{"check_edits", in.edits, in.vcf, "5", "3", "10", "high", o}, 3,
       "ERROR: Invalid qual_limit: high (a number, 0 or more)"},
      {{"check_edits", in.edits, in.vcf, "5", "3", "10", "-1", o}, 1, "ERROR: Bad qual limit: -1"},
      // Read tools.
      {{"sample_reads", "ten", o, in.reads}, 3, "Error: Invalid number of reads: ten"},
      {{"sample_reads", "-1", o, in.reads}, 3, "Error: Invalid number of reads: 4294967295"},
      {{"subseq", G, "1x", "5"}, 3, "ERROR: Invalid start: 1x"},
      {{"subseq", G, "1", "99999999999999999999"}, 3, "ERROR: Invalid end: 99999999999999999999"},
      {{"fastq_trim", "-1", "20", in.reads}, 3, "Error: Invalid min_len: -1"},
      {{"fastq_trim", "10", "2O", in.reads}, 3, "Error: Invalid Phred score: 2O"},
      {{"fastq_filter", "20", "fifty", o, in.reads}, 3, "Error: Invalid percent: fifty"},
      {{"fastq_filter", "20", "100.5", o, in.reads}, 3, "Error: Invalid percent: 100.5"},
      {{"fastq_filter", "x", "50", o, in.reads}, 3, "Error: Invalid Phred score: x"},
      {{"fq_len_filter", "5000000000", o, in.reads}, 3, "Error: Invalid min_len: 5000000000"},
      // Index commands.
      {{"index", "-I", "x", G, "20", o}, 4, "Invalid index mode: x"},
      {{"index", "-I", "99999999999", G, "20", o}, 4, "Invalid index mode: 99999999999"},
      {{"index", G, "20.5", o}, 16, "k-mer size toooo big... or small! -- 20.5"},
      {{"check_idx", "ACGTACGTACGT", "0"}, 3, "ERROR: k-mer size must be a whole number from 1 to 32: 0"},
      {{"check_idx", "ACGTACGTACGT", "ten"}, 3, "ERROR: k-mer size must be a whole number from 1 to 32: ten"},
      {{"index_depth", G, "33"}, 3, "ERROR: k-mer size must be a whole number from 1 to 32: 33"},
      // Lab commands.
      {{"all_sw", "ACGTACGT", "ACGT", "2", "5", "15", "40", "2", "5", "15", "40", "2", "-5"}, 3,
       "ERROR: end_len must be an integer from 0 to 100000, not \"-5\""},
      {{"affine_nw", "ACGTACGT", "ACGT", "2", "5", "1e3", "40", "2", "5"}, 3,
       "ERROR: mm must be an integer from 0 to 100000, not \"1e3\""},
  });
}

// Here the arguments are fine and the damage is inside a file, so the status is 1 for every row
// and the message must give the path, the line and the field.
TEST(NumberArguments, DamagedNumbersInInputFilesNameTheFileAndLine) {
  number_inputs in;
  const std::string& o = in.out;
  auto sam_with = [&](const std::string& name, const std::string& record) {
    const std::string path = in.dir.file(name);
    write_file(path, "@HD\tVN:1.6\n1;chr1:100;0;0\t0\tchr1\t100\t60\t4M\t*\t0\t0\tACGT\tIIII\n" + record + "\n");
    return path;
  };
  // 12x would give 12 to a parser that ignores trailing text.
  const std::string pos = sam_with("pos.sam", "2;chr1:5;0;0\t0\tchr1\t12x\t60\t4M\t*\t0\t0\tACGT\tIIII");
  const std::string flag = sam_with("flag.sam", "2;chr1:5;0;0\t-1\tchr1\t5\t60\t4M\t*\t0\t0\tACGT\tIIII");
  // 256 is one past the largest MAPQ, which SAM keeps in 8 bits.
  const std::string mapq = sam_with("mapq.sam", "2;chr1:5;0;0\t0\tchr1\t5\t256\t4M\t*\t0\t0\tACGT\tIIII");
  // A paired record for check_pair: flag 65 is 1 + 64, paired and first in pair, and = puts the
  // mate on the same chromosome. Its name has one more field than the single-read names above, and
  // only TLEN is damaged.
  const std::string tlen = sam_with("tlen.sam", "2;chr1:5;9;0;0\t65\tchr1\t5\t60\t4M\t=\t9\tabc\tACGT\tIIII");
  const std::string edits_pos = in.dir.file("pos.edits"), edits_len = in.dir.file("len.edits");
  write_file(edits_pos, "chr1\t100\tSNP\tA\tC\nchr1\tabc\tSNP\tA\tG\n");
  // A length of -2 parses as an integer but lies below the minimum of 1 for a deletion.
  write_file(edits_len, "chr1\t200\tDEL\tAC\t-2\n");
  const std::string vcf_pos = in.dir.file("pos.vcf"), vcf_qual = in.dir.file("qual.vcf");
  write_file(vcf_pos, "#h\nchr1\t-100\t.\tA\tC\t50\n");
  write_file(vcf_qual, "#h\nchr1\t100\t.\tA\tC\t50\nchr1\t101\t.\tA\tC\thigh\n");
  // Both kinds of check_edits message repeat the whole offending line after the colon, tabs
  // included. The edits file messages also quote the bad field, while the VCF ones only name it.
  expect_refused({
      {{"check_single", pos, "5", "2", "0", o}, 1,
       "Malformed SAM file: " + pos + " (line 3: POS \"12x\" is not a whole number from 0 to 2147483647)"},
      {{"check_single", flag, "5", "2", "0", o}, 1,
       "Malformed SAM file: " + flag + " (line 3: FLAG \"-1\" is not a whole number from 0 to 65535)"},
      {{"check_single", mapq, "5", "2", "0", o}, 1,
       "Malformed SAM file: " + mapq + " (line 3: MAPQ \"256\" is not a whole number from 0 to 255)"},
      {{"check_pair", tlen, "5", "2", "0", "0", o}, 1,
       "Malformed SAM file: " + tlen +
           " (line 3: TLEN \"abc\" is not a whole number from -2147483647 to 2147483647)"},
      {{"check_edits", edits_pos, in.vcf, "5", "3", "10", "20", o}, 1,
       "ERROR: Bad number in edits file " + edits_pos +
           " line 2 (position \"abc\" is not a whole number from 1 to 4294967295): chr1\tabc\tSNP\tA\tG"},
      {{"check_edits", edits_len, in.vcf, "5", "3", "10", "20", o}, 1,
       "ERROR: Bad number in edits file " + edits_len +
           " line 1 (deletion length \"-2\" is not a whole number from 1 to 2147483647): chr1\t200\tDEL\tAC\t-2"},
      {{"check_edits", in.edits, vcf_pos, "5", "3", "10", "20", o}, 1,
       "ERROR: Bad number in VCF file " + vcf_pos +
           " line 2 (POS is not a whole number from 0 to 4294967295): chr1\t-100\t.\tA\tC\t50"},
      {{"check_edits", in.edits, vcf_qual, "5", "3", "10", "20", o}, 1,
       "ERROR: Bad number in VCF file " + vcf_qual +
           " line 3 (QUAL is neither a number nor \".\"): chr1\t101\t.\tA\tC\thigh"},
  });
}

// The counterpart of the refusal tables: values on the limits themselves must run and return 0, so
// a check that is one too strict fails here.
TEST(NumberArguments, TheEdgesOfEveryRangeAreAccepted) {
  number_inputs in;
  const std::string& G = in.genome;
  const std::string& o = in.out;
  const std::string vcf_missing_qual = in.dir.file("dot.vcf");
  // In VCF a dot means a missing QUAL. The file also has no header line, so its first line is
  // already a record.
  write_file(vcf_missing_qual, "chr1\t100\t.\tA\tC\t.\n");
  // Arguments that must succeed. An empty first_read means standard output is not parsed as FASTQ;
  // otherwise it is a prefix of the first record's name.
  struct accepted_case {
    std::vector<std::string> args;
    std::string first_read;  // name of the first FASTQ record on standard output, when there is one
  };
  // The same argument name can have different limits per command: single_reads takes a %_mismatch
  // of 150, which gap_reads refuses above. The read length of 100000 exceeds the 3000-base genome,
  // but that row asks for 0 pairs. With 100 % unmappable the first read is named with stars in
  // place of a chromosome and position.
  const std::vector<accepted_case> cases = {
      {{"single_reads", G, "1", "0", "0", "0"}, ""},
      {{"single_reads", G, "10", "1", "150", "100"}, "1;*:*;*"},  // any %_mismatch; every read random
      {{"gap_reads", G, "10", "1", "100", "0", "1000"}, "1;"},
      {{"gap_reads", G, "10", "1", "0", "1", "-1000"}, "1;"},
      {{"gap_reads", G, "10", "1", "0", "1000", "-1"}, "1;"},
      {{"pair_reads", G, "100000", "1", "0", "0", "0", "0", "100", o}, ""},
      {{"pair_reads", G, "10", "10", "0", "0", "1e9", "0", "100", o}, ""},
      {{"random_genome", G, "100", "0", "10", o}, ""},
      {{"random_genome", G, "0", "100", "0", o}, ""},
      {{"check_single", in.sam, "0", "1", "255", o}, ""},
      {{"check_single", in.sam, "1000000000", "9223372036854775807", "0", o}, ""},
      {{"check_pair", in.sam, "5", "1", "0", "1000000000", o}, ""},
      {{"check_edits", in.edits, vcf_missing_qual, "0", "0", "1", "0", o}, ""},
      {{"check_edits", in.edits, in.vcf, "1000000000", "1000000000", "1000000000", "1e300", o}, ""},
      {{"sample_reads", "0", o, in.reads}, ""},
      {{"fastq_trim", "0", "-2147483648", in.reads}, "r0"},
      {{"fastq_filter", "2147483647", "0", o, in.reads}, ""},
      {{"index", "-I", "0", G, "28", o}, ""},
      {{"check_idx", "ACGT", "32"}, ""},
      {{"all_sw", "ACGTACGT", "ACGT", "0", "100000", "0", "0", "0", "0", "100000", "0", "0", "100000"}, ""},
  };
  for (const auto& c : cases) {
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.status, 0) << label_of(c.args) << message_of(r);
    if (!c.first_read.empty()) {
      const auto recs = parse_fastq(r.out);
      // This one is an ASSERT because recs[0] is read next and must exist.
      ASSERT_FALSE(recs.empty()) << label_of(c.args);
      // Only the leading part is compared, since the rest of a simulated name depends on random
      // draws. A name shorter than the prefix gives a plain mismatch, because substr stops at the
      // end.
      EXPECT_EQ(recs[0].name.substr(0, c.first_read.size()), c.first_read) << label_of(c.args);
    }
  }
  // The checkers' percentages have a base of at least 1: no infinite share.
  const auto check = run_cli({"check_single", in.sam, "0", "1", "0", o});
  // The text checks below make sense only for a run that succeeded, so a failure ends the test
  // here.
  ASSERT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out.find("inf"), std::string::npos) << check.out;
  // The one record of the SAM file over a num_reads of 1 gives 100.0%.
  EXPECT_NE(check.out.find("Total reads mapped:   1 (100.0%)"), std::string::npos) << check.out;
}

}  // namespace
