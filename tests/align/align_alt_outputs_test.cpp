// The alternative outputs of align end to end on the lambda genome with a
// repeated stretch added: hybrid side files for single-end reads and pairs,
// all-hits lines and Novoalign-style lines, with samtools as a real client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

#include "cli/text.hpp"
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
using testing_support::write_file;

struct fastq_rec {
  std::string name, seq, qual;
};

std::vector<fastq_rec> fastq_records(const std::string& text) {
  const auto l = lines_of(text);
  std::vector<fastq_rec> out;
  for (size_t i = 0; i + 3 < l.size(); i += 4) {
    EXPECT_EQ(l[i][0], '@');
    EXPECT_EQ(l[i + 2], "+");
    out.push_back({l[i].substr(1), l[i + 1], l[i + 3]});
  }
  return out;
}

// The read name as the aligner writes it: up to the first blank, without a /1 or /2.
std::string bare_name(std::string name) {
  name = name.substr(0, name.find_first_of(" \t"));
  if (name.size() > 2 && name[name.size() - 2] == '/') name.resize(name.size() - 2);
  return name;
}

class LambdaAltOutputs : public testing::Test {
 protected:
  static constexpr int reads = 1500;
  static constexpr int pairs = 600;
  static void SetUpTestSuite() {
    dir = new scratch_dir;
    random_mate2 = new std::set<std::string>;
    std::string lambda = read_gzip_file(testing_support::source_path("data/lambda_phage.fa.gz"));
    std::string seq;
    for (const auto& line : lines_of(lambda))
      if (!line.empty() && line[0] != '>') seq += line;
    // A second chromosome repeating 3 kb of the first gives reads with two best hits.
    write_file(dir->file("ref.fa"), lambda + "\n>copy\n" + seq.substr(20000, 3000) + "\n");
    auto idx = run_cli({"index", dir->file("ref.fa"), "18", dir->file("ref.pidx")});
    ASSERT_EQ(idx.status, 0) << idx.err;
    auto single = run_cli({"single_reads", dir->file("ref.fa"), "100", std::to_string(reads), "2", "5"});
    ASSERT_EQ(single.status, 0) << single.err;
    write_file(dir->file("se.fq"), single.out);
    auto pr = run_cli({"pair_reads", dir->file("ref.fa"), "100", "100", std::to_string(pairs), "1", "300", "50", "3",
                       dir->file("pe")});
    ASSERT_EQ(pr.status, 0) << pr.err;
    // Every 20th pair gets a mate of random bases: its partner maps alone.
    auto m2 = lines_of(read_file(dir->file("pe_2.fq")));
    std::string mate2;
    for (size_t i = 0; i + 3 < m2.size(); i += 4) {
      if ((i / 4) % 20 == 7) {
        uint64_t x = i + 1;
        for (char& c : m2[i + 1]) {
          x = x * 6364136223846793005ULL + 1442695040888963407ULL;
          c = "ACGT"[x >> 62];
        }
        random_mate2->insert(m2[i + 1]);
      }
      for (size_t k = 0; k < 4; ++k) mate2 += m2[i + k] + "\n";
    }
    write_file(dir->file("pe_2.fq"), mate2);
  }
  static void TearDownTestSuite() {
    delete random_mate2;
    delete dir;
  }
  static testing_support::cli_result align(std::vector<std::string> args) {
    args.insert(args.begin(), {"align", dir->file("ref.pidx")});
    return run_cli(args);
  }
  static scratch_dir* dir;
  static std::set<std::string>* random_mate2;  // the mate-2 sequences made random
};

scratch_dir* LambdaAltOutputs::dir = nullptr;
std::set<std::string>* LambdaAltOutputs::random_mate2 = nullptr;

