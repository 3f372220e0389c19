/*
 * Runs two FASTA loaders on small texts: one keeps the sequences as strings by name, the other
 * packs the bases into a single bit_DNA_t. Both helpers write the text to a scratch file, open it
 * through a line_reader and collect status, starts, length and captured stderr in one loaded value
 * for the tests to compare.
 */
#include "seq/genome_reader.hpp"

#include <gtest/gtest.h>

#include "support/cli.hpp"

namespace {

using testing_support::scratch_dir;
using testing_support::write_file;

struct loaded {
  int status;
  std::map<std::string, std::string> seqs;
  std::map<std::string, long long> starts;
  long long len;
  std::string err;
};

// The result has no initial status or len, so a test should rely on len only after checking that
// status is 0.
loaded load_text(const std::string& text) {
  scratch_dir dir;
  write_file(dir.file("g.fa"), text);
  line_reader in;
  in.open(dir.file("g.fa"));
  loaded r;
  testing::internal::CaptureStderr();
  r.status = read_genome(in, r.seqs, r.starts, r.len);
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// Here seqs stays empty, because the bases go into the caller's genome. The generator is seeded
// with 0 on each call, so repeated loads draw the same numbers.
loaded load_packed(const std::string& text, bit_DNA_t& genome) {
  scratch_dir dir;
  write_file(dir.file("g.fa"), text);
  line_reader in;
  in.open(dir.file("g.fa"));
  loaded r;
  MT_random rng(0);
  testing::internal::CaptureStderr();
  r.status = read_genome_str_bit(in, genome, r.starts, r.len, rng);
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

TEST(GenomeReader, ConcatenatesInFileOrderWithOneBasedStarts) {
  auto r = load_text(">chr2\nAC\n>chr1 some description\nGGG\n");
  ASSERT_EQ(r.status, 0);
  // The map sorts by name, but positions follow the file: chr2 takes 1 and 2, so chr1 starts at 3
  // and the total is 5.
  EXPECT_EQ(r.starts, (std::map<std::string, long long>{{"chr1", 3}, {"chr2", 1}}));
  EXPECT_EQ(r.len, 5);
  EXPECT_EQ(r.seqs["chr1"], "GGG");
  EXPECT_EQ(r.err, "Found chr2\nFound chr1\n");

  bit_DNA_t genome;
  auto p = load_packed(">chr2\nAC\n>chr1\nGGG\n", genome);
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(genome.size(), 5u);
  std::string bases;
  for (uint64_t i = 0; i < genome.size(); ++i) bases += code_letter(genome.base(i));
  EXPECT_EQ(bases, "ACGGG");
  EXPECT_TRUE(p.err.empty());
}

TEST(GenomeReader, HandlesLineEndsCaseAndStrayLines) {
  auto r = load_text("ignored before header\r\n>c1\r\nacgN\r\n\r\nTT \r\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.seqs["c1"], "acgNTT");
  EXPECT_EQ(r.len, 6);
  // A blank after '>' gives an empty name: its sequence is dropped.
  auto blank = load_text(">a\nAC\n> b\nGG\n>c\nT\n");
  EXPECT_EQ(blank.seqs.size(), 2u);
  // The two bases under the blank name do not advance the position, so c starts at 3 rather than
  // 5.
  EXPECT_EQ(blank.starts["c"], 3);
}

TEST(GenomeReader, ZeroLengthChromosomesWarnAndShareTheNextStart) {
  auto r = load_text(">a\n>b\nACGT\n>c\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.starts["a"], 1);
  EXPECT_EQ(r.starts["b"], 1);
  // One past the last base: b fills 1 to 4, and c has nothing of its own.
  EXPECT_EQ(r.starts["c"], 5);
  EXPECT_NE(r.err.find("Warning: Zero length chromosome: a\n"), std::string::npos);
  EXPECT_NE(r.err.find("Warning: Zero length chromosome: c\n"), std::string::npos);

  bit_DNA_t genome;
  auto only_headers = load_text(">a\n>b\n");
  EXPECT_EQ(only_headers.status, 0);
  EXPECT_EQ(load_packed(">a\n>b\n", genome).status, 3);
}

TEST(GenomeReader, FailuresReturnTheirStatus) {
  auto dup = load_text(">a\nAC\n>a\nGG\n");
  EXPECT_EQ(dup.status, 2);
  EXPECT_NE(dup.err.find("ERROR: duplicate chromosome (a) in file \nPlease ensure that all genome files are unique.\n"),
            std::string::npos);
  bit_DNA_t genome;
  EXPECT_EQ(load_packed(">a\nAC\n>a\nGG\n", genome).status, 2);
  auto none = load_text("just text\n");
  EXPECT_EQ(none.status, 3);
  EXPECT_EQ(none.err, "Did not read any chromosomes! :(\n");
}

}  // namespace
