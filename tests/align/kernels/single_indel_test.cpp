#include "align/kernels/single_indel.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SingleIndel : testing::Test {
  unsigned char table[256];
  MT_random rng{0};
  void SetUp() override { build_mm_table(table); }

  std::string random_dna(size_t n) {
    std::string s(n, 'A');
    for (auto& c : s) c = "ACGT"[rng.genrand64_int64() & 3];
    return s;
  }
  bit_DNA_t pack(const std::string& s) {
    MT_random unused(0);
    return bit_DNA_t(s, unused, table);
  }
};

// Base-by-base twin: positions outside the genome count as mismatches.
void plain_extend_one_del(int& l1, int& l2, int& r1, int& r2, const std::string& read,
                          const std::string& genome, long long left_start, long long right_end) {
  const long long n = static_cast<long long>(read.size());
  const long long g = static_cast<long long>(genome.size());
  l1 = l2 = 0;
  r1 = r2 = static_cast<int>(n);
  if (left_start > g) return;
  auto differs = [&](long long i, long long p) {  // read base i (1-based) on position p
    return p < 1 || p > g || genome[p - 1] != read[i - 1];
  };
  int found = 0;
  for (long long i = 1; i <= n && found < 2; ++i)
    if (differs(i, left_start + i - 1)) (found++ == 0 ? l1 : l2) = static_cast<int>(i);
  found = 0;
  for (long long i = n; i >= 1 && found < 2; --i)
    if (differs(i, right_end - n + i)) (found++ == 0 ? r1 : r2) = static_cast<int>(i);
}

TEST_F(SingleIndel, ExtendOneDelEqualsBaseByBaseScan) {
  const std::string genome_text = random_dna(700);
  const bit_DNA_t genome = pack(genome_text);
  int checked = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const size_t n = rng.genrand64_int64() % 160;
    const long long a = static_cast<long long>(rng.genrand64_int64() % 760);
    // Mostly reads taken from the genome with a few changes, so that the first
    // and second mismatches fall anywhere; placements may hang off either end.
    std::string read = a + n <= genome_text.size() ? genome_text.substr(a, n) : random_dna(n);
    for (int k = static_cast<int>(rng.genrand64_int64() % 4); k > 0 && n > 0; --k)
      read[rng.genrand64_int64() % n] = "ACGT"[rng.genrand64_int64() & 3];
    const unsigned left = static_cast<unsigned>(a + 1);
    const long long shifted = a + static_cast<long long>(n) + static_cast<long long>(rng.genrand64_int64() % 7) - 3;
    const unsigned right = static_cast<unsigned>(shifted < 0 ? 0 : shifted);
    int l1, l2, r1, r2, e1, e2, f1, f2;
    extend_one_del(genome, l1, l2, r1, r2, pack(read), left, right);
    plain_extend_one_del(e1, e2, f1, f2, read, genome_text, left, right);
    ASSERT_EQ(l1, e1) << trial;
    ASSERT_EQ(l2, e2) << trial;
    ASSERT_EQ(r1, f1) << trial;
    ASSERT_EQ(r2, f2) << trial;
    ++checked;
  }
  EXPECT_EQ(checked, 3000);
}

TEST_F(SingleIndel, ExtendOneDelStartBeyondGenomeKeepsInitialValues) {
  const bit_DNA_t genome = pack("ACGTACGTAC");
  const bit_DNA_t read = pack("ACGTA");
  int l1 = 9, l2 = 9, r1 = 9, r2 = 9;
  extend_one_del(genome, l1, l2, r1, r2, read, 11, 15);
  EXPECT_EQ(l1, 0);
  EXPECT_EQ(l2, 0);
  EXPECT_EQ(r1, 5);
  EXPECT_EQ(r2, 5);
}

// A 100-base read whose left part (bases 1-60) sits at L and whose right part
// lies two bases further on: 60M2D40M. Positions L+40 .. L+61 form a period-2
// repeat, so the right placement also fits bases 41-60 and first mismatches at 40.
struct deletion_case {
  std::string genome;
  std::string read;
  unsigned left = 0;
};

deletion_case make_deletion(std::string genome, unsigned left) {
  const unsigned z = left - 1;  // 0-based index of L
  for (unsigned i = 40; i <= 61; ++i) genome[z + i] = (i % 2) ? 'C' : 'A';
  genome[z + 39] = genome[z + 41] == 'G' ? 'T' : 'G';  // read base 40 differs on the right
  genome[z + 62] = genome[z + 60] == 'G' ? 'T' : 'G';  // read base 61 differs on the left
  deletion_case c;
  c.read = genome.substr(z, 60) + genome.substr(z + 62, 40);
  c.genome = genome;
  c.left = left;
  return c;
}

