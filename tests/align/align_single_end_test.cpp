// The align command end to end on the lambda genome: index, simulated reads,
// alignment, scoring by check_single, and samtools as a real client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "cli/text.hpp"
#include "support/cli.hpp"
#include "align/support/sam_fixtures.hpp"

namespace {

using testing_support::installed;
using testing_support::lines_of;
using testing_support::read_file;
using testing_support::read_gzip_file;
using testing_support::record_lines;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::shell;
using testing_support::summary_percentages;
using testing_support::write_file;
using testing_support::write_gzip_file;

// Keys each record by the text before its first tab, the read name, and counts how often it
// occurs. A read written twice shows as 2, and a lost read leaves the map one entry short, so size
// and values together show whether each read came out once.
std::map<std::string, int> name_counts(const std::string& sam) {
  std::map<std::string, int> counts;
  for (const std::string& line : record_lines(sam)) ++counts[line.substr(0, line.find('\t'))];
  return counts;
}

// One lambda index and read set shared by the tests of this file.
class LambdaRun : public testing::Test {
 protected:
  // Runs once, ahead of the tests, which then share the index and reads.fq. They also write their
  // own files into this same directory, so a new test needs file names that do not replace these
  // two.
  static void SetUpTestSuite() {
    dir = new scratch_dir;
    write_file(dir->file("lambda.fa"), read_gzip_file(testing_support::source_path("data/lambda_phage.fa.gz")));
    auto idx = run_cli({"index", dir->file("lambda.fa"), "20", dir->file("lambda.pidx")});
    ASSERT_EQ(idx.status, 0) << idx.err;
    auto reads = run_cli({"single_reads", dir->file("lambda.fa"), "100", "2000", "1", "2"});
    ASSERT_EQ(reads.status, 0) << reads.err;
    write_file(dir->file("reads.fq"), reads.out);
  }
  static void TearDownTestSuite() { delete dir; }
  // Puts the subcommand and the index path in front of the caller's arguments; args is a copy, so
  // the caller's list stays as it was.
  static testing_support::cli_result align(std::vector<std::string> args) {
    args.insert(args.begin(), {"align", dir->file("lambda.pidx")});
    return run_cli(args);
  }
  // A pointer, so that the directory lives from SetUpTestSuite to TearDownTestSuite. It is null
  // before that, and the tests may use it only in between.
  static scratch_dir* dir;
};

scratch_dir* LambdaRun::dir = nullptr;

TEST_F(LambdaRun, MapsSimulatedReadsAccuratelyAndRepeatably) {
  const auto first = align({"-1", dir->file("reads.fq")});
  ASSERT_EQ(first.status, 0) << first.err;
  const auto second = align({"-1", dir->file("reads.fq")});
  EXPECT_TRUE(first.out == second.out);
  write_file(dir->file("p1.sam"), first.out);
  auto check = run_cli({"check_single", dir->file("p1.sam"), "20", "2000", "20", dir->file("p1")});
  ASSERT_EQ(check.status, 0) << check.err;
  // 2 % of the reads are random bases: the rest must map, and map right.
  auto pct = summary_percentages(check.out);
  // Of all reads 98 % come from the genome and 99 % of those must map, so the floor is 0.99 * 98 =
  // 97.02 % of the total.
  EXPECT_GE(pct["Total reads mapped"], 0.99 * 98.0) << check.out;
  EXPECT_GE(pct["Total unique correct"], 99.5) << check.out;

  const auto eight = align({"-1", dir->file("reads.fq"), "-p", "8"});
  ASSERT_EQ(eight.status, 0) << eight.err;
  // With eight threads the test asks for the same names once each; it compares neither the order
  // of the records nor their placements.
  const auto counts = name_counts(eight.out);
  EXPECT_EQ(counts.size(), 2000u);
  for (const auto& [name, n] : counts) EXPECT_EQ(n, 1) << name;
  EXPECT_EQ(name_counts(first.out), counts);
}

TEST_F(LambdaRun, FastaGzipAndShortReadsKeepEveryRecord) {
  const std::string fq = read_file(dir->file("reads.fq"));
  const auto plain = align({"-1", dir->file("reads.fq")});
  write_gzip_file(dir->file("reads.fq.gz"), fq);
  const auto gz = align({"-1", dir->file("reads.fq.gz")});
  ASSERT_EQ(gz.status, 0) << gz.err;
  EXPECT_TRUE(record_lines(gz.out) == record_lines(plain.out));

  // The same reads as FASTA: the same placements, QUAL "*".
  std::string fa;
  const auto lines = lines_of(fq);
  // Takes four lines per read; i + 3 < size leaves out an incomplete group at the end. Appending
  // from position 1 drops the '@' of the name line, as '>' has already been written.
  for (size_t i = 0; i + 3 < lines.size(); i += 4) {
    fa += '>';
    fa.append(lines[i], 1);
    fa += '\n';
    fa += lines[i + 1];
    fa += '\n';
  }
  write_file(dir->file("reads.fa"), fa);
  const auto fasta = align({"-1", dir->file("reads.fa")});
  ASSERT_EQ(fasta.status, 0) << fasta.err;
  const auto fq_records = record_lines(plain.out), fa_records = record_lines(fasta.out);
  ASSERT_EQ(fa_records.size(), 2000u);
  for (size_t i = 0; i < fa_records.size(); ++i) {
    const auto a = split(fq_records[i], '\t'), b = split(fa_records[i], '\t');
    EXPECT_EQ(b[10], "*");
    // Compares name, flag, contig, position, CIGAR and SEQ. MAPQ (column 4) and the tags are left
    // out. Pairing by index i relies on both runs writing their records in input order.
    for (int f : {0, 1, 2, 3, 5, 9}) EXPECT_EQ(a[f], b[f]) << fa_records[i];
  }

  // Reads cut below the minimum length are written unmapped, never dropped.
  std::string mixed;
  // The first 400 lines give 100 reads, cut in turn to 50 and 49 bases: i = 4 is read 1, which is
  // odd and gets 49. SEQ and QUAL are cut alike, since FASTQ needs them equally long.
  for (size_t i = 0; i + 3 < lines.size() && i < 400; i += 4) {
    const size_t len = (i / 4) % 2 ? 49 : 50;
    mixed += lines[i] + "\n" + lines[i + 1].substr(0, len) + "\n+\n" + lines[i + 3].substr(0, len) + "\n";
  }
  write_file(dir->file("short.fq"), mixed);
  const auto short_run = align({"-1", dir->file("short.fq")});
  ASSERT_EQ(short_run.status, 0) << short_run.err;
  const auto short_records = record_lines(short_run.out);
  ASSERT_EQ(short_records.size(), 100u);
  // Odd records are the 49-base reads, and flag 4 means unmapped. The 50-base reads are merely
  // counted, not required to map.
  for (size_t i = 1; i < short_records.size(); i += 2) EXPECT_EQ(split(short_records[i], '\t')[1], "4");
}

TEST_F(LambdaRun, SamtoolsAcceptsTheOutputAndAgreesWithNmAndMd) {
  if (!installed("samtools")) GTEST_SKIP() << "samtools is not installed";
  // Unknown bases in the reads as well: their tags must still match SEQ.
  std::string fq = read_file(dir->file("reads.fq"));
  auto lines = lines_of(fq);
  std::string with_n;
  for (size_t i = 0; i + 3 < lines.size(); i += 4) {
    std::string seq = lines[i + 1];
    // Reads 0, 3, 6 and so on get two unknown bases. The fixed positions need a read of at least
    // 62 bases.
    if ((i / 4) % 3 == 0) seq[17] = seq[61] = 'N';
    with_n += lines[i] + "\n" + seq + "\n+\n" + lines[i + 3] + "\n";
  }
  write_file(dir->file("n.fq"), with_n);
  const auto r = align({"-1", dir->file("n.fq"), "--rg", "grp", "--lb", "lib", "-p", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string sam = dir->file("n.sam"), d = dir->path() + "/";
  write_file(sam, r.out);
  EXPECT_EQ(shell("samtools quickcheck " + sam), 0);
  EXPECT_EQ(shell("samtools view -b -o " + d + "n.bam " + sam + " 2>" + d + "view.err"), 0);
  // An empty error file is asked for besides exit status 0, because samtools can print warnings
  // and still succeed.
  EXPECT_EQ(read_file(d + "view.err"), "");
  EXPECT_EQ(shell("samtools flagstat " + sam + " >" + d + "flagstat 2>" + d + "flagstat.err"), 0);
  EXPECT_EQ(read_file(d + "flagstat.err"), "");
  EXPECT_NE(read_file(d + "flagstat").find("2000 + 0 in total"), std::string::npos);
  ASSERT_EQ(shell("samtools faidx " + d + "lambda.fa"), 0);
  // calmd reports every NM or MD that differs from its own on standard error.
  EXPECT_EQ(shell("samtools calmd " + sam + " " + d + "lambda.fa >" + d + "calmd.sam 2>" + d + "calmd.err"), 0);
  EXPECT_EQ(read_file(d + "calmd.err"), "");
  int with_md = 0;
  for (const std::string& line : record_lines(r.out)) with_md += line.find("\tMD:Z:") != std::string::npos;
  // Without this count the calmd check could pass on records that carry no MD tag, as there would
  // be nothing to differ from. Some 1960 of the 2000 reads come from the genome, so 1900 leaves
  // room for a few unmapped ones.
  EXPECT_GT(with_md, 1900);
}

}  // namespace
