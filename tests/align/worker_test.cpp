#include "align/worker.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <sstream>

#include "align/support/mini_run.hpp"
#include "cli/text.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::mini_run;
using testing_support::random_dna;
using testing_support::revcomp;
using testing_support::scratch_dir;

// Standard output and error of the workers, captured for one run.
struct captured {
  std::string out, err;
};

struct worker_fixture : testing::Test {
  std::string chr1 = random_dna(20000, 31), chr2 = random_dna(8000, 32);
  std::unique_ptr<mini_run> run;
  scratch_dir dir;

  void SetUp() override {
    // A repeat shared by the two chromosomes gives reads with two best hits.
    const std::string repeat = random_dna(300, 33);
    chr1.replace(5000, 300, repeat);
    chr2.replace(2000, 300, repeat);
    run = std::make_unique<mini_run>(std::vector<std::pair<std::string, std::string>>{{"chr1", chr1}, {"chr2", chr2}},
                                     22);
  }

  // Simulated reads of the two chromosomes: both strands, some errors and N,
  // reads too short, reads from nowhere.
  std::string reads_fastq(int n, bool fasta = false) {
    MT_random rng(7);
    std::ostringstream fq;
    const std::string genome = chr1 + chr2;
    for (int i = 0; i < n; ++i) {
      size_t len = i % 17 == 0 ? 40 : 100;
      std::string seq = genome.substr(rng.genrand64_int64() % (genome.size() - len), len);
      if (i % 11 == 0) seq = random_dna(len, 1000 + static_cast<uint64_t>(i));
      for (int e = 0; e < static_cast<int>(rng.genrand64_int64() % 4); ++e)
        seq[rng.genrand64_int64() % len] = "ACGTN"[rng.genrand64_int64() % 5];
      if (rng.genrand64_int64() % 2) seq = revcomp(seq);
      if (fasta) {
        fq << ">read" << i << "\n" << seq << "\n";
      } else {
        std::string qual(len, 'I');
        for (char& q : qual) q = static_cast<char>('#' + rng.genrand64_int64() % 40);
        fq << "@read" << i << "/1\n" << seq << "\n+\n" << qual << "\n";
      }
    }
    return fq.str();
  }

  captured align_file(const std::string& path, int threads, int batch) {
    fast reader;
    EXPECT_TRUE(reader.open_file(path));
    pike_params_t& params = run->params;
    params.reader1 = &reader;
    params.batch_size = batch;
    params.num_threads = threads;
    params.input_failed = params.output_failed = false;
    std::ostringstream out, err;
    auto* old_out = std::cout.rdbuf(out.rdbuf());
    auto* old_err = std::cerr.rdbuf(err.rdbuf());
    std::vector<pthread_t> ids(static_cast<size_t>(threads));
    for (auto& id : ids) pthread_create(&id, nullptr, align_thread, &params);
    for (auto& id : ids) pthread_join(id, nullptr);
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    params.reader1 = nullptr;
    return {out.str(), err.str()};
  }

  static std::map<std::string, int> names(const std::string& sam) {
    std::map<std::string, int> count;
    for (const std::string& line : testing_support::lines_of(sam)) ++count[line.substr(0, line.find('\t'))];
    return count;
  }
};

TEST_F(worker_fixture, SingleThreadOutputDoesNotDependOnTheBatchSize) {
  const std::string path = dir.file("reads.fq");
  testing_support::write_file(path, reads_fastq(300));
  const captured one = align_file(path, 1, 1);
  const captured many = align_file(path, 1, 256);
  const captured odd = align_file(path, 1, 7);
  EXPECT_EQ(one.out, many.out);
  EXPECT_EQ(one.out, odd.out);
  const auto count = names(one.out);
  EXPECT_EQ(count.size(), 300u);
  int mapped = 0, repeats = 0;
  for (const std::string& line : testing_support::lines_of(one.out)) {
    const auto f = split(line, '\t');
    ASSERT_GE(f.size(), 11u);
    mapped += f[1] != "4";
    repeats += line.find("XT:A:R") != std::string::npos;
  }
  EXPECT_GT(mapped, 200);
  EXPECT_GT(repeats, 0);
}

TEST_F(worker_fixture, SeveralWorkersWriteEveryReadExactlyOnce) {
  const std::string path = dir.file("reads.fq.gz");
  testing_support::write_gzip_file(path, reads_fastq(500));
  for (int batch : {1, 16}) {
    const captured r = align_file(path, 4, batch);
    const auto count = names(r.out);
    ASSERT_EQ(count.size(), 500u);
    for (const auto& [name, n] : count) EXPECT_EQ(n, 1) << name;
  }
}