TEST_F(LambdaAltOutputs, HybridSingleEndReadsAppearOnceInTheSamOrTheSideFile) {
  const auto input = fastq_records(read_file(dir->file("se.fq")));
  ASSERT_EQ(input.size(), static_cast<size_t>(reads));
  std::map<std::string, const fastq_rec*> by_name;
  for (const auto& r : input) by_name[bare_name(r.name)] = &r;
  for (const char* threads : {"1", "8"}) {
    const std::string prefix = dir->file(std::string("hyb") + threads);
    const auto r = align({"-1", dir->file("se.fq"), "-p", threads, "-y", prefix});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, int> seen;
    for (const auto& rec : record_fields(r.out)) {
      EXPECT_FALSE(flag_of(rec) & 4) << "unmapped read in the SAM: " << rec[0];
      ++seen[rec[0]];
    }
    const size_t in_sam = seen.size();
    const auto side = fastq_records(read_file(prefix + ".fq"));
    for (const auto& f : side) {
      ++seen[f.name];
      // Written as it was read.
      ASSERT_TRUE(by_name.count(f.name)) << f.name;
      EXPECT_EQ(f.seq, by_name[f.name]->seq);
      EXPECT_EQ(f.qual, by_name[f.name]->qual);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(reads)) << threads;
    for (const auto& [name, n] : seen) EXPECT_EQ(n, 1) << name << " at -p " << threads;
    // Random reads and reads of the repeat go to the side file; most reads stay in the SAM.
    EXPECT_GT(side.size(), static_cast<size_t>(reads) * 4 / 100);
    EXPECT_GT(in_sam, static_cast<size_t>(reads) * 75 / 100);
  }
  // The side file aligned on its own and merged with the main SAM is valid SAM.
  const auto main_run = align({"-1", dir->file("se.fq"), "-p", "1", "-y", dir->file("merge")});
  ASSERT_EQ(main_run.status, 0);
  write_file(dir->file("main.sam"), main_run.out);
  const auto rest = align({"-1", dir->file("merge.fq"), "-p", "1"});
  ASSERT_EQ(rest.status, 0) << rest.err;
  write_file(dir->file("rest.sam"), rest.out);
  const auto merged = run_cli({"merge_sam", dir->file("main.sam"), dir->file("rest.sam")});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(record_fields(merged.out).size(), static_cast<size_t>(reads));
  if (installed("samtools")) {
    write_file(dir->file("merged.sam"), merged.out);
    EXPECT_EQ(shell("samtools quickcheck -u " + dir->file("merged.sam")), 0);
    EXPECT_EQ(shell("samtools view -c " + dir->file("merged.sam") + " >/dev/null 2>&1"), 0);
  }
}

TEST_F(LambdaAltOutputs, HybridPairsGoToBothSideFilesInStep) {
  for (const char* threads : {"1", "8"}) {
    const std::string prefix = dir->file(std::string("phyb") + threads);
    const auto r = align({"-1", dir->file("pe_1.fq"), "-2", dir->file("pe_2.fq"), "-p", threads, "-y", prefix});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, int> lines;
    for (const auto& rec : record_fields(r.out)) {
      lines[rec[0]] += (flag_of(rec) & 64) ? 1 : 10;
      // A lone mapped mate without long gaps never stays in the SAM.
      EXPECT_FALSE(flag_of(rec) & 4) << rec[0];
    }
    for (const auto& [name, code] : lines) EXPECT_EQ(code, 11) << name;
    const auto side1 = fastq_records(read_file(prefix + "_1.fq"));
    const auto side2 = fastq_records(read_file(prefix + "_2.fq"));
    ASSERT_EQ(side1.size(), side2.size());
    size_t random_mates = 0;
    for (size_t i = 0; i < side1.size(); ++i) {
      ASSERT_GT(side1[i].name.size(), 2u);
      const std::string name = side1[i].name.substr(0, side1[i].name.size() - 2);
      EXPECT_EQ(side1[i].name, name + "/1");
      EXPECT_EQ(side2[i].name, name + "/2");
      EXPECT_EQ(lines.count(name), 0u) << name << " in the SAM and the side files";
      lines[name] = 11;
      random_mates += random_mate2->count(side2[i].seq);
    }
    EXPECT_EQ(lines.size(), static_cast<size_t>(pairs)) << threads;
    // Every pair with a random mate 2 has its mate 1 mapped alone: both go to the side files.
    EXPECT_EQ(random_mates, random_mate2->size());
  }
}

