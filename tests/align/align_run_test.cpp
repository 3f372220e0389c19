// The bound run: the record points at the objects of its own run, and a mini
// run of the tests (index builder and the run's loader) aligns exactly like
// the align command on the same reference and reads.
#include "align/align_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "align/align_options.hpp"
#include "align/support/mini_run.hpp"
#include "align/support/sam_fixtures.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::mini_run;
using testing_support::random_dna;
using testing_support::revcomp;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;

TEST(BindRun, PointsTheRecordAtTheRunsOwnObjects) {
  struct shape {
    bool paired, hybrid;
  };
  for (const shape s : {shape{false, false}, shape{true, false}, shape{false, true}, shape{true, true}}) {
    align_run_t run;
    run.params.paired = s.paired;
    run.params.hybrid = s.hybrid;
    bind_run(run);
    const pike_params_t& p = run.params;
    const std::string label = std::string(s.paired ? "paired" : "single") + (s.hybrid ? " hybrid" : "");
    EXPECT_EQ(p.pen, &run.pen) << label;
    EXPECT_EQ(p.mm_table, run.mm_table.data()) << label;
    EXPECT_EQ(p.reader1, &run.reader1) << label;
    EXPECT_EQ(p.reader2, s.paired ? &run.reader2 : nullptr) << label;
    EXPECT_EQ(p.hybrid_out1, s.hybrid ? &run.hybrid_file1 : nullptr) << label;
    EXPECT_EQ(p.hybrid_out2, s.hybrid && s.paired ? &run.hybrid_file2 : nullptr) << label;
    EXPECT_EQ(p.genome, &run.genome) << label;
    EXPECT_EQ(p.chr_starts, &run.chr_starts) << label;
    EXPECT_EQ(p.chr_by_start, &run.chr_by_start) << label;
    EXPECT_EQ(p.index_entries, &run.index_entries) << label;
    EXPECT_EQ(p.buckets, &run.buckets) << label;
    EXPECT_EQ(p.input_lock, &run.input_lock) << label;
    EXPECT_EQ(p.output_lock, &run.output_lock) << label;
    EXPECT_EQ(p.stats_lock, &run.stats_lock) << label;
    EXPECT_EQ(p.status, &run.status) << label;
    EXPECT_EQ(p.order, &run.order) << label;
    EXPECT_EQ(p.mm_table[0xFF], 4) << label;  // the table is built with the run
  }
}

TEST(BindRun, TheOptionsLeaveTheRunBoundForWhatTheyChose) {
  scratch_dir dir;
  write_file(dir.file("r.fq"), "@r\nACGT\n+\nIIII\n");
  align_run_t run;
  std::ostringstream err;
  auto* old = std::cerr.rdbuf(err.rdbuf());
  const int status = read_align_options(
      {"idx.pidx", "-1", dir.file("r.fq"), "-2", dir.file("r.fq"), "-y", dir.file("side"), "-r", "3"}, run);
  std::cerr.rdbuf(old);
  ASSERT_EQ(status, 0) << err.str();
  const pike_params_t& p = run.params;
  EXPECT_EQ(p.reader2, &run.reader2);
  EXPECT_EQ(p.hybrid_out1, &run.hybrid_file1);
  EXPECT_EQ(p.hybrid_out2, &run.hybrid_file2);
  EXPECT_TRUE(run.hybrid_file1.is_open());
  EXPECT_TRUE(run.hybrid_file2.is_open());
  EXPECT_EQ(p.pen->fixed_mm, 3);  // the prototype the record points at holds the options
}

// The same reference and reads through a mini run's worker and through the
// command give the same records, so tests on a mini run test the real thing.
TEST(MiniRun, AlignsLikeTheAlignCommand) {
  std::string chr1 = random_dna(20000, 51), chr2 = random_dna(8000, 52);
  const std::string repeat = random_dna(300, 53);
  chr1.replace(5000, 300, repeat);
  chr2.replace(2000, 300, repeat);
  const std::vector<std::pair<std::string, std::string>> chroms = {{"chr1", chr1}, {"chr2", chr2}};

  std::string fq;
  MT_random rng(5);
  const std::string genome = chr1 + chr2;
  for (int i = 0; i < 200; ++i) {
    std::string seq = genome.substr(rng.genrand64_int64() % (genome.size() - 100), 100);
    for (int e = 0; e < static_cast<int>(rng.genrand64_int64() % 5); ++e)
      seq[rng.genrand64_int64() % 100] = "ACGTN"[rng.genrand64_int64() % 5];
    if (i % 9 == 0) seq.erase(40 + rng.genrand64_int64() % 20, 3);  // a deletion for the gapped stage
    if (rng.genrand64_int64() % 2) seq = revcomp(seq);
    fq += "@read" + std::to_string(i) + "\n" + seq + "\n+\n" + std::string(seq.size(), 'I') + "\n";
  }
  scratch_dir dir;
  write_file(dir.file("reads.fq"), fq);
  write_file(dir.file("ref.fa"), ">chr1\n" + chr1 + "\n>chr2\n" + chr2 + "\n");

  struct index_case {
    int k, mode;
  };
  for (const index_case c : {index_case{22, 0}, index_case{22, 1}, index_case{18, 3}}) {
    const std::string label = "k " + std::to_string(c.k) + " mode " + std::to_string(c.mode);
    const auto built = run_cli({"index", "-I", std::to_string(c.mode), "ref.fa", std::to_string(c.k), "ref.pidx"},
                               "", dir.path());
    ASSERT_EQ(built.status, 0) << built.err;
    const auto command = run_cli({"align", "ref.pidx", "-1", "reads.fq"}, "", dir.path());
    ASSERT_EQ(command.status, 0) << command.err;

    mini_run run(chroms, c.k, c.mode);
    ASSERT_TRUE(run.reader1.open_file(dir.file("reads.fq")));
    std::ostringstream out;
    auto* old = std::cout.rdbuf(out.rdbuf());
    align_thread(&run.params);
    std::cout.rdbuf(old);
    EXPECT_FALSE(run.status.intake_stopped()) << label;

    const auto expected = testing_support::record_lines(command.out);
    EXPECT_EQ(expected.size(), 200u) << label;
    EXPECT_EQ(testing_support::record_lines(out.str()), expected) << label;
    // The reads reach the gapped stage and the repeat, not only the easy path.
    int gapped = 0, repeats = 0;
    for (const auto& rec : testing_support::record_fields(command.out)) {
      gapped += rec[5].find('D') != std::string::npos;
      repeats += std::find(rec.begin(), rec.end(), "XT:A:R") != rec.end();
    }
    EXPECT_GT(gapped, 5) << label;
    EXPECT_GT(repeats, 0) << label;
  }
}

}  // namespace
