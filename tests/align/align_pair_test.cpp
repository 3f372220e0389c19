// The align command on read pairs end to end, on the lambda genome: pairs
// simulated here with their truth in the name, scored by check_pair, and
// samtools and Picard as real clients of the output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "cli/text.hpp"
#include "seq/bit_dna.hpp"
#include "seq/mt_random.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::lines_of;
using testing_support::read_file;
using testing_support::read_gzip_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;

bool installed(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::vector<std::vector<std::string>> records(const std::string& sam) {
  std::vector<std::vector<std::string>> out;
  for (const std::string& line : lines_of(sam))
    if (!line.empty() && line[0] != '@') out.push_back(split(line, '\t'));
  return out;
}

int flag_of(const std::vector<std::string>& rec) { return std::atoi(rec[1].c_str()); }

std::string revcomp(std::string s) {
  compleseq(s);
  return s;
}

// Pairs in the naming scheme of the pair simulator (n;chrom:pos;pos2;T;strand),
// templates of 300 +- 50, 1 % substitutions. Every 25th pair has a mate of
// random bases instead (mate 2, or mate 1 every 50th): its name says which.
struct simulated_pairs {
  std::string mate1, mate2;
  std::map<std::string, int> random_mate;  // pair name -> the random mate (0 or 1)
};

simulated_pairs simulate(const std::string& chrom, const std::string& seq, int n, uint64_t seed) {
  MT_random rng(seed);
  auto mutate = [&](std::string s) {
    for (char& c : s)
      if (rng.uniform() < 0.01) c = "ACGT"[(base_code(c) + 1 + static_cast<int>(rng.uniform() * 3)) % 4];
    return s;
  };
  auto random_bases = [&](size_t len) {
    std::string s(len, 'A');
    for (char& c : s) c = "ACGT"[static_cast<int>(rng.uniform() * 4)];
    return s;
  };
  simulated_pairs out;
  const std::string qual(100, 'I');
  for (int i = 1; i <= n; ++i) {
    const double u1 = rng.uniform() + 1e-12, u2 = rng.uniform();
    const int t = std::max(100, static_cast<int>(std::lround(300 + 50 * std::sqrt(-2 * std::log(u1)) *
                                                                  std::cos(6.283185307179586 * u2))));
    const size_t start = static_cast<size_t>(rng.uniform() * static_cast<double>(seq.size() - t));
    const bool strand = rng.uniform() < 0.5;
    std::string frag = seq.substr(start, static_cast<size_t>(t));
    if (strand) frag = revcomp(frag);
    std::string m1 = mutate(frag.substr(0, 100)), m2 = mutate(revcomp(frag.substr(frag.size() - 100)));
    const std::string name = std::to_string(i) + ";" + chrom + ":" + std::to_string(start + 1) + ";" +
                             std::to_string(start + 1 + t - 100) + ";" + std::to_string(t) + ";" +
                             (strand ? "1" : "0");
    if (i % 25 == 0) {
      const int which = i % 50 == 0 ? 0 : 1;
      (which == 0 ? m1 : m2) = random_bases(100);
      out.random_mate[name] = which;
    }
    out.mate1 += "@" + name + "/1\n" + m1 + "\n+\n" + qual + "\n";
    out.mate2 += "@" + name + "/2\n" + m2 + "\n+\n" + qual + "\n";
  }
  return out;
}

// Percentages of a check_pair summary by line title.
std::map<std::string, double> summary(const std::string& text) {
  std::map<std::string, double> pct;
  for (const std::string& line : lines_of(text)) {
    const size_t colon = line.find(':'), open = line.find('(');
    if (colon != std::string::npos && open != std::string::npos)
      pct[line.substr(0, colon)] = std::atof(line.c_str() + open + 1);
  }
  return pct;
}

class LambdaPairs : public testing::Test {
 protected:
  static constexpr int pairs = 2000;
  static void SetUpTestSuite() {
    dir = new scratch_dir;
    const std::string fasta = read_gzip_file(testing_support::shared_data_path("lambda_phage.fa.gz"));
    write_file(dir->file("lambda.fa"), fasta);
    const auto lines = lines_of(fasta);
    chrom = lines[0].substr(1, lines[0].find(' ') - 1);
    for (size_t i = 1; i < lines.size(); ++i) genome += str_toupper(lines[i]);
    auto idx = run_cli({"index", dir->file("lambda.fa"), "20", dir->file("lambda.pidx")});
    ASSERT_EQ(idx.status, 0) << idx.err;
    sim = new simulated_pairs(simulate(chrom, genome, pairs, 7));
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
  static std::string chrom, genome;
};

scratch_dir* LambdaPairs::dir = nullptr;
simulated_pairs* LambdaPairs::sim = nullptr;
std::string LambdaPairs::chrom, LambdaPairs::genome;

TEST_F(LambdaPairs, PairsMapWhereTheyCameFromAndArePairedProperly) {
  const auto first = align_pairs();
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(first.out == align_pairs().out) << "single-threaded runs differ";
  write_file(dir->file("p1.sam"), first.out);
  const auto check = run_cli({"check_pair", dir->file("p1.sam"), "10", std::to_string(pairs), "0", "0",
                              dir->file("p1")});
  ASSERT_EQ(check.status, 0) << check.err;
  auto pct = summary(check.out);
  // 80 pairs have a random mate and count as unmapped.
  EXPECT_GE(pct["Total reads mapped"], 95.9) << check.out;
  EXPECT_GE(pct["Total unique correct"], 99.5) << check.out;

  const auto recs = records(first.out);
  ASSERT_EQ(recs.size(), 2u * pairs);
  int proper = 0, real = 0;
  for (size_t i = 0; i + 1 < recs.size(); i += 2) {
    const auto &r1 = recs[i], &r2 = recs[i + 1];
    ASSERT_EQ(r1[0], r2[0]);
    EXPECT_TRUE(flag_of(r1) & 64);
    EXPECT_TRUE(flag_of(r2) & 128);
    const auto random = sim->random_mate.find(r1[0]);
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
  EXPECT_GE(proper, real * 97 / 100);
}

TEST_F(LambdaPairs, EveryPairIsWrittenOnceAsTwoLinesWithEightThreads) {
  const auto eight = align_pairs({"-p", "8"});
  ASSERT_EQ(eight.status, 0) << eight.err;
  std::map<std::string, int> lines;
  for (const auto& rec : records(eight.out)) lines[rec[0]] += (flag_of(rec) & 64) ? 1 : 10;
  EXPECT_EQ(lines.size(), static_cast<size_t>(pairs));
  for (const auto& [name, code] : lines) EXPECT_EQ(code, 11) << name;
}

TEST_F(LambdaPairs, MutatedGenomeWithTheMapStillMapsTheReads) {
  const auto mutated = run_cli({"random_genome", dir->file("lambda.fa"), "0.2", "0.05", "1", dir->file("mut")});
  ASSERT_EQ(mutated.status, 0) << mutated.err;
  const std::string mut_fa = read_file(dir->file("mut.fa"));
  std::string mut_seq;
  const auto lines = lines_of(mut_fa);
  for (size_t i = 1; i < lines.size(); ++i) mut_seq += str_toupper(lines[i]);
  const simulated_pairs m = simulate(chrom, mut_seq, pairs, 8);
  write_file(dir->file("m_1.fq"), m.mate1);
  write_file(dir->file("m_2.fq"), m.mate2);
  const auto r = align({"-1", dir->file("m_1.fq"), "-2", dir->file("m_2.fq")});
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(dir->file("m.sam"), r.out);
  const auto check = run_cli({"check_pair", dir->file("mut.fa.map"), dir->file("m.sam"), "10",
                              std::to_string(pairs), "0", "0", dir->file("m")});
  ASSERT_EQ(check.status, 0) << check.err;
  EXPECT_GE(summary(check.out)["Total unique correct"], 98.0) << check.out;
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
    EXPECT_EQ(records(r.out).size(), 16u) << a;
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
  for (const auto& rec : records(r.out)) {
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
  EXPECT_TRUE(records(read_file(d + "calmd.sam")) == records(r.out));

  if (!installed("PicardCommandLine")) GTEST_SKIP() << "Picard is not installed";
  ASSERT_EQ(shell("PicardCommandLine ValidateSamFile I=" + sam + " R=" + d + "lambda.fa MODE=SUMMARY >" + d +
                  "picard.out 2>" + d + "picard.err"),
            0)
      << read_file(d + "picard.out");
  EXPECT_NE(read_file(d + "picard.out").find("No errors found"), std::string::npos) << read_file(d + "picard.out");
}

}  // namespace
