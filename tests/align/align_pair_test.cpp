// The align command on read pairs end to end, on the lambda genome: pairs
// simulated with their truth in the name, scored by check_pair, and samtools
// and Picard as real clients of the output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "cli/text.hpp"
#include "seq/mt_random.hpp"
#include "support/cli.hpp"
#include "align/support/sam_fixtures.hpp"

namespace {

using testing_support::flag_of;
using testing_support::installed;
using testing_support::lines_of;
using testing_support::read_file;
using testing_support::read_gzip_file;
using testing_support::record_fields;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::shell;
using testing_support::summary_percentages;
using testing_support::write_file;

// Pairs from pair_reads (2 x 100 bases, templates of 300 +- 50, 1 %
// substitutions, 2 % random pairs); in every 25th pair one mate is then made
// random bases (mate 2, or mate 1 every 50th), and the pair's name says which.
struct simulated_pairs {
  std::string mate1, mate2;
  std::map<std::string, int> random_mate;  // pair name -> the random mate (0 or 1)
};

simulated_pairs simulate(const scratch_dir& dir, const std::string& fasta, int n, const std::string& prefix) {
  const auto r = run_cli({"pair_reads", fasta, "100", "100", std::to_string(n), "1", "300", "50", "2",
                          dir.file(prefix)});
  EXPECT_EQ(r.status, 0) << r.err;
  auto m1 = lines_of(read_file(dir.file(prefix + "_1.fq")));
  auto m2 = lines_of(read_file(dir.file(prefix + "_2.fq")));
  MT_random rng(5);
  simulated_pairs out;
  for (size_t i = 0; i + 3 < m1.size(); i += 4) {
    const size_t pair = i / 4 + 1;
    if (pair % 25 == 0) {
      const int which = pair % 50 == 0 ? 0 : 1;
      std::string& seq = which == 0 ? m1[i + 1] : m2[i + 1];
      for (char& c : seq) c = "ACGT"[static_cast<int>(rng.uniform() * 4)];
      const std::string name = m1[i].substr(1, m1[i].find('/') - 1);
      out.random_mate[name] = which;
    }
    for (size_t k = 0; k < 4; ++k) {
      out.mate1 += m1[i + k] + "\n";
      out.mate2 += m2[i + k] + "\n";
    }
  }
  return out;
}

class LambdaPairs : public testing::Test {
 protected:
  static constexpr int pairs = 2000;
  static void SetUpTestSuite() {
    dir = new scratch_dir;
    write_file(dir->file("lambda.fa"), read_gzip_file(testing_support::source_path("data/lambda_phage.fa.gz")));
    auto idx = run_cli({"index", dir->file("lambda.fa"), "20", dir->file("lambda.pidx")});
    ASSERT_EQ(idx.status, 0) << idx.err;
    sim = new simulated_pairs(simulate(*dir, dir->file("lambda.fa"), pairs, "sim"));
    write_file(dir->file("r_1.fq"), sim->mate1);
    write_file(dir->file("r_2.fq"), sim->mate2);
  }
  static void TearDownTestSuite() {
    delete sim;
    delete dir;
  }
  static testing_support::cli_result align(std::vector<std::string> args) {
    args.insert(args.begin(), {"align", dir->file("lambda.pidx")});
    return run_cli(args);
  }
  static testing_support::cli_result align_pairs(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-1", dir->file("r_1.fq"), "-2", dir->file("r_2.fq")};
    args.insert(args.end(), extra.begin(), extra.end());
    return align(args);
  }
  static scratch_dir* dir;
  static simulated_pairs* sim;
};

scratch_dir* LambdaPairs::dir = nullptr;
simulated_pairs* LambdaPairs::sim = nullptr;

TEST_F(LambdaPairs, PairsMapWhereTheyCameFromAndArePairedProperly) {
  const auto first = align_pairs();
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(first.out == align_pairs().out) << "single-threaded runs differ";
  write_file(dir->file("p1.sam"), first.out);
  const auto check = run_cli({"check_pair", dir->file("p1.sam"), "10", std::to_string(pairs), "0", "0",
                              dir->file("p1")});
  ASSERT_EQ(check.status, 0) << check.err;
  auto pct = summary_percentages(check.out);
  // 2 % random pairs, and 80 pairs with a random mate, count as unmapped.
  EXPECT_GE(pct["Total reads mapped"], 94.0) << check.out;
  EXPECT_GE(pct["Total unique correct"], 99.5) << check.out;

  const auto recs = record_fields(first.out);
  ASSERT_EQ(recs.size(), 2u * pairs);
  int proper = 0, real = 0, random_pairs = 0;
  for (size_t i = 0; i + 1 < recs.size(); i += 2) {
    const auto &r1 = recs[i], &r2 = recs[i + 1];
    ASSERT_EQ(r1[0], r2[0]);
    EXPECT_TRUE(flag_of(r1) & 64);
    EXPECT_TRUE(flag_of(r2) & 128);
    const auto random = sim->random_mate.find(r1[0]);
    if (r1[0].find(";*:*;") != std::string::npos) {
      // A pair of random bases maps nowhere.
      EXPECT_EQ(flag_of(r1), 77) << r1[0];
      EXPECT_EQ(flag_of(r2), 141) << r1[0];
      ++random_pairs;
      continue;
    }
    if (random == sim->random_mate.end()) {
      ++real;
      proper += (flag_of(r1) & 2) != 0;
      continue;
    }
    // The real mate is placed, the random one left unmapped next to it.
    const auto& mapped = random->second == 0 ? r2 : r1;
    const auto& unmapped = random->second == 0 ? r1 : r2;
    EXPECT_FALSE(flag_of(mapped) & 4) << mapped[0];
    EXPECT_TRUE(flag_of(unmapped) & 4) << unmapped[0];
    EXPECT_EQ(unmapped[6], mapped[2]);
    EXPECT_EQ(unmapped[7], mapped[3]);
  }
  EXPECT_GT(random_pairs, 10);
  EXPECT_GE(proper, real * 97 / 100);
}

TEST_F(LambdaPairs, EveryPairIsWrittenOnceAsTwoLinesWithEightThreads) {
  const auto eight = align_pairs({"-p", "8"});
  ASSERT_EQ(eight.status, 0) << eight.err;
  std::map<std::string, int> lines;
  for (const auto& rec : record_fields(eight.out)) lines[rec[0]] += (flag_of(rec) & 64) ? 1 : 10;
  EXPECT_EQ(lines.size(), static_cast<size_t>(pairs));
  for (const auto& [name, code] : lines) EXPECT_EQ(code, 11) << name;
}

TEST_F(LambdaPairs, MutatedGenomeWithTheMapStillMapsTheReads) {
  const auto mutated = run_cli({"random_genome", dir->file("lambda.fa"), "0.2", "0.05", "1", dir->file("mut")});
  ASSERT_EQ(mutated.status, 0) << mutated.err;
  const simulated_pairs m = simulate(*dir, dir->file("mut.fa"), pairs, "msim");
  write_file(dir->file("m_1.fq"), m.mate1);
  write_file(dir->file("m_2.fq"), m.mate2);
  const auto r = align({"-1", dir->file("m_1.fq"), "-2", dir->file("m_2.fq")});
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(dir->file("m.sam"), r.out);
  const auto check = run_cli({"check_pair", dir->file("mut.fa.map"), dir->file("m.sam"), "10",
                              std::to_string(pairs), "0", "0", dir->file("m")});
  ASSERT_EQ(check.status, 0) << check.err;
  EXPECT_GE(summary_percentages(check.out)["Total unique correct"], 98.0) << check.out;
}

TEST_F(LambdaPairs, MateFilesOfDifferentLengthFailAfterWritingTheirPairs) {
  const auto m1 = lines_of(sim->mate1), m2 = lines_of(sim->mate2);
  std::string ten, eight;
  for (size_t i = 0; i < 40; ++i) ten += m1[i] + "\n";
  for (size_t i = 0; i < 32; ++i) eight += m2[i] + "\n";
  write_file(dir->file("ten.fq"), ten);
  write_file(dir->file("eight.fq"), eight);
  for (const auto& [a, b] : {std::pair{"ten.fq", "eight.fq"}, std::pair{"eight.fq", "ten.fq"}}) {
    const auto r = align({"-1", dir->file(a), "-2", dir->file(b)});
    EXPECT_NE(r.status, 0) << a;
    EXPECT_NE(r.err.find("ERROR: files not the same length ... "), std::string::npos) << r.err;
    EXPECT_EQ(record_fields(r.out).size(), 16u) << a;
  }
}

TEST_F(LambdaPairs, SamtoolsAndPicardAcceptTheOutput) {
  if (!installed("samtools")) GTEST_SKIP() << "samtools is not installed";
  const auto r = align_pairs({"--rg", "grp", "--sm", "sample", "--pl", "ILLUMINA", "-p", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string d = dir->path() + "/", sam = d + "c.sam";
  write_file(sam, r.out);
  EXPECT_EQ(shell("samtools quickcheck " + sam), 0);

  // flagstat counts what our FLAGs say.
  int proper = 0, both = 0, singletons = 0;
  for (const auto& rec : record_fields(r.out)) {
    const int f = flag_of(rec);
    proper += (f & 2) && !(f & 4);
    both += !(f & 4) && !(f & 8);
    singletons += !(f & 4) && (f & 8);
  }
  ASSERT_EQ(shell("samtools flagstat " + sam + " >" + d + "flagstat 2>" + d + "flagstat.err"), 0);
  EXPECT_EQ(read_file(d + "flagstat.err"), "");
  const std::string stat = read_file(d + "flagstat");
  EXPECT_NE(stat.find(std::to_string(2 * pairs) + " + 0 in total"), std::string::npos) << stat;
  EXPECT_NE(stat.find(std::to_string(proper) + " + 0 properly paired"), std::string::npos) << stat;
  EXPECT_NE(stat.find(std::to_string(both) + " + 0 with itself and mate mapped"), std::string::npos) << stat;
  EXPECT_NE(stat.find(std::to_string(singletons) + " + 0 singletons"), std::string::npos) << stat;

  // fixmate and sort take it without a word; calmd agrees with NM and MD.
  EXPECT_EQ(shell("samtools sort -n -o " + d + "n.bam " + sam + " 2>" + d + "sort.err"), 0);
  EXPECT_EQ(shell("samtools fixmate -m " + d + "n.bam " + d + "fm.bam 2>>" + d + "sort.err"), 0);
  EXPECT_EQ(shell("samtools sort -o " + d + "s.bam " + d + "fm.bam 2>>" + d + "sort.err"), 0);
  EXPECT_EQ(read_file(d + "sort.err"), "");
  ASSERT_EQ(shell("samtools faidx " + d + "lambda.fa"), 0);
  EXPECT_EQ(shell("samtools calmd " + sam + " " + d + "lambda.fa >" + d + "calmd.sam 2>" + d + "calmd.err"), 0);
  EXPECT_EQ(read_file(d + "calmd.err"), "");
  EXPECT_TRUE(record_fields(read_file(d + "calmd.sam")) == record_fields(r.out));

  if (!installed("PicardCommandLine")) GTEST_SKIP() << "Picard is not installed";
  ASSERT_EQ(shell("PicardCommandLine ValidateSamFile I=" + sam + " R=" + d + "lambda.fa MODE=SUMMARY >" + d +
                  "picard.out 2>" + d + "picard.err"),
            0)
      << read_file(d + "picard.out");
  EXPECT_NE(read_file(d + "picard.out").find("No errors found"), std::string::npos) << read_file(d + "picard.out");
}

}  // namespace
