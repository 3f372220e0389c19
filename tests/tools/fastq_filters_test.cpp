/*
 * Runs the read and sequence commands as a user would and compares their output, messages and exit
 * status with expected text. Several tests walk a table of cases: each case writes its small
 * inputs to a scratch directory, calls run_cli and checks the result. fastq() builds both the
 * inputs and the expected text, so one comparison covers names, bases, qualities and record order.
 * The pair filter tests share filter_run, which keeps the directory alive while the outputs are
 * read.
 */
#include <gtest/gtest.h>

#include "tools/tool_fixtures.hpp"

namespace {

using testing_support::lines_of;
using testing_support::read_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;
using testing_support::write_gzip_file;
using namespace tool_fixtures;

// Each case trims a single read and compares the whole output, so a change in the name, the bases
// or the qualities fails it.
TEST(FastqTrim, CutsTheLowQualityTailKeepingTheCutBase) {
  struct trim_case {
    std::string min_len, threshold, seq, qual, want_seq, want_qual;
  };
  // The first case can be followed by summing threshold minus quality from the end: each # (Q2)
  // adds 18, giving 18, 36, 54, and each I (Q40) then takes 20 away. The sum peaks at 54 on the
  // eighth base, and that base is kept, so 8 of 10 remain. In the last case the peak is 36 on the
  // second base, which leaves AC.
  for (const trim_case& c : std::vector<trim_case>{
           // Last three Q2 under threshold 20: all but the last two kept.
           {"1", "20", "ACGTACGTAC", "IIIIIII###", "ACGTACGT", "IIIIIII#"},
           {"1", "20", "ACGTA", "IIIII", "ACGTA", "IIIII"},
           // A threshold of 0 or below turns every read into N / #.
           {"1", "0", "ACGTA", "IIIII", "N", "#"},
           {"5", "-3", "ACGTA", "#####", "N", "#"},
           // min_len keeps at least that many bases.
           {"4", "20", "ACGTACGT", "########", "ACGT", "####"},
           {"20", "20", "ACGTACGT", "########", "ACGTACGT", "########"},
           {"1", "20", "ACG", "###", "A", "#"},
           // min_len 0: the place before the read is never read; a read that is
           // low all through is cut before its first base and becomes N / #.
           {"0", "20", "ACG", "###", "N", "#"},
           {"0", "20", "ACGTACGTAC", "IIIIIII###", "ACGTACGT", "IIIIIII#"},
           {"0", "20", "ACG", "I##", "AC", "I#"},
       }) {
    scratch_dir dir;
    write_file(dir.file("r.fq"), fastq({{"r1 extra/1", c.seq, c.qual}}));
    auto r = run_cli({"fastq_trim", c.min_len, c.threshold, dir.file("r.fq")});
    // ASSERT leaves the whole test, so the cases after a failed run are not tried; the EXPECT
    // below lets them go on.
    ASSERT_EQ(r.status, 0) << r.err;
    // Names are kept whole.
    EXPECT_EQ(r.out, fastq({{"r1 extra/1", c.want_seq, c.want_qual}})) << c.min_len << " " << c.threshold << " "
                                                                        << c.qual;
  }
}

TEST(QualConvert, ConvertsBetweenEncodingsAndStopsOnImpossibleValues) {
  struct convert_case {
    std::string from, to, qual, want;  // want "" means the command must stop with "Error: line "
  };
  // The values follow from the character codes. Solexa and Illumina 1.3+ characters are offset by
  // 64, Sanger ones by 33: ';' is 59 - 64 = -5 and 'h' is 104 - 64 = 40, which Sanger writes as 40
  // + 33 = 73, 'I'. The failing cases sit one step outside the range: ':' is -6, '?' is -1, and
  // Phred 63 would need code 127, which is not printable.
  for (const convert_case& c : std::vector<convert_case>{
           // Solexa -5 is Phred 1, Solexa 40 is Phred 40, Solexa 62 is Phred 62.
           {"X", "S", ";h~", "\"I_"},
           // Solexa to Illumina 1.3+: the same Phred value written as Phred + 64.
           {"X", "I", ";h~", "Ah~"},
           {"I", "S", "@Th", "!5I"},
           {"S", "I", "!5I", "@Th"},
           {"X", "S", "h:h", ""},   // below Solexa -5
           {"I", "S", "h?h", ""},   // below Phred 0 in Phred + 64
           {"S", "I", "I`~", ""},   // Phred 63 and above have no Phred + 64 character
       }) {
    scratch_dir dir;
    // The valid first record shows that output written before the bad record survives, and that
    // the error names the right record.
    write_file(dir.file("r.fq"), fastq({{"first", "ACG", "III"}, {"r2 x", "ACG", c.qual}}));
    auto r = run_cli({"qual_convert", c.from, c.to, dir.file("r.fq")});
    const auto records = parse_fastq(r.out);
    if (c.want.empty()) {
      EXPECT_EQ(r.status, 3) << c.from << c.to << c.qual;
      // Equal positions mean that the first reported error is the one for r2 x. If neither text
      // were there, both searches would give npos and still agree, so the next check is needed
      // too.
      EXPECT_EQ(message_of(r).find("Error: line r2 x,"), message_of(r).find("Error: line "));
      EXPECT_NE(message_of(r).find("Error: line r2 x,"), std::string::npos) << message_of(r);
      EXPECT_EQ(records.size(), 1u);  // the record before stays written
    } else {
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[1].name, "r2 x");
      EXPECT_EQ(records[1].qual, c.want) << c.from << c.to << c.qual;
    }
  }
}

