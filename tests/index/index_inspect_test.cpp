// check_idx and index_depth report the windows the sampled index keeps.
#include <gtest/gtest.h>

#include "index/index_test_support.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::lines_of;
using testing_support::read_gzip_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;

// The first base takes the lowest two bits, with A, C, G, T as 0 to 3: CAG is 1 + 0*4 + 2*16 = 33.
// The window may hold only these letters and at most 32 of them, the room in 64 bits.
uint64_t key_of(const std::string& window) {
  uint64_t key = 0;
  for (size_t t = 0; t < window.size(); ++t)
    key += static_cast<uint64_t>(std::string("ACGT").find(window[t])) << (2 * t);
  return key;
}

// One matching remainder is enough: key 33 is kept because 33 % 7 is 5. This must stay the same
// rule as the commands use, since the expected rows are built from it.
bool sampled(uint64_t key) {
  return key % 7 == 5 || key % 17 == 7 || key % 19 == 13 || key % 53 == 31 || key % 71 == 47;
}

// Builds one expected row of check_idx: strand 0 and window CCA (key 5) give "[0]CCA|5 *". The
// star marks a key that the sampling keeps.
std::string check_line(int strand, const std::string& window) {
  const uint64_t key = key_of(window);
  std::string line = "[";
  line += std::to_string(strand);
  line += "]";
  line += window;
  line += "|";
  line += std::to_string(key);
  if (sampled(key)) line += " *";
  return line;
}

TEST(CheckIdx, ListsEveryWindowOfBothStrands) {
  const auto r = run_cli({"check_idx", "ACGTACGTACGT", "10"});
  ASSERT_EQ(r.status, 0);
  // The sequence is its own reverse complement.
  std::vector<std::string> expected;
  for (int strand : {0, 1})
    for (const char* w : {"ACGTACGTAC", "CGTACGTACG", "GTACGTACGT"})
      expected.push_back(check_line(strand, w));
  EXPECT_EQ(lines_of(r.out), expected);

  // This sequence differs from its reverse complement, TAAACCGGTT, so the strands can be told
  // apart. Strand 1 lists its windows from the start of that complement, not in forward positions.
  const auto reverse = run_cli({"check_idx", "AACCGGTTTA", "9"});
  EXPECT_EQ(lines_of(reverse.out),
            (std::vector<std::string>{check_line(0, "AACCGGTTT"), check_line(0, "ACCGGTTTA"),
                                      check_line(1, "TAAACCGGT"), check_line(1, "AAACCGGTT")}));
  EXPECT_EQ(lines_of(run_cli({"check_idx", "ACGTAC", "6"}).out).size(), 2u);  // exactly k: one per strand
  // A read shorter than k is no error: the status is 0 and nothing is printed.
  const auto shorter = run_cli({"check_idx", "ACGTA", "6"});
  EXPECT_EQ(shorter.status, 0);
  EXPECT_TRUE(shorter.out.empty());
  // Unknown letters take random bases: the same ones on every run.
  const auto n1 = run_cli({"check_idx", "ACGTNACGTNNACG", "5"}),
             n2 = run_cli({"check_idx", "ACGTNACGTNNACG", "5"});
  EXPECT_EQ(n1.out, n2.out);
  // The window is printed with its N; only the key is made from the random base.
  EXPECT_EQ(lines_of(n1.out)[0].substr(0, 9), "[0]ACGTN|");
}

TEST(CheckIdx, StarredWindowsAreThoseAModeOneIndexKeeps) {
  MT_random rng(2);
  std::string seq;
  for (int i = 0; i < 400; ++i) seq += "ACGT"[rng.genrand64_int64() >> 62];
  const auto r = run_cli({"check_idx", seq, "12"});
  ASSERT_EQ(r.status, 0);
  std::map<uint64_t, std::vector<uint32_t>> starred;
  const auto lines = lines_of(r.out);
  // Forward windows come first, one per line, so line p is the window at offset p. For 400 bases
  // and k 12 these are the first 389 lines, and the reverse strand is never looked at.
  for (size_t p = 0; p + 12 <= seq.size(); ++p) {
    const std::string& line = lines[p];
    if (line.size() > 2 && line.substr(line.size() - 2) == " *")
      starred[std::stoull(line.substr(line.find('|') + 1))].push_back(static_cast<uint32_t>(p + 1));
  }
  scratch_dir dir;
  write_file(dir.file("s.fa"), ">s\n" + seq + "\n");
  ASSERT_EQ(run_cli({"index", "-I", "1", dir.file("s.fa"), "12", dir.file("s.pidx")}).status, 0);
  index_testing::raw_index raw;
  ASSERT_TRUE(index_testing::parse_raw_index(read_gzip_file(dir.file("s.pidx")), raw));
  // Both sides map a key to its positions, counted from 1. Equality proves that the index holds
  // each starred window and nothing else.
  EXPECT_EQ(raw.group_map(), starred);
}

TEST(IndexDepth, SampledStartsOfTheFirstChromosomeOnly) {
  MT_random rng(4);
  std::string first, second;
  for (int i = 0; i < 600; ++i) first += "ACGT"[rng.genrand64_int64() >> 62];
  for (int i = 0; i < 300; ++i) second += "ACGT"[rng.genrand64_int64() >> 62];
  scratch_dir dir;
  // The sequence is broken at 300 with an empty line between. Windows must run across the break,
  // and positions must not count the line ends.
  write_file(dir.file("g.fa"),
             ">one desc\n" + first.substr(0, 300) + "\n\n" + first.substr(300) + "\n>two\n" + second + "\n");
  const auto r = run_cli({"index_depth", dir.file("g.fa"), "11"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Found one\n"), std::string::npos);
  EXPECT_EQ(r.err.find("Found two"), std::string::npos);
  std::vector<std::string> expected;
  for (size_t p = 0; p + 11 <= first.size(); ++p)
    if (sampled(key_of(first.substr(p, 11)))) expected.push_back("one\t" + std::to_string(p + 1) + "\t1");
  EXPECT_EQ(lines_of(r.out), expected);
}

TEST(IndexDepth, UnknownBasesReportTheWindowsTheyInterrupt) {
  // k 3: CCA (key 5) and CAG (key 33) are sampled. The N at 4 reports start
  // 2, the N at 5 start 3, and each base until the next whole window one more
  // start; that window (6) is then reported again as sampled.
  scratch_dir dir;
  write_file(dir.file("g.fa"), ">c\nCCANNCCAG\n");
  const auto r = run_cli({"index_depth", dir.file("g.fa"), "3"});
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> expected;
  // A reported start is the position of the base just read minus 2. Bases 4 to 8 thus give starts
  // 2 to 6, and the sampled windows add 1, the second 6, and 7.
  for (int start : {1, 2, 3, 4, 5, 6, 6, 7}) expected.push_back("c\t" + std::to_string(start) + "\t1");
  EXPECT_EQ(lines_of(r.out), expected);
  // Before the first whole window an N reports nothing.
  write_file(dir.file("h.fa"), ">c\nNCCAG\n");
  // Only the sampled windows CCA at 2 and CAG at 3 appear, with no rows for the bases read before
  // the first window is whole.
  EXPECT_EQ(lines_of(run_cli({"index_depth", dir.file("h.fa"), "3"}).out),
            (std::vector<std::string>{"c\t2\t1", "c\t3\t1"}));
}

}  // namespace
