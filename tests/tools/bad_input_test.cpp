// Every read tool against the inputs users get wrong: a clear message and the
// command's status, never a crash or a silent success.
#include <gtest/gtest.h>

#include <filesystem>

#include "tools/tool_fixtures.hpp"

namespace {

using testing_support::read_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;
using namespace tool_fixtures;

struct bad_inputs {
  scratch_dir dir;
  std::string missing, directory, empty, truncated_gzip, whole_gzip, fasta, good_sam;

  bad_inputs() {
    missing = dir.file("missing.fq");
    directory = dir.file("folder");
    std::filesystem::create_directory(directory);
    empty = dir.file("empty.fq");
    write_file(empty, "");
    // Random bases compress poorly, so half of the file is cut well inside the stream.
    std::vector<fq_record> reads;
    for (int i = 0; i < 400; ++i) reads.push_back({numbered("r", i), random_dna(100, static_cast<uint32_t>(i)), std::string(100, 'I')});
    const std::string text = fastq(reads);
    whole_gzip = dir.file("whole.fq.gz");
    testing_support::write_gzip_file(whole_gzip, text);
    const std::string whole = read_file(whole_gzip);
    truncated_gzip = dir.file("cut.fq.gz");
    write_file(truncated_gzip, whole.substr(0, whole.size() / 2));
    fasta = dir.file("reads.fa");
    write_file(fasta, ">a\n" + random_dna(60, 1) + "\n>b\n" + random_dna(60, 2) + "\n>c\n" + random_dna(60, 3) + "\n");
    good_sam = dir.file("good.sam");
    write_file(good_sam, "@HD\tVN:1.6\n@SQ\tSN:c\tLN:50\nr\t4\t*\t0\t0\t*\t*\t0\t0\tAC\tII\n");
  }
};

TEST(BadInput, EachToolReportsAndFailsWithItsStatus) {
  bad_inputs in;
  const std::string o = in.dir.file("out");
  const std::string F = "{}";  // stands for the bad file
  struct bad_case {
    std::vector<std::string> args;
    // Expected status for: missing, directory, empty, truncated gzip, FASTA reads.
    int missing, directory, empty, truncated, fasta;
  };
  // An empty file is a valid input without records, except where a record is
  // asked for (a sample, a sequence, a genome) or where its mate file has them.
  const std::vector<bad_case> cases = {
      {{"qual_convert", "S", "I", F}, 3, 3, 0, 3, 3},
      {{"fastq_trim", "0", "20", F}, 3, 2, 0, 2, 2},
      {{"fastq_filter", "20", "50", o, F}, 1, 2, 0, 2, 2},
      // A bad second file beside a good first one; an empty one is out of step.
      {{"fastq_filter", "20", "50", o, in.whole_gzip, F}, 1, 2, 1, 2, 2},
      {{"fq_len_filter", "10", o, F}, 1, 2, 0, 2, 2},
      {{"fastq_stats", F}, 3, 3, 0, 3, 0},
      {{"sample_reads", "1", o, F}, 1, 1, 3, 1, 0},
      {{"raw2fasta", F}, 1, 1, 0, 1, 0},
      {{"subseq", F, "1", "2"}, 1, 1, 1, 1, 1},
      {{"merge_sam", F, in.good_sam}, 1, 1, 0, 1, 0},
      {{"merge_sam", in.good_sam, F}, 1, 1, 0, 1, 0},
      {{"single_reads", F, "10", "5", "0", "0"}, 3, 3, 3, 3, 0},
      {{"gap_reads", F, "10", "5", "0", "1", "2"}, 3, 3, 3, 3, 0},
      {{"pair_reads", F, "10", "10", "5", "0", "30", "3", "0", o}, 3, 3, 3, 3, 0},
  };
  for (const bad_case& c : cases) {
    const std::vector<std::pair<std::string, int>> inputs = {{in.missing, c.missing},
                                                             {in.directory, c.directory},
                                                             {in.empty, c.empty},
                                                             {in.truncated_gzip, c.truncated},
                                                             {in.fasta, c.fasta}};
    for (const auto& [file, want] : inputs) {
      std::vector<std::string> args = c.args;
      for (auto& a : args)
        if (a == F) a = file;
      const auto r = run_cli(args);
      const std::string what = args[0] + " on " + std::filesystem::path(file).filename().string();
      EXPECT_EQ(r.status, want) << what << "\n" << message_of(r);
      if (want != 0) {
        EXPECT_FALSE(message_of(r).empty()) << what;
      }
    }
  }
}

TEST(BadInput, DamageIsReportedWithTheFileAndTheRecord) {
  bad_inputs in;
  write_file(in.dir.file("short.fq"), "@a\nACGT\n+\nIIII\n@b\nACGT\n+\nII\n");
  auto r = run_cli({"fastq_stats", in.dir.file("short.fq")});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(message_of(r), "ERROR: malformed FASTQ record 2 in " + in.dir.file("short.fq") + "\n");
  r = run_cli({"fq_len_filter", "1", in.dir.file("o"), in.truncated_gzip});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(message_of(r).rfind("ERROR: cannot read " + in.truncated_gzip + " after record ", 0), 0u) << message_of(r);
  // The records read before the damage are kept.
  EXPECT_GT(read_file(in.dir.file("o.fq")).size(), 1000u);
}

}  // namespace