TEST_F(worker_fixture, FastaReadsGetQualityStar) {
  const std::string path = dir.file("reads.fa");
  testing_support::write_file(path, reads_fastq(50, true));
  const captured r = align_file(path, 1, 256);
  const auto lines = testing_support::lines_of(r.out);
  ASSERT_EQ(lines.size(), 50u);
  int reverse = 0;
  for (const std::string& line : lines) {
    const auto f = split(line, '\t');
    EXPECT_EQ(f[10], "*");
    reverse += f[1] == "16";
  }
  EXPECT_GT(reverse, 0);
}

TEST_F(worker_fixture, DamagedInputStopsTheRunAfterWritingWhatWasRead) {
  const std::string good = reads_fastq(40);
  const std::string path = dir.file("bad.fq");
  testing_support::write_file(path, good + "@broken\nACGTACGT\n+\nIII");
  for (int batch : {1, 256}) {
    const captured r = align_file(path, 2, batch);
    EXPECT_EQ(names(r.out).size(), 40u);
    EXPECT_TRUE(run->params.input_failed);
    // Said once, whatever the number of workers.
    EXPECT_EQ(r.err, "ERROR: malformed FASTQ record 41 in " + path + "\n");
  }
  // A gzip file cut short: what decompressed cleanly is aligned, then the run stops.
  const std::string gz = dir.file("cut.fq.gz");
  testing_support::write_gzip_file(gz, reads_fastq(2000));
  std::string bytes = testing_support::read_file(gz);
  testing_support::write_file(gz, bytes.substr(0, bytes.size() / 2));
  const captured r = align_file(gz, 3, 64);
  EXPECT_TRUE(run->params.input_failed);
  EXPECT_EQ(r.err.rfind("ERROR: cannot read " + gz + " after record ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  const auto count = names(r.out);
  EXPECT_GT(count.size(), 100u);
  EXPECT_LT(count.size(), 2000u);
  for (const auto& [name, n] : count) EXPECT_EQ(n, 1) << name;
}

TEST_F(worker_fixture, MateFilesOfDifferentLengthStopAfterTheCommonPairs) {
  const std::string three = reads_fastq(3), four = reads_fastq(4);
  for (const bool first_longer : {true, false}) {
    const std::string p1 = dir.file("m1.fq"), p2 = dir.file("m2.fq");
    testing_support::write_file(p1, first_longer ? four : three);
    testing_support::write_file(p2, first_longer ? three : four);
    fast r1, r2;
    ASSERT_TRUE(r1.open_file(p1));
    ASSERT_TRUE(r2.open_file(p2));
    pike_params_t& params = run->params;
    params.paired = true;
    params.reader1 = &r1;
    params.reader2 = &r2;
    params.mates_unequal = false;
    std::ostringstream out, err;
    auto* old_out = std::cout.rdbuf(out.rdbuf());
    auto* old_err = std::cerr.rdbuf(err.rdbuf());
    align_thread(&params);
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    params.paired = false;
    params.reader1 = params.reader2 = nullptr;
    EXPECT_TRUE(params.mates_unequal) << first_longer;
    EXPECT_EQ(err.str(), "ERROR: files not the same length ... \n");
    EXPECT_EQ(testing_support::lines_of(out.str()).size(), 6u);  // two lines per common pair
  }
}

// A stream that refuses every write, like a closed pipe.
struct failing_buf : std::streambuf {
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(worker_fixture, AFailedWriteStopsTheWorkers) {
  const std::string path = dir.file("reads.fq");
  testing_support::write_file(path, reads_fastq(400));
  fast reader;
  ASSERT_TRUE(reader.open_file(path));
  pike_params_t& params = run->params;
  params.reader1 = &reader;
  params.batch_size = 10;
  failing_buf sink;
  auto* old = std::cout.rdbuf(&sink);
  align_thread(&params);
  std::cout.clear();
  std::cout.rdbuf(old);
  EXPECT_TRUE(params.output_failed);
  // The worker stopped after its first batch instead of reading everything.
  EXPECT_EQ(reader.records_read(), 10u);
  params.reader1 = nullptr;
}

TEST_F(worker_fixture, BadQualityDataEndsTheProcessWithStatus2) {
  const std::string path = dir.file("ill13.fq");
  testing_support::write_file(path, "@ok\n" + chr1.substr(100, 100) + "\n+\n" + std::string(100, 'h') +
                                        "\n@bad\n" + chr1.substr(300, 100) + "\n+\n" + std::string(99, 'h') + "?\n");
  run->params.qual_format = 1;
  EXPECT_EXIT(
      {
        fast reader;
        reader.open_file(path);
        run->params.reader1 = &reader;
        run->params.batch_size = 256;
        align_thread(&run->params);
      },
      testing::ExitedWithCode(2), "negative quality score\nPlease check the quality format specified!\nbad\n");
}

}  // namespace
