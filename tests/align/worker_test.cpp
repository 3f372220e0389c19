#include "align/worker.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <sstream>

#include "align/support/mini_run.hpp"
#include "support/allocation_faults.hpp"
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

  pike_params_t& params() { return run->params; }

  // An allocation fault for the worker alone, and what became of it.
  struct fault_plan {
    int64_t fail_at = -1;  // -1: count only
    testing_support::fault_kind kind = testing_support::fault_kind::no_memory;
    int64_t counted = 0;   // allocations the worker made
    bool fired = false;
  };

  // Runs threads workers (0: one, on this thread, with the fault if given)
  // over the reads of path.
  captured align_file(const std::string& path, int threads, int batch, fault_plan* fault = nullptr) {
    run->status = run_status_t{};
    run->order.begin(batch_order_t::window_for(threads));
    EXPECT_TRUE(run->reader1.open_file(path));
    params().batch_size = batch;
    params().num_threads = threads;
    std::ostringstream out, err;
    auto* old_out = std::cout.rdbuf(out.rdbuf());
    auto* old_err = std::cerr.rdbuf(err.rdbuf());
    if (fault) {
      const testing_support::allocation_fault armed(fault->fail_at, fault->kind);
      align_thread(&params());
      fault->counted = armed.count();
      fault->fired = armed.fired();
    } else if (threads == 0) {
      align_thread(&params());
    } else {
      std::vector<pthread_t> ids(static_cast<size_t>(threads));
      for (auto& id : ids) pthread_create(&id, nullptr, align_thread, &params());
      for (auto& id : ids) pthread_join(id, nullptr);
    }
    std::cout.clear();
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    run->reader1.close();
    return {out.str(), err.str()};
  }

  // Reads (pairs) of both chromosomes from fragments of 300 bases, mate 2 on
  // the other strand; a few carry N, errors, or come from the shared repeat.
  std::pair<std::string, std::string> pairs_fastq(int n) {
    MT_random rng(11);
    std::ostringstream fq1, fq2;
    const std::string genome = chr1 + chr2;
    for (int i = 0; i < n; ++i) {
      const size_t start = i % 5 == 0 ? 4950 + rng.genrand64_int64() % 100 : rng.genrand64_int64() % (genome.size() - 300);
      const std::string fragment = genome.substr(start, 300);
      std::string m1 = fragment.substr(0, 100), m2 = revcomp(fragment.substr(200));
      for (int e = 0; e < static_cast<int>(rng.genrand64_int64() % 3); ++e)
        m1[rng.genrand64_int64() % 100] = "ACGTN"[rng.genrand64_int64() % 5];
      if (i % 7 == 0) m2[rng.genrand64_int64() % 100] = 'N';
      fq1 << "@pair" << i << "/1\n" << m1 << "\n+\n" << std::string(100, 'I') << "\n";
      fq2 << "@pair" << i << "/2\n" << m2 << "\n+\n" << std::string(100, 'I') << "\n";
    }
    return {fq1.str(), fq2.str()};
  }

  // A paired run over the mate files p1 and p2, as align_file runs single reads.
  captured align_pairs(const std::string& p1, const std::string& p2, int threads, int batch) {
    params().paired = true;
    bind_run(*run);
    EXPECT_TRUE(run->reader2.open_file(p2));
    captured r = align_file(p1, threads, batch);
    run->reader2.close();
    params().paired = false;
    bind_run(*run);
    return r;
  }

  // The record names in the order of the lines, one entry per read or pair.
  static std::vector<std::string> names_in_order(const std::string& sam) {
    std::vector<std::string> order;
    for (const std::string& line : testing_support::lines_of(sam)) {
      std::string name = line.substr(0, line.find('\t'));
      if (order.empty() || order.back() != name) order.push_back(std::move(name));
    }
    return order;
  }

  static std::vector<std::string> numbered(const std::string& stem, int n) {
    std::vector<std::string> all;
    for (int i = 0; i < n; ++i) all.push_back(stem + std::to_string(i));
    return all;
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

// Whichever worker finishes first, the records come out in the order of the
// input, single reads and pairs alike.
TEST_F(worker_fixture, SeveralWorkersWriteTheReadsInInputOrder) {
  const std::string path = dir.file("reads.fq");
  testing_support::write_file(path, reads_fastq(400));
  const auto [fq1, fq2] = pairs_fastq(300);
  const std::string p1 = dir.file("p_1.fq"), p2 = dir.file("p_2.fq");
  testing_support::write_file(p1, fq1);
  testing_support::write_file(p2, fq2);
  for (const auto& [threads, batch] : std::vector<std::pair<int, int>>{{2, 1}, {4, 3}, {8, 1}, {8, 16}}) {
    const std::string label = std::to_string(threads) + " threads, batch " + std::to_string(batch);
    EXPECT_EQ(names_in_order(align_file(path, threads, batch).out), numbered("read", 400)) << label;
    const captured pairs = align_pairs(p1, p2, threads, batch);
    EXPECT_EQ(names_in_order(pairs.out), numbered("pair", 300)) << label;
    EXPECT_EQ(testing_support::lines_of(pairs.out).size(), 600u) << label;
  }
}

// With --reproducible every read draws from its own generator: the same text
// at any number of workers, any batch size, and for the input in parts.
TEST_F(worker_fixture, ReproducibleRunsGiveTheSameTextAtAnyThreadCountBatchSizeOrSplit) {
  const std::string reads = reads_fastq(500);
  const auto [fq1, fq2] = pairs_fastq(300);
  const std::string path = dir.file("reads.fq"), p1 = dir.file("p_1.fq"), p2 = dir.file("p_2.fq");
  testing_support::write_file(path, reads);
  testing_support::write_file(p1, fq1);
  testing_support::write_file(p2, fq2);
  const std::string single_default = align_file(path, 0, 256).out;
  const std::string pair_default = align_pairs(p1, p2, 0, 256).out;
  params().reproducible = true;
  const std::string single = align_file(path, 0, 256).out;
  const std::string pairs = align_pairs(p1, p2, 0, 256).out;
  // The reads draw (unknown bases, repeats, ties), so their own seeds show.
  EXPECT_NE(single, single_default);
  EXPECT_NE(pairs, pair_default);
  EXPECT_EQ(names_in_order(single), numbered("read", 500));
  for (const auto& [threads, batch] : std::vector<std::pair<int, int>>{{1, 7}, {3, 1}, {3, 256}, {8, 5}, {8, 64}}) {
    const std::string label = std::to_string(threads) + " threads, batch " + std::to_string(batch);
    EXPECT_EQ(align_file(path, threads, batch).out, single) << label;
    EXPECT_EQ(align_pairs(p1, p2, threads, batch).out, pairs) << label;
  }
  // In three parts of uneven size, each aligned on its own.
  const auto lines = testing_support::lines_of(reads), lines1 = testing_support::lines_of(fq1),
             lines2 = testing_support::lines_of(fq2);
  std::string parts_single, parts_pairs;
  const size_t cuts[] = {0, 4 * 123, 4 * 301, lines.size()};
  const size_t pair_cuts[] = {0, 4 * 57, 4 * 200, lines1.size()};
  for (int part = 0; part < 3; ++part) {
    auto slice = [](const std::vector<std::string>& all, size_t from, size_t to) {
      std::string text;
      for (size_t i = from; i < to; ++i) text += all[i] + "\n";
      return text;
    };
    const std::string name = dir.file("part" + std::to_string(part));
    testing_support::write_file(name + ".fq", slice(lines, cuts[part], cuts[part + 1]));
    testing_support::write_file(name + "_1.fq", slice(lines1, pair_cuts[part], pair_cuts[part + 1]));
    testing_support::write_file(name + "_2.fq", slice(lines2, pair_cuts[part], pair_cuts[part + 1]));
    parts_single += align_file(name + ".fq", 2, 10).out;
    parts_pairs += align_pairs(name + "_1.fq", name + "_2.fq", 2, 10).out;
  }
  EXPECT_EQ(parts_single, single);
  EXPECT_EQ(parts_pairs, pairs);
  params().reproducible = false;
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

// Failures reach the driver as the run status; the workers print nothing.
TEST_F(worker_fixture, DamagedInputStopsTheRunAfterWritingWhatWasRead) {
  const std::string good = reads_fastq(40);
  const std::string path = dir.file("bad.fq");
  testing_support::write_file(path, good + "@broken\nACGTACGT\n+\nIII");
  for (int batch : {1, 256}) {
    const captured r = align_file(path, 2, batch);
    EXPECT_EQ(names_in_order(r.out), numbered("read", 40));
    EXPECT_EQ(run->status.stopped, run_failure::damaged_input);
    EXPECT_EQ(run->status.exit_status(), 1);
    // One message, whatever the number of workers.
    EXPECT_EQ(run->status.failure_message(), "ERROR: malformed FASTQ record 41 in " + path);
    EXPECT_EQ(r.err, "");
  }
  // A gzip file cut short: what decompressed cleanly is aligned, then the run stops.
  const std::string gz = dir.file("cut.fq.gz");
  testing_support::write_gzip_file(gz, reads_fastq(2000));
  std::string bytes = testing_support::read_file(gz);
  testing_support::write_file(gz, bytes.substr(0, bytes.size() / 2));
  const captured r = align_file(gz, 3, 64);
  EXPECT_EQ(run->status.stopped, run_failure::damaged_input);
  const std::string message = run->status.failure_message();
  EXPECT_EQ(message.rfind("ERROR: cannot read " + gz + " after record ", 0), 0u) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_EQ(r.err, "");
  const auto count = names(r.out);
  EXPECT_GT(count.size(), 100u);
  EXPECT_LT(count.size(), 2000u);
  for (const auto& [name, n] : count) EXPECT_EQ(n, 1) << name;
  EXPECT_EQ(names_in_order(r.out), numbered("read", static_cast<int>(count.size())));
}

TEST_F(worker_fixture, MateFilesOfDifferentLengthStopAfterTheCommonPairs) {
  const std::string three = reads_fastq(3), four = reads_fastq(4);
  params().paired = true;
  bind_run(*run);
  for (const bool first_longer : {true, false}) {
    const std::string p1 = dir.file("m1.fq"), p2 = dir.file("m2.fq");
    testing_support::write_file(p1, first_longer ? four : three);
    testing_support::write_file(p2, first_longer ? three : four);
    ASSERT_TRUE(run->reader2.open_file(p2));
    const captured r = align_file(p1, 0, 256);
    run->reader2.close();
    EXPECT_EQ(run->status.stopped, run_failure::mates_unequal) << first_longer;
    EXPECT_EQ(run->status.exit_status(), 1);
    EXPECT_EQ(run->status.failure_message(), "ERROR: files not the same length ... ");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testing_support::lines_of(r.out).size(), 6u);  // two lines per common pair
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
  ASSERT_TRUE(run->reader1.open_file(path));
  params().batch_size = 10;
  failing_buf sink;
  auto* old = std::cout.rdbuf(&sink);
  align_thread(&params());
  std::cout.clear();
  std::cout.rdbuf(old);
  EXPECT_TRUE(run->status.output_failed);
  EXPECT_FALSE(run->status.intake_stopped());
  EXPECT_EQ(run->status.exit_status(), 1);
  // The worker stopped after its first batch instead of reading everything.
  EXPECT_EQ(run->reader1.records_read(), 10u);
}

// Bad quality data stops the run with status 2: the worker that meets it
// hands over the reads of its batch before it, and the output ends there,
// at any number of workers: every read before the bad one is written once,
// in order, and nothing after it. A second bad read further on, met first by
// another worker, gives way to the first one in the input.
TEST_F(worker_fixture, BadQualityStopsEveryWorkerAfterTheReadsBeforeIt) {
  struct quality_case {
    int qual_format;
    char good_qual, bad_qual;
    std::string message;  // the read name or quality follows it
  };
  const quality_case formats[] = {
      {1, 'h', '?',
       "ERROR: Quality format specification error: negative quality score\n"
       "Please check the quality format specified!\n"},
      {3, 'h', ':',
       "ERROR: Solexa quality score out of range, should be between -5 and 62 (inclusive)\n"
       "Please check the quality format specified!\n"},
  };
  const int before = 150, after = 60, worse_at = before + 31;
  auto name_of = [](int i) {
    std::string name = "r";
    name += std::to_string(i);
    return name;
  };
  std::vector<std::string> expected;
  for (int i = 0; i < before; ++i) expected.push_back(name_of(i));
  for (const quality_case& f : formats) {
    std::string fq, bad_qual(99, f.good_qual), worse_qual(100, f.good_qual);
    bad_qual += f.bad_qual;
    worse_qual[0] = f.bad_qual;
    for (int i = 0; i < before + 1 + after; ++i) {
      const std::string seq = chr1.substr(static_cast<size_t>(100 + 37 * i), 100);
      const bool bad = i == before, worse = i == worse_at;
      const std::string name = bad ? std::string("bad") : worse ? std::string("worse") : name_of(i);
      fq.append("@").append(name).append("\n").append(seq).append("\n+\n");
      fq.append(bad ? bad_qual : worse ? worse_qual : std::string(100, f.good_qual)).append("\n");
    }
    const std::string path = dir.file("quality.fq");
    testing_support::write_file(path, fq);
    params().qual_format = f.qual_format;
    for (const auto& [threads, batch] :
         std::vector<std::pair<int, int>>{{0, 1}, {0, 256}, {1, 7}, {4, 1}, {4, 16}, {8, 1}, {8, 5}}) {
      const std::string label = "format " + std::to_string(f.qual_format) + ", " + std::to_string(threads) +
                                " threads, batch " + std::to_string(batch);
      const captured r = align_file(path, threads, batch);
      EXPECT_EQ(run->status.stopped, run_failure::bad_quality) << label;
      EXPECT_EQ(run->status.exit_status(), 2) << label;
      EXPECT_EQ(run->status.failure_message(), f.message + (f.qual_format == 1 ? "bad" : bad_qual)) << label;
      EXPECT_EQ(r.err, "") << label;
      EXPECT_EQ(names_in_order(r.out), expected) << label;
      const auto count = names(r.out);
      for (const auto& [name, n] : count) EXPECT_EQ(n, 1) << label << " " << name;
    }
  }
  params().qual_format = 0;
}

// Memory running out anywhere in a worker, or an exception from deep in the
// search, ends in the run status: no exception leaves the thread, and what
// the worker had finished is written whole, in order.
TEST_F(worker_fixture, AFaultAnywhereInAWorkerStopsTheRunWithWhatWasAligned) {
  const std::string path = dir.file("reads.fq");
  testing_support::write_file(path, reads_fastq(40));
  params().batch_size = 8;
  fault_plan counter;
  const std::string full = align_file(path, 0, 8, &counter).out;
  const int64_t total = counter.counted;
  ASSERT_FALSE(run->status.intake_stopped());
  ASSERT_EQ(names(full).size(), 40u);
  ASSERT_GT(total, 40);

  struct fault_case {
    testing_support::fault_kind kind;
    run_failure expected;
    const char* message;
  };
  const fault_case kinds[] = {
      {testing_support::fault_kind::no_memory, run_failure::no_memory, "ERROR: Not enough memory to align the reads"},
      {testing_support::fault_kind::logic_error, run_failure::search_error, "ERROR: injected fault"},
  };
  for (const fault_case& k : kinds) {
    int as_expected = 0, points = 0;
    // Every allocation in turn: the first ones make the worker's state, the
    // others come from the reader, the search and the output of the reads.
    for (int64_t n = 0; n < total; ++n) {
      fault_plan fault{n, k.kind};
      const captured r = align_file(path, 0, 8, &fault);
      if (!fault.fired) continue;
      ++points;
      const run_status_t& status = run->status;
      EXPECT_EQ(status.exit_status(), 1) << n;
      // The fault may also strike a write (the stream says so) or the reader (it
      // reports damaged input); in every case the output is the start of the full one.
      if (status.stopped == k.expected) {
        ++as_expected;
        EXPECT_EQ(status.failure_message(), k.message) << n;
      }
      EXPECT_EQ(full.compare(0, r.out.size(), r.out), 0) << n;
      // A stream that fails takes part of what it was given; the worker never does.
      if (!status.output_failed) {
        EXPECT_TRUE(r.out.empty() || r.out.back() == '\n') << n;
      }
      EXPECT_LT(r.out.size(), full.size()) << n;
      EXPECT_EQ(r.err, "") << n;
    }
    EXPECT_EQ(points, total);
    EXPECT_GT(as_expected, points / 2);
  }
}

}  // namespace