TEST(QualConvert, FormatErrors) {
  scratch_dir dir;
  write_file(dir.file("r.fq"), fastq({{"r", "A", "I"}}));
  write_file(dir.file("r.fa"), ">r\nACGT\n");
  struct format_case {
    std::string from, to, file, message;
  };
  // The expected text includes the progress lines printed before the failure, so each case also
  // fixes how far the command got. An unknown original format stops it at once, a bad new format
  // comes after the original one is accepted, and the last two cases fail with both formats
  // printed.
  for (const format_case& c : std::vector<format_case>{
           {"Q", "S", "r.fq", "Original format: Error: Wrong original format!\n"},
           {"S", "X", "r.fq", "Original format: Sanger\nNew format: Error: Cannot convert to Solexa format\n"},
           {"S", "SS", "r.fq", "Original format: Sanger\nNew format: Error: Wrong new format!\n"},
           {"I", "I", "r.fq", "Original format: Illumina 1.3+\nNew format: Illumina 1.3+\nError: Original and New format are the same\n"},
           {"X", "S", "r.fa", "Original format: Solexa\nNew format: Sanger\nError: File is not a FASTQ file\n"},
       }) {
    auto r = run_cli({"qual_convert", c.from, c.to, dir.file(c.file)});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(message_of(r), c.message);
  }
}

// The outputs live in dir, so they can be read only while this object exists. out() expects the
// command to have been given dir.file("o") as its output prefix; with another prefix it would read
// a missing file as an empty string.
struct filter_run {
  scratch_dir dir;
  testing_support::cli_result result;
  std::string out(const std::string& suffix) const { return read_file(dir.file("o" + suffix)); }
};

TEST(FastqFilter, KeepsAPairWhenEitherMatePasses) {
  filter_run f;
  // Mate qualities: I = Q40, # = Q2. Threshold Q30 on 50 % of the bases.
  write_file(f.dir.file("a_1.fq"), fastq({{"p1/1", "ACGT", "II##"},    // 50 %: passes
                                          {"p2/1", "ACGT", "I###"},    // fails, mate passes
                                          {"p3/1", "ACGT", "####"}}));  // both fail
  write_file(f.dir.file("a_2.fq"), fastq({{"p1/2", "ACGT", "####"},
                                          {"p2/2", "ACGT", "IIII"},
                                          {"p3/2", "ACGT", "I###"}}));
  f.result = run_cli({"fastq_filter", "30", "50", f.dir.file("o"), f.dir.file("a_1.fq"), f.dir.file("a_2.fq")});
  ASSERT_EQ(f.result.status, 0) << f.result.err;
  EXPECT_EQ(f.out("_1.fq"), fastq({{"p1/1", "ACGT", "II##"}, {"p2/1", "ACGT", "I###"}}));
  EXPECT_EQ(f.out("_2.fq"), fastq({{"p1/2", "ACGT", "####"}, {"p2/2", "ACGT", "IIII"}}));
  EXPECT_EQ(f.out("_reject_1.fq"), fastq({{"p3/1", "ACGT", "####"}}));
  EXPECT_EQ(f.out("_reject_2.fq"), fastq({{"p3/2", "ACGT", "I###"}}));

  filter_run single;
  write_file(single.dir.file("s.fq"), fastq({{"r1 c", "ACGT", "II##"}, {"r2", "ACGT", "I###"}}));
  single.result = run_cli({"fastq_filter", "30", "50", single.dir.file("o"), single.dir.file("s.fq")});
  ASSERT_EQ(single.result.status, 0);
  // In the single-file form the outputs have no mate number, and the name is cut at the first
  // space: "r1 c" is written as "r1". fastq_trim keeps the whole name.
  EXPECT_EQ(single.out(".fq"), fastq({{"r1", "ACGT", "II##"}}));
  EXPECT_EQ(single.out("_reject.fq"), fastq({{"r2", "ACGT", "I###"}}));
}