TEST_F(SingleIndel, OrderedAlignPlacesADeletion) {
  const auto c = make_deletion(random_dna(400), 101);
  const bit_DNA_t genome = pack(c.genome), read = pack(c.read);
  const unsigned right_end = c.left + 101;
  int l1, l2, r1, r2;
  extend_one_del(genome, l1, l2, r1, r2, read, c.left, right_end);
  ASSERT_EQ(l1, 61);
  ASSERT_EQ(r1, 40);
  std::string cigar = "untouched";
  mm_gap_t counts{5, 5, 5, 77};
  EXPECT_EQ(ordered_align(read, genome, c.left, right_end, 2, cigar, counts, 1000, 5, 15, 42, 2), 46);
  EXPECT_EQ(cigar, "60M2D40M");
  EXPECT_EQ(counts.mismatches, 0);
  EXPECT_EQ(counts.gap_opens, 1);
  EXPECT_EQ(counts.gap_exts, 1);
  EXPECT_EQ(counts.end_run, 77);
  // The limit is inclusive.
  EXPECT_EQ(ordered_align(read, genome, c.left, right_end, 2, cigar, counts, 46, 5, 15, 42, 2), 46);
  cigar = "untouched";
  EXPECT_EQ(ordered_align(read, genome, c.left, right_end, 2, cigar, counts, 45, 5, 15, 42, 2), -1);
  EXPECT_EQ(cigar, "untouched");
}

TEST_F(SingleIndel, OrderedAlignChargesMismatchesOnBothSides) {
  auto c = make_deletion(random_dna(400), 101);
  // Substitutions at read base 20 (left part) and 80 (right part).
  c.read[19] = c.read[19] == 'A' ? 'C' : 'A';
  c.read[79] = c.read[79] == 'A' ? 'C' : 'A';
  const bit_DNA_t genome = pack(c.genome), read = pack(c.read);
  std::string cigar;
  mm_gap_t counts;
  EXPECT_EQ(ordered_align(read, genome, c.left, c.left + 101, 2, cigar, counts, 1000, 5, 15, 42, 2),
            46 + 2 * 20);
  EXPECT_EQ(cigar, "60M2D40M");
  EXPECT_EQ(counts.mismatches, 2);
}

TEST_F(SingleIndel, OrderedAlignPlacesAnInsertion) {
  std::string g = random_dna(300);
  const unsigned left = 51, z = left - 1;
  g[z + 50] = 'A';
  g[z + 49] = 'A';
  std::string read = g.substr(z, 50) + "TT" + g.substr(z + 50, 48);
  // Right placement: read base i on left - 3 + i; bases 53.. fit, base 52 (T) sits on A.
  const bit_DNA_t genome = pack(g), packed = pack(read);
  const unsigned right_end = left + 97;
  std::string cigar;
  mm_gap_t counts;
  EXPECT_EQ(ordered_align(packed, genome, left, right_end, -2, cigar, counts, 500, 5, 15, 42, 2),
            42 + 2 * 2 + 2 * 5);
  EXPECT_EQ(cigar, "50M2I48M");
  EXPECT_EQ(counts.gap_opens, 1);
  EXPECT_EQ(counts.gap_exts, 1);
}

TEST_F(SingleIndel, OrderedAlignRefusesImpossiblePlacements) {
  const auto c = make_deletion(random_dna(400), 101);
  const bit_DNA_t genome = pack(c.genome), read = pack(c.read);
  std::string cigar = "untouched";
  mm_gap_t counts;
  // Right end before the read could end.
  EXPECT_EQ(ordered_align(read, genome, 1, 99, 2, cigar, counts, 1000, 5, 15, 42, 2), -1);
  // A left placement without any mismatch (the read fits ungapped at 101).
  const bit_DNA_t exact = pack(c.genome.substr(100, 100));
  EXPECT_EQ(ordered_align(exact, genome, 101, 202, 2, cigar, counts, 1000, 5, 15, 42, 2), -1);
  // No shift is no indel.
  EXPECT_EQ(ordered_align(read, genome, c.left, c.left + 99, 0, cigar, counts, 1000, 5, 15, 42, 2), -1);
  // Placements past the genome end are compared as mismatches, never read.
  EXPECT_EQ(ordered_align(read, genome, 350, 460, 2, cigar, counts, 1000, 5, 15, 42, 2), -1);
  EXPECT_EQ(ordered_align(read, genome, 401, 500, -2, cigar, counts, 1000, 5, 15, 42, 2), -1);
  EXPECT_EQ(cigar, "untouched");
}

}  // namespace
