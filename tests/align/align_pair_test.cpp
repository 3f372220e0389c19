// The align command on read pairs end to end, on the lambda genome: pairs
// simulated with their truth in the name, scored by check_pair, and samtools
// and Picard as real clients of the output.
#include <gtest/gtest.h>

#include <algorithm>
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
using testing_support::write_gzip_file;

// Pairs from pair_reads (2 x 100 bases, templates of 300 +- 50, 1 %
// substitutions, 2 % random pairs); in every 25th pair one mate is then made
// random bases (mate 2, or mate 1 every 50th), and the pair's name says which.
struct simulated_pairs {
  // FASTQ text of the two mate files after the replacements. Record i of one belongs to record i
  // of the other, which the aligner requires.
  std::string mate1, mate2;
  std::map<std::string, int> random_mate;  // pair name -> the random mate (0 or 1)
};

// Lets pair_reads write the pairs, then rebuilds both files in memory with some mates replaced.
// The files written under prefix stay unchanged, so callers must save mate1 and mate2 themselves.
simulated_pairs simulate(const scratch_dir& dir, const std::string& fasta, int n, const std::string& prefix) {
  const auto r = run_cli({"pair_reads", fasta, "100", "100", std::to_string(n), "1", "300", "50", "2",
                          dir.file(prefix)});
  // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void.
  EXPECT_EQ(r.status, 0) << r.err;
  auto m1 = lines_of(read_file(dir.file(prefix + "_1.fq")));
  auto m2 = lines_of(read_file(dir.file(prefix + "_2.fq")));
  // A fixed seed gives the same random mates in each test run, which the percentage limits below
  // rely on.
  MT_random rng(5);
  simulated_pairs out;
  // Steps by records of four lines. The bound i + 3 drops an incomplete last record and makes
  // empty input give no pairs.
  for (size_t i = 0; i + 3 < m1.size(); i += 4) {
    const size_t pair = i / 4 + 1;
    // Pairs count from 1, so pair 25 gets a random mate 2, pair 50 a random mate 1 and pair 75 a
    // random mate 2 again. In 2000 pairs that makes 80, half of them for each mate.
    if (pair % 25 == 0) {
      const int which = pair % 50 == 0 ? 0 : 1;
      std::string& seq = which == 0 ? m1[i + 1] : m2[i + 1];
      // Replaces the bases in place, so the length still matches the quality line. The index stays
      // within 0 to 3 as long as uniform() stays below 1.
      for (char& c : seq) c = "ACGT"[static_cast<int>(rng.uniform() * 4)];
      // Cuts the name out between "@" and "/": in "@ab/1" the slash is at 3, so two characters
      // from position 1 give "ab". It has to equal the name in the SAM output, which is the key
      // used for the lookup later.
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

// Builds the index and the simulated pairs once and shares them between the tests of the suite.
// Tests write into the same directory, so each uses file names of its own and must leave
// lambda.fa, lambda.pidx, r_1.fq and r_2.fq as they are.
class LambdaPairs : public testing::Test {
 protected:
  static constexpr int pairs = 2000;
  // The order matters: the genome is unpacked before it is indexed and simulated from. A failing
  // ASSERT leaves this function at once, with sim still null.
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
    // Deleting a null pointer does nothing, so this also works when the set-up stopped before sim
    // was made.
    delete sim;
    delete dir;
  }
  static testing_support::cli_result align(std::vector<std::string> args) {
    // Adds the command and the index in front, so tests pass only the options.
    args.insert(args.begin(), {"align", dir->file("lambda.pidx")});
    return run_cli(args);
  }
  static testing_support::cli_result align_pairs(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-1", dir->file("r_1.fq"), "-2", dir->file("r_2.fq")};
    args.insert(args.end(), extra.begin(), extra.end());
    return align(args);
  }
  // Static because the set-up and tear-down of a suite run without a fixture object, and each test
  // gets a new one.
  static scratch_dir* dir;
  static simulated_pairs* sim;
};

scratch_dir* LambdaPairs::dir = nullptr;
simulated_pairs* LambdaPairs::sim = nullptr;

// Checks placement by the truth in the read names, then walks the records in twos to check the
// flags for three kinds of pairs: both mates random, one mate random, both real.
TEST_F(LambdaPairs, PairsMapWhereTheyCameFromAndArePairedProperly) {
  const auto first = align_pairs();
  ASSERT_EQ(first.status, 0) << first.err;
  // Compared inside EXPECT_TRUE so that a difference doesn't print the whole SAM text twice.
  EXPECT_TRUE(first.out == align_pairs().out) << "single-threaded runs differ";
  write_file(dir->file("p1.sam"), first.out);
  const auto check = run_cli({"check_pair", dir->file("p1.sam"), "10", std::to_string(pairs), "0", "0",
                              dir->file("p1")});
  ASSERT_EQ(check.status, 0) << check.err;
  // 80 of 2000 pairs, 4 %, have one random mate; with the 2 % random pairs that leaves 94 %, the
  // limit for mapped reads.
  auto pct = summary_percentages(check.out);
  // 2 % random pairs, and 80 pairs with a random mate, count as unmapped.
  EXPECT_GE(pct["Total reads mapped"], 94.0) << check.out;
  EXPECT_GE(pct["Total unique correct"], 99.5) << check.out;

  const auto recs = record_fields(first.out);
  // Exactly two records for each pair, with no extra lines. The walk in steps of two below depends
  // on it.
  ASSERT_EQ(recs.size(), 2u * pairs);
  int proper = 0, real = 0, random_pairs = 0;
  for (size_t i = 0; i + 1 < recs.size(); i += 2) {
    const auto &r1 = recs[i], &r2 = recs[i + 1];
    ASSERT_EQ(r1[0], r2[0]);
    EXPECT_TRUE(flag_of(r1) & 64);
    EXPECT_TRUE(flag_of(r2) & 128);
    const auto random = sim->random_mate.find(r1[0]);
    // The name of a pair of random bases holds ";*:*;". This has to be tested before the random
    // mate is used, because such a pair can also be a 25th one, and then neither mate maps.
    if (r1[0].find(";*:*;") != std::string::npos) {
      // A pair of random bases maps nowhere.
      EXPECT_EQ(flag_of(r1), 77) << r1[0];
      // 77 is 1 + 4 + 8 + 64 and 141 is 1 + 4 + 8 + 128: paired, unmapped, mate unmapped, and
      // first or second mate.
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
    // random->second is the index of the random mate, so 0 means that r1 is the unmapped record
    // and r2 the placed one.
    const auto& unmapped = random->second == 0 ? r1 : r2;
    EXPECT_FALSE(flag_of(mapped) & 4) << mapped[0];
    EXPECT_TRUE(flag_of(unmapped) & 4) << unmapped[0];
    // Fields 6 and 7 are RNEXT and PNEXT, fields 2 and 3 RNAME and POS. The unmapped mate has to
    // point to its partner with the reference name written out, as "=" would not match.
    EXPECT_EQ(unmapped[6], mapped[2]);
    EXPECT_EQ(unmapped[7], mapped[3]);
  }
  // About 40 random pairs are expected, 2 % of 2000. The check makes sure the branch above was
  // really taken.
  EXPECT_GT(random_pairs, 10);
  // Whole-number arithmetic rounds the limit down: 1880 real pairs need 1823 proper ones.
  EXPECT_GE(proper, real * 97 / 100);
}

TEST_F(LambdaPairs, EveryPairIsWrittenOnceAsTwoLinesWithEightThreads) {
  const auto eight = align_pairs({"-p", "8"});
  ASSERT_EQ(eight.status, 0) << eight.err;
  std::map<std::string, int> lines;
  // Threads may write pairs in another order, so the lines are gathered by name. A first mate adds
  // 1 and a second mate 10: one of each gives 11, a missing second mate 1, a pair written twice
  // 22.
  for (const auto& rec : record_fields(eight.out)) lines[rec[0]] += (flag_of(rec) & 64) ? 1 : 10;
  EXPECT_EQ(lines.size(), static_cast<size_t>(pairs));
  for (const auto& [name, code] : lines) EXPECT_EQ(code, 11) << name;
}

// The reads are simulated from a mutated copy of the genome but aligned to the index of the
// unchanged one. Their names hold positions in the copy, so check_pair gets mut.fa.map as well.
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
  // Lower than the 99.5 asked of reads from the genome itself, since these also differ from the
  // index by the mutations.
  EXPECT_GE(summary_percentages(check.out)["Total unique correct"], 98.0) << check.out;
}

TEST_F(LambdaPairs, MateFilesOfDifferentLengthFailAfterWritingTheirPairs) {
  const auto m1 = lines_of(sim->mate1), m2 = lines_of(sim->mate2);
  std::string ten, eight;
  // 40 lines are ten records and the 32 below are eight, so two records have no partner.
  for (size_t i = 0; i < 40; ++i) ten += m1[i] + "\n";
  for (size_t i = 0; i < 32; ++i) eight += m2[i] + "\n";
  write_file(dir->file("ten.fq"), ten);
  write_file(dir->file("eight.fq"), eight);
  // Tries the short file on either side, as the end may be met first in mate 1 or in mate 2. The
  // eight complete pairs are still written, 16 records, although the run fails.
  for (const auto& [a, b] : {std::pair{"ten.fq", "eight.fq"}, std::pair{"eight.fq", "ten.fq"}}) {
    const auto r = align({"-1", dir->file(a), "-2", dir->file(b)});
    EXPECT_NE(r.status, 0) << a;
    EXPECT_NE(r.err.find("ERROR: files not the same length ... "), std::string::npos) << r.err;
    EXPECT_EQ(record_fields(r.out).size(), 16u) << a;
  }
}

// The records of FASTQ text, four lines each.
std::vector<std::vector<std::string>> fastq_records(const std::string& text) {
  // A last record with fewer than four lines is dropped.
  const auto lines = lines_of(text);
  std::vector<std::vector<std::string>> recs;
  for (size_t i = 0; i + 3 < lines.size(); i += 4) recs.push_back({lines[i], lines[i + 1], lines[i + 2], lines[i + 3]});
  return recs;
}

// Turns the result of fastq_records back into text, with a newline after each line.
std::string fastq_text(const std::vector<std::vector<std::string>>& recs) {
  std::string text;
  for (const auto& r : recs)
    for (const auto& line : r) text += line + "\n";
  return text;
}

// The name of a FASTQ record as the aligner keeps it (the header up to "/").
std::string kept_name(const std::vector<std::string>& rec) { return rec[0].substr(1, rec[0].find('/') - 1); }

TEST_F(LambdaPairs, AMateFileInAnotherOrderStopsTheRunAfterWhatWasAligned) {
  auto m2 = fastq_records(sim->mate2);
  const auto m1 = fastq_records(sim->mate1);
  // Pairs 101-200 and 201-300 of the second file change places.
  std::rotate(m2.begin() + 100, m2.begin() + 200, m2.begin() + 300);
  write_file(dir->file("shuffled_2.fq"), fastq_text(m2));
  const auto whole = record_fields(align_pairs().out);
  // The 100 good pairs fit in one batch of the default 256, so their order is the same with four
  // threads as with one, and the records can be compared directly with the start of the full run.
  for (const char* threads : {"1", "4"}) {
    const auto r = align({"-1", dir->file("r_1.fq"), "-2", dir->file("shuffled_2.fq"), "-p", threads});
    EXPECT_EQ(r.status, 1) << threads;
    EXPECT_NE(r.err.find("ERROR: mates out of step: record 101 of " + dir->file("r_1.fq") + " is " +
                         kept_name(m1[100]) + ", record 101 of " + dir->file("shuffled_2.fq") + " is " +
                         kept_name(m2[100]) + "\n"),
              std::string::npos)
        << r.err;
    // Said once; the 100 pairs before it are aligned and written, nothing after.
    EXPECT_EQ(r.err.find("out of step"), r.err.rfind("out of step")) << r.err;
    const auto recs = record_fields(r.out);
    ASSERT_EQ(recs.size(), 200u) << threads;
    EXPECT_TRUE(std::equal(recs.begin(), recs.end(), whole.begin())) << threads;
  }
}

TEST_F(LambdaPairs, MateNamesWithMateNumbersOrCommentsPair) {
  const auto m1 = fastq_records(sim->mate1), m2 = fastq_records(sim->mate2);
  struct row {
    const char *suffix1, *suffix2, *what;
  };
  const row rows[] = {
      {"", "", "bare names"},
      {"/1", "/2", "mate numbers"},
      {" 1:N:0:ACGT", " 2:N:0:ACGT", "Illumina comments"},
      {"/1\t1:N:0:ACGT", "/2\t2:N:0:ACGT", "both, the comment after a tab"},
  };
  // Holds the records of the first row, the bare names. The later rows must equal them in full, so
  // a suffix may change neither the name written nor the alignment.
  std::vector<std::vector<std::string>> first;
  for (const row& c : rows) {
    std::vector<std::vector<std::string>> a(m1.begin(), m1.begin() + 50), b(m2.begin(), m2.begin() + 50);
    for (size_t i = 0; i < a.size(); ++i) {
      // Both mates get the same base name and differ only in the suffix. Mates count as a pair
      // when the names agree without it.
      a[i][0] = "@frag" + std::to_string(i) + c.suffix1;
      b[i][0] = "@frag" + std::to_string(i) + c.suffix2;
    }
    write_file(dir->file("named_1.fq"), fastq_text(a));
    write_file(dir->file("named_2.fq"), fastq_text(b));
    const auto r = align({"-1", dir->file("named_1.fq"), "-2", dir->file("named_2.fq")});
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    const auto recs = record_fields(r.out);
    ASSERT_EQ(recs.size(), 100u) << c.what;
    // Records 0 and 1 belong to frag0, 2 and 3 to frag1, hence the division by two.
    for (size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(recs[i][0], "frag" + std::to_string(i / 2)) << c.what;
    if (first.empty()) first = recs;
    EXPECT_TRUE(recs == first) << c.what;
  }
}

// Runs the same pairs as one file with alternating mates, plain, gzipped and from standard input,
// against the two-file result. Then come the ways such a file can be broken, each with what is
// still written before the stop.
TEST_F(LambdaPairs, InterleavedInputAlignsLikeTwoFiles) {
  const auto m1 = fastq_records(sim->mate1), m2 = fastq_records(sim->mate2);
  std::vector<std::vector<std::string>> both;
  for (size_t i = 0; i < m1.size(); ++i) {
    both.push_back(m1[i]);
    both.push_back(m2[i]);
  }
  const std::string text = fastq_text(both);
  write_file(dir->file("il.fq"), text);
  write_gzip_file(dir->file("il.fq.gz"), text);
  const auto whole = record_fields(align_pairs().out);
  for (const std::string& from : {dir->file("il.fq"), dir->file("il.fq.gz"), std::string("-")}) {
    // Calls run_cli directly because align() has no way to pass standard input, which "-" reads
    // from.
    const auto r = run_cli({"align", dir->file("lambda.pidx"), "-1", from, "--interleaved", "-p", "2"},
                           from == "-" ? text : "");
    ASSERT_EQ(r.status, 0) << from << ": " << r.err;
    EXPECT_NE(r.err.find("[--interleaved] Reading mate 1 and mate 2 alternately from " + from), std::string::npos);
    auto recs = record_fields(r.out);
    auto expected = whole;
    // Two threads write batches in either order: compare by name and mate.
    std::sort(recs.begin(), recs.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(recs == expected) << from;
  }

  // An odd number of records: the last one has no mate.
  both.pop_back();
  // Dropping the last mate 2 leaves 3999 records, so the message names record 3999, the last mate
  // 1. The 1999 complete pairs before it give 3998 output records.
  write_file(dir->file("odd.fq"), fastq_text(both));
  const auto odd = align({"-1", dir->file("odd.fq"), "--interleaved"});
  EXPECT_EQ(odd.status, 1);
  EXPECT_NE(odd.err.find("ERROR: interleaved file " + dir->file("odd.fq") + " ends with an unpaired record " +
                         std::to_string(2 * m1.size() - 1) + " (" + kept_name(m1.back()) + ")"),
            std::string::npos)
      << odd.err;
  EXPECT_EQ(record_fields(odd.out).size(), 2 * m1.size() - 2);

  // Two mates out of step within the file.
  std::swap(both[4], both[6]);
  // The swap put the first mate of pair 4 at record 5, in front of the second mate of pair 3 at
  // record 6. Pairs 1 and 2 come before it and give four records. The list is still one record
  // short, but the run stops long before its end.
  write_file(dir->file("swapped.fq"), fastq_text(both));
  const auto swapped = align({"-1", dir->file("swapped.fq"), "--interleaved"});
  EXPECT_EQ(swapped.status, 1);
  EXPECT_NE(swapped.err.find("ERROR: mates out of step: record 5 of " + dir->file("swapped.fq") + " is " +
                             kept_name(m1[3]) + ", record 6 of " + dir->file("swapped.fq") + " is " +
                             kept_name(m2[2])),
            std::string::npos)
      << swapped.err;
  EXPECT_EQ(record_fields(swapped.out).size(), 4u);

  // Giving -2 as well is an option error, found before any alignment, hence status 3 and not 1.
  const auto with_two = align({"-1", dir->file("il.fq"), "-2", dir->file("r_2.fq"), "--interleaved"});
  EXPECT_EQ(with_two.status, 3);
  EXPECT_NE(with_two.err.find("[--interleaved] Both mates come from the -1 file: -2 cannot be given with it"),
            std::string::npos)
      << with_two.err;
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
    // Bit 2 is properly paired, 4 unmapped, 8 mate unmapped. A singleton is a mapped read whose
    // mate is unmapped; each condition adds 0 or 1.
    proper += (f & 2) && !(f & 4);
    both += !(f & 4) && !(f & 8);
    singletons += !(f & 4) && (f & 8);
  }
  // Standard error goes to a file of its own, so that a warning fails the test even when samtools
  // ends with status 0.
  ASSERT_EQ(shell("samtools flagstat " + sam + " >" + d + "flagstat 2>" + d + "flagstat.err"), 0);
  EXPECT_EQ(read_file(d + "flagstat.err"), "");
  const std::string stat = read_file(d + "flagstat");
  // flagstat prints reads that passed and failed quality control as "N + M". None carry the failed
  // flag, so the second number is 0.
  EXPECT_NE(stat.find(std::to_string(2 * pairs) + " + 0 in total"), std::string::npos) << stat;
  EXPECT_NE(stat.find(std::to_string(proper) + " + 0 properly paired"), std::string::npos) << stat;
  EXPECT_NE(stat.find(std::to_string(both) + " + 0 with itself and mate mapped"), std::string::npos) << stat;
  EXPECT_NE(stat.find(std::to_string(singletons) + " + 0 singletons"), std::string::npos) << stat;

  // fixmate and sort take it without a word; calmd agrees with NM and MD.
  EXPECT_EQ(shell("samtools sort -n -o " + d + "n.bam " + sam + " 2>" + d + "sort.err"), 0);
  // fixmate needs the mates next to each other, which the sort by name before it provides. ">>"
  // adds to sort.err, so the check below covers all three commands.
  EXPECT_EQ(shell("samtools fixmate -m " + d + "n.bam " + d + "fm.bam 2>>" + d + "sort.err"), 0);
  EXPECT_EQ(shell("samtools sort -o " + d + "s.bam " + d + "fm.bam 2>>" + d + "sort.err"), 0);
  EXPECT_EQ(read_file(d + "sort.err"), "");
  ASSERT_EQ(shell("samtools faidx " + d + "lambda.fa"), 0);
  EXPECT_EQ(shell("samtools calmd " + sam + " " + d + "lambda.fa >" + d + "calmd.sam 2>" + d + "calmd.err"), 0);
  EXPECT_EQ(read_file(d + "calmd.err"), "");
  // calmd works out NM and MD again from the genome, so equal records mean that the aligner wrote
  // the same values.
  EXPECT_TRUE(record_fields(read_file(d + "calmd.sam")) == record_fields(r.out));

  // The samtools checks have already run at this point; only the Picard part is left out.
  if (!installed("PicardCommandLine")) GTEST_SKIP() << "Picard is not installed";
  ASSERT_EQ(shell("PicardCommandLine ValidateSamFile I=" + sam + " R=" + d + "lambda.fa MODE=SUMMARY >" + d +
                  "picard.out 2>" + d + "picard.err"),
            0)
      << read_file(d + "picard.out");
  EXPECT_NE(read_file(d + "picard.out").find("No errors found"), std::string::npos) << read_file(d + "picard.out");
}

}  // namespace