TEST_F(LambdaAltOutputs, AllHitsLinesAreValidSecondaryRecords) {
  const auto r = align({"-1", dir->file("se.fq"), "-p", "2", "--all_hits", "-n", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, int> primary, secondary;
  for (const auto& rec : record_fields(r.out)) {
    const int flag = flag_of(rec);
    if (flag & 256) {
      EXPECT_TRUE(flag == 256 || flag == 272) << flag;
      EXPECT_EQ(rec[4], "0");
      ++secondary[rec[0]];
    } else {
      ++primary[rec[0]];
    }
    for (const auto& field : rec) EXPECT_NE(field.rfind("XA:Z:", 0), 0u) << rec[0];
  }
  EXPECT_EQ(primary.size(), static_cast<size_t>(reads));
  for (const auto& [name, n] : primary) EXPECT_EQ(n, 1) << name;
  // Reads of the repeated stretch have a further line; -n 1 allows at most two.
  EXPECT_GT(secondary.size(), 20u);
  for (const auto& [name, n] : secondary) EXPECT_LE(n, 2) << name;
  if (installed("samtools")) {
    write_file(dir->file("all.sam"), r.out);
    EXPECT_EQ(shell("samtools quickcheck -u " + dir->file("all.sam")), 0);
    EXPECT_EQ(shell("samtools view -c -f 256 " + dir->file("all.sam") + " >/dev/null 2>&1"), 0);
  }
}

TEST_F(LambdaAltOutputs, NovoLinesOnePerReadWithoutHeader) {
  const auto r = align({"-1", dir->file("se.fq"), "-p", "2", "--novo"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, int> kinds;
  std::set<std::string> names;
  for (const auto& line : lines_of(r.out)) {
    if (line.empty()) continue;
    ASSERT_NE(line[0], '@');
    const auto f = split(line, '\t');
    ASSERT_GE(f.size(), 5u) << line;
    EXPECT_EQ(f[1], "S");
    names.insert(f[0]);
    ++kinds[f[4]];
    if (f[4] == "U") {
      // The variant list is the last field; an exact match leaves it empty.
      ASSERT_GE(f.size(), 13u) << line;
      EXPECT_TRUE(f[9] == "F" || f[9] == "R");
    } else if (f[4] == "R") {
      EXPECT_EQ(f.size(), 6u) << line;
    } else {
      EXPECT_EQ(f[4], "NM") << line;
    }
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(reads));
  EXPECT_GT(kinds["U"], reads * 8 / 10);
  EXPECT_GT(kinds["R"], 20);
  EXPECT_GT(kinds["NM"], 20);
}

// The header lines of a SAM text but the @PG line, which holds the command line.
std::vector<std::string> header_but_program(const std::string& sam) {
  std::vector<std::string> header;
  for (const auto& line : lines_of(sam))
    if (!line.empty() && line[0] == '@' && line.rfind("@PG\t", 0) != 0) header.push_back(line);
  return header;
}

TEST_F(LambdaAltOutputs, PairedRunsIgnoreAllHitsAndNovo) {
  const std::vector<std::string> mates = {"-1", dir->file("pe_1.fq"), "-2", dir->file("pe_2.fq")};
  const auto plain = align(mates);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_GT(header_but_program(plain.out).size(), 1u);
  for (const char* option : {"--all_hits", "--novo"}) {
    auto args = mates;
    args.push_back(option);
    const auto r = align(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(record_fields(r.out) == record_fields(plain.out)) << option;
    // SAM records come with their header, so that samtools takes the file.
    EXPECT_EQ(header_but_program(r.out), header_but_program(plain.out)) << option;
    EXPECT_EQ(lines_of(r.out)[0], "@HD\tVN:1.4") << option;
    if (installed("samtools")) {
      write_file(dir->file("ignored.sam"), r.out);
      EXPECT_EQ(shell("samtools quickcheck " + dir->file("ignored.sam")), 0) << option;
    }
  }
}

TEST_F(LambdaAltOutputs, AFailedSideFileWriteFailsTheRun) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(symlink("/dev/full", dir->file("full.fq").c_str()), 0);
  const auto r = align({"-1", dir->file("se.fq"), "-y", dir->file("full")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("ERROR: Could not write hybrid file: " + dir->file("full.fq")), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Alignment complete!"), std::string::npos);
}

}  // namespace
