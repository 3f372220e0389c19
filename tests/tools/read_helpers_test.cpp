/*
 * Command-line tests for sampling reads, turning raw lines into FASTA, cutting a region and
 * merging SAM files. Each test writes small inputs into its own scratch directory, runs the tool
 * through run_cli, then checks exit status, message and output. Status 3 marks a bad argument or
 * too large a sample, 2 a subseq range that cannot be served, and 1 an input file that is missing
 * or does not fit.
 */
#include <gtest/gtest.h>

#include "tools/read_helpers.hpp"
#include "tools/tool_fixtures.hpp"

namespace {

using testing_support::lines_of;
using testing_support::read_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;
using testing_support::write_gzip_file;
using namespace tool_fixtures;

// Read i is seeded with i alone, so a second call gives the same bases whatever the count or
// suffix. Tests rely on this to rebuild the expected reads, and the /1 and /2 mates of one number
// share their sequence.
std::vector<fq_record> numbered_reads(int count, const std::string& suffix = "") {
  std::vector<fq_record> reads;
  for (int i = 1; i <= count; ++i) {
    std::string name = numbered("r", i) + suffix;
    reads.push_back({name, random_dna(8, static_cast<uint32_t>(i)), "IIIIIIII"});
  }
  return reads;
}

TEST(SampleReads, NeedsMoreReadsThanItSamples) {
  scratch_dir dir;
  write_file(dir.file("five.fq"), fastq(numbered_reads(5)));
  // Five of five is refused: the file must hold strictly more reads than are asked for, so four is
  // the largest sample here.
  auto r = run_cli({"sample_reads", "5", dir.file("o"), dir.file("five.fq")});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(message_of(r), "Error: the number of reads in the file is not greater than num_reads\n");
  r = run_cli({"sample_reads", "4", dir.file("o"), dir.file("five.fq")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto picked = parse_fastq(read_file(dir.file("o.fq")));
  ASSERT_EQ(picked.size(), 4u);
  // File order, each read whole.
  const auto all = numbered_reads(5);
  // The cursor moves forward only. A read out of file order, or with an unknown name, runs it to
  // the end and trips the assertion before all[at] is read out of bounds.
  size_t at = 0;
  for (const auto& rec : picked) {
    while (at < all.size() && all[at].name != rec.name) ++at;
    ASSERT_LT(at, all.size()) << rec.name;
    EXPECT_EQ(rec.seq, all[at].seq);
  }
  // The count is held in 32 unsigned bits, so -1 wraps to 4294967295 and is reported in that form.
  r = run_cli({"sample_reads", "-1", dir.file("o"), dir.file("five.fq")});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(message_of(r), "Error: Invalid number of reads: 4294967295\n");
}

TEST(SampleReads, PairsShareRecordNumbersAndStandardInputGivesTheSameSample) {
  scratch_dir dir;
  write_file(dir.file("a_1.fq"), fastq(numbered_reads(200, "/1")));
  write_gzip_file(dir.file("a_2.fq.gz"), fastq(numbered_reads(200, "/2")));
  auto r = run_cli({"sample_reads", "10", dir.file("p"), dir.file("a_1.fq"), dir.file("a_2.fq.gz")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto m1 = parse_fastq(read_file(dir.file("p_1.fq")));
  const auto m2 = parse_fastq(read_file(dir.file("p_2.fq")));
  ASSERT_EQ(m1.size(), 10u);
  ASSERT_EQ(m2.size(), 10u);
  int last = 0;
  for (size_t i = 0; i < m1.size(); ++i) {
    const std::string base = m1[i].name.substr(0, m1[i].name.size() - 2);
    EXPECT_EQ(m1[i].name, base + "/1");
    EXPECT_EQ(m2[i].name, base + "/2");
    const int number = std::stoi(base.substr(1));
    // Strictly rising numbers prove file order and rule out a record picked twice.
    EXPECT_GT(number, last);
    last = number;
  }
  // The sample reaches past the reservoir's first fill.
  EXPECT_GT(last, 10);

  // Reading the file a second time, instead of keeping the records, picks the same ones.
  ASSERT_EQ(sample_to_files(10, {dir.file("a_1.fq"), dir.file("a_2.fq.gz")}, dir.file("t"), 0), 0);
  EXPECT_EQ(read_file(dir.file("t_1.fq")), read_file(dir.file("p_1.fq")));
  EXPECT_EQ(read_file(dir.file("t_2.fq")), read_file(dir.file("p_2.fq")));

  // Standard input is read once and picks the same ones.
  r = run_cli({"sample_reads", "10", dir.file("s"), "-", dir.file("a_2.fq.gz")}, read_file(dir.file("a_1.fq")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("s_1.fq")), read_file(dir.file("p_1.fq")));
  EXPECT_EQ(read_file(dir.file("s_2.fq")), read_file(dir.file("p_2.fq")));

  // FASTA records stay FASTA.
  write_file(dir.file("r.fa"), ">a\nAC\n>b\nGT\n>c\nTT\n");
  r = run_cli({"sample_reads", "2", dir.file("f"), dir.file("r.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  // FASTA input still lands in f.fq. A FASTQ separator line would be a lone +, one character long,
  // and fail this check.
  for (const auto& line : lines_of(read_file(dir.file("f.fq"))))
    EXPECT_TRUE(line[0] == '>' || line.size() == 2) << line;
}

TEST(SampleReads, ASecondFileThatEndsEarlyIsAnError) {
  scratch_dir dir;
  write_file(dir.file("a_1.fq"), fastq(numbered_reads(50)));
  write_file(dir.file("a_2.fq"), fastq(numbered_reads(3)));
  auto r = run_cli({"sample_reads", "10", dir.file("p"), dir.file("a_1.fq"), dir.file("a_2.fq")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(message_of(r), "Error: FASTQ files are different length\n");
}

TEST(Raw2fasta, NumbersOnlyNonEmptyLines) {
  scratch_dir dir;
  write_file(dir.file("r.txt"), "ACGT\n\n   \n  GGA \r\nTT");
  auto r = run_cli({"raw2fasta", dir.file("r.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ">1\nACGT\n>2\nGGA\n>3\nTT\n");
  r = run_cli({"raw2fasta", dir.file("none.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(message_of(r), "ERROR: Cannot open RAW file, " + dir.file("none.txt") + "\n");
}

TEST(Subseq, CutsTheRegionAndItsReverseComplement) {
  scratch_dir dir;
  // The blank line inside the record is skipped and the pieces join to ACGTACCGGTTA, upper-cased.
  // Positions are one-based and include both ends, so 1..5 is ACGTA and 10..40 is cut to 10..12,
  // TTA.
  write_file(dir.file("c.fa"), ">chrX some words\nacgtA\n\nCCGGT\nTA\n");  // 12 bases
  const std::string head = "Chromosone Name: chrX some words\nChromosone Length: 12\n";
  struct subseq_case {
    std::string start, end;
    int status;
    std::string out;  // after the header lines for status 0 and 2
    std::string message;
  };
  for (const auto& c : std::vector<subseq_case>{
           {"1", "5", 0, "ACGTA\nTACGT\n", ""},
           {"3", "3", 0, "G\nC\n", ""},
           {"10", "40", 0, "TTA\nTAA\n", ""},   // cut at the sequence end
           {"13", "20", 0, "\n\n", ""},         // just past the end: two empty lines
           {"14", "20", 2, "", "ERROR: Start is past the end of the sequence (length 12)\n"},
           {"5", "4", 2, "", "ERROR: End before Start!"},
           {"0", "4", 2, "", "ERROR: Start must be 1 or more (positions are one based)\n"},
           {"x", "4", 3, "", "ERROR: Invalid start: x\n"},
       }) {
    auto r = run_cli({"subseq", dir.file("c.fa"), c.start, c.end});
    EXPECT_EQ(r.status, c.status) << c.start << ".." << c.end;
    EXPECT_EQ(message_of(r), c.message);
    const std::string params = "Parameters: [" + c.start + "," + c.end + "]\n";
    // A start past the end is reported after the header and parameter lines are out; the other
    // failures leave standard output empty.
    if (c.status == 0 || c.message.find("past the end") != std::string::npos)
      EXPECT_EQ(r.out, head + params + c.out) << c.start << ".." << c.end;
    else
      EXPECT_TRUE(r.out.empty());
  }
  write_file(dir.file("two.fa"), ">a\nAC\n>b\nGT\n");
  auto r = run_cli({"subseq", dir.file("two.fa"), "1", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(message_of(r), "ERROR: more than one sequence in " + dir.file("two.fa") + "\n");
  r = run_cli({"subseq", dir.file("none.fa"), "1", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(message_of(r), "ERROR: I'm sorry, the genome file cannot be opened. \n");
}

TEST(MergeSam, KeepsOnlyTheFirstFilesHeader) {
  scratch_dir dir;
  write_file(dir.file("a.sam"), "@HD\tVN:1.6\n@SQ\tSN:c\tLN:50\n\nr1\t0\tc\t1\t60\t4M\t*\t0\t0\tACGT\tIIII\n");
  // The @PG line occurs only in b.sam and is still dropped, so later headers are not merged in.
  // The blank line in a.sam vanishes too, and the blanks after II are trimmed.
  write_file(dir.file("b.sam"), "@HD\tVN:1.6\n@SQ\tSN:c\tLN:50\n@PG\tID:x\nr2\t4\t*\t0\t0\t*\t*\t0\t0\tAC\tII  \n");
  auto r = run_cli({"merge_sam", dir.file("a.sam"), dir.file("b.sam")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "@HD\tVN:1.6\n@SQ\tSN:c\tLN:50\nr1\t0\tc\t1\t60\t4M\t*\t0\t0\tACGT\tIIII\n"
            "r2\t4\t*\t0\t0\t*\t*\t0\t0\tAC\tII\n");
  r = run_cli({"merge_sam", dir.file("a.sam"), dir.file("none.sam")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(message_of(r), "Error cannot open: " + dir.file("none.sam") + "\n");
  // Although a.sam is readable, none of it may appear: a missing later file must be noticed before
  // output starts.
  EXPECT_TRUE(r.out.empty());
}

}  // namespace