// The pair rule is the reverse of the quality filter's: with a minimum of 4, the 3-base mate of p2
// sends its 5-base partner to the rejects as well. The input names carry no mate number, and the
// outputs gain /1 and /2.
TEST(FqLenFilter, RejectsAPairWhenOneMateIsShort) {
  filter_run f;
  write_file(f.dir.file("a_1.fq"), fastq({{"p1", "ACGTA", "IIIII"}, {"p2", "ACGTA", "IIIII"}}));
  write_file(f.dir.file("a_2.fq"), fastq({{"p1", "ACGTA", "IIIII"}, {"p2", "ACG", "III"}}));
  f.result = run_cli({"fq_len_filter", "4", f.dir.file("o"), f.dir.file("a_1.fq"), f.dir.file("a_2.fq")});
  ASSERT_EQ(f.result.status, 0) << f.result.err;
  EXPECT_EQ(f.out("_1.fq"), fastq({{"p1/1", "ACGTA", "IIIII"}}));
  EXPECT_EQ(f.out("_2.fq"), fastq({{"p1/2", "ACGTA", "IIIII"}}));
  EXPECT_EQ(f.out("_reject_1.fq"), fastq({{"p2/1", "ACGTA", "IIIII"}}));
  EXPECT_EQ(f.out("_reject_2.fq"), fastq({{"p2/2", "ACG", "III"}}));
}

TEST(Filters, ArgumentAndPairingErrors) {
  scratch_dir dir;
  write_file(dir.file("two.fq"), fastq({{"a", "AC", "II"}, {"b", "AC", "II"}}));
  write_file(dir.file("three.fq"), fastq({{"a", "AC", "II"}, {"b", "AC", "II"}, {"c", "AC", "II"}}));
  write_file(dir.file("r.fa"), ">a\nAC\n");
  const std::string o = dir.file("o");
  struct error_case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Negative whole numbers appear in the message as unsigned 32-bit values: -1 becomes 4294967295
  // and -2 becomes 4294967294. The percent keeps its sign and fraction. In these cases status 3
  // means a bad argument, 2 an input that is not FASTQ, and 1 a file that cannot be opened or a
  // pair of uneven length. The uneven pair is tried with either file as the longer one.
  for (const auto& c : std::vector<error_case>{
           {{"fastq_filter", "-1", "50", o, dir.file("two.fq")}, 3, "Error: Invalid Phred score: 4294967295\n"},
           {{"fastq_filter", "20", "100.5", o, dir.file("two.fq")}, 3, "Error: Invalid percent: 100.5\n"},
           {{"fastq_filter", "20", "-1", o, dir.file("two.fq")}, 3, "Error: Invalid percent: -1\n"},
           {{"fq_len_filter", "-2", o, dir.file("two.fq")}, 3, "Error: Invalid min_len: 4294967294\n"},
           {{"fq_len_filter", "4", o, dir.file("two.fq"), dir.file("three.fq")}, 1,
            "Error: FASTQ files are different length\n"},
           {{"fastq_filter", "20", "5", o, dir.file("three.fq"), dir.file("two.fq")}, 1,
            "Error: FASTQ files are different length\n"},
           {{"fastq_filter", "20", "5", o, dir.file("r.fa")}, 2, "Error: Input must be a FASTQ file\n"},
           {{"fq_len_filter", "1", o, dir.file("two.fq"), dir.file("r.fa")}, 2, "Error: Input must be a FASTQ file\n"},
           {{"fq_len_filter", "1", o, dir.file("nothere.fq")}, 1, "Error: cannot open: " + dir.file("nothere.fq") + "\n"},
       }) {
    auto r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(message_of(r), c.message);
  }
  // Records before the uneven end stay written.
  run_cli({"fq_len_filter", "1", dir.file("u"), dir.file("three.fq"), dir.file("two.fq")});
  // Record c has no mate in the shorter file, so only a and b are written.
  EXPECT_EQ(read_file(dir.file("u_1.fq")), fastq({{"a/1", "AC", "II"}, {"b/1", "AC", "II"}}));
}

TEST(FastqStats, PrintsTheCumulativeLengthDistribution) {
  scratch_dir dir;
  const std::string a100(100, 'A'), q100(100, 'I');
  // The gzip input mixes three FASTQ records with one FASTA record, and all four count. The
  // lengths are 100, 100, 50 and 3.
  write_gzip_file(dir.file("r.fq.gz"),
                  fastq({{"a", a100, q100}, {"b", a100, q100}, {"c", a100.substr(50), q100.substr(50)}}) + ">fa\nACG\n");
  auto r = run_cli({"fastq_stats", dir.file("r.fq.gz")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each line gives a length, the number of reads of that length and the share of reads no longer
  // than it: 1 of 4 is 25 %, 2 of 4 is 50 %. The last line has its own spacing and a fixed 100.0%,
  // which the comparison also covers.
  EXPECT_EQ(r.out, "3,1, (25%)\n50,1, (50%)\n100,2,(100.0%)\n");
  write_file(dir.file("three.fq"), fastq({{"a", a100, q100}, {"b", a100, q100}, {"c", "A", "I"}}));
  EXPECT_EQ(run_cli({"fastq_stats", dir.file("three.fq")}).out, "1,1, (33.3333%)\n100,2,(100.0%)\n");
}

TEST(FastqUtilities, UsageTexts) {
  struct usage_case {
    std::vector<std::string> args;
    std::string first, last;
  };
  const std::string U = "Usage: dunmere-basic";
  // Each command gets too few or too many words. Only the first and last lines of the usage text
  // are compared, so the lines between can change freely. The raw2fasta text is one line made of
  // two joined literals, and its empty last field says so.
  for (const auto& c : std::vector<usage_case>{
           {{"qual_convert", "S", "I"}, U + " qual_convert <original_format> <new_format> <input_file>",
            "Covert the quality format of FASTQ files"},
           {{"fastq_trim"}, U + " fastq_trim <min_len> <Phred_score> <FASTQ_file>",
            "Trim a FASTQ file BWA style, reads trimmed to zero are replaced by a single N"},
           {{"fastq_filter", "1", "2", "3"},
            U + " fastq_filter <phred_score> <percent> <output_prefix> <first_pair> [<second_pair>]",
            "For paired-end reads only one end needs to satisfy this criteria"},
           {{"fq_len_filter", "1", "2", "3", "4", "5"},
            U + " fq_len_filter <min_len> <output_prefix> <first_pair> [<second_pair>]",
            "For paired-end reads only one end needs to satisfy this criteria"},
           {{"fastq_stats", "a", "b"}, U + " fastq_stats <FASTQ file>", "Get stats for a FASTQ file"},
           {{"sample_reads", "1", "2"},
            U + " sample_reads <num_reads> <output_prefix> <first_pair> [<second_pair>]",
            "Uniformly randomly extract reads from a FASTQ file"},
           {{"raw2fasta"},
            U + " raw2fasta <raw_file>    raw_file  -- Input text file, one line per read"
                "Converts raw reads into FASTA file, Outputs to stdout",
            ""},
           {{"subseq", "a", "1"}, U + " subseq <chr_file> <start> <end>",
            "Extract a sub-sequence from a FASTA file, must be only 1 sequence in the FASTA file"},
           {{"merge_sam", "a"}, U + " merge_sam <sam_file> <other_sam_file>",
            "Merge two SAM files, probably generated from hybrid mode alignment"},
       }) {
    auto r = run_cli(c.args);
    EXPECT_EQ(r.status, 3) << c.args[0];
    const auto lines = lines_of(message_of(r));
    // front() and back() below are undefined on an empty vector, so the test must stop here if
    // nothing was printed.
    ASSERT_FALSE(lines.empty()) << c.args[0];
    EXPECT_EQ(lines.front(), c.first);
    EXPECT_EQ(lines.back(), c.last.empty() ? c.first : c.last);
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace
