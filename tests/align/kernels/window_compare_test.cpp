#include "align/kernels/window_compare.hpp"

#include <gtest/gtest.h>

#include <string>

#include "align/support/mini_run.hpp"

namespace {

using testing_support::random_dna;

// The word count must agree with the byte-wise compare_mm wherever the latter
// stays within its limit, and exceed the limit wherever compare_mm does: at
// every base phase of the genome, for reads that end inside a word, on a word
// boundary and one past it, and for windows up to the last one in reach.
TEST(WindowCompare, AgreesWithByteCompareWithinTheLimitAndPassesItWhereItDoes) {
  unsigned char table[256];
  build_mm_table(table);
  MT_random rng(0);
  const std::string genome_text = random_dna(700, 5);
  const bit_DNA_t genome(genome_text, rng, table);
  for (const size_t len : {1u, 31u, 32u, 33u, 64u, 100u, 150u, 250u}) {
    for (const uint64_t from : {0u, 1u, 2u, 3u, 7u, 128u, 301u}) {
      // The read is the genome window with a mismatch every 9 bases.
      std::string text = genome_text.substr(from, len);
      for (size_t i = 4; i < text.size(); i += 9) text[i] = text[i] == 'A' ? 'C' : 'A';
      const bit_DNA_t read(text, rng, table);
      const read_words words(read);
      const uint64_t reach = window_reach(genome, words);
      ASSERT_GT(reach, from + 64) << len;
      for (uint64_t first = from; first < from + 64; ++first) {
        for (const unsigned most : {0u, 1u, 3u, 10u, 1000u}) {
          const uint32_t bytes = genome.compare_mm(read, first + 1, 1, most);
          const unsigned counted = window_mismatches(genome, first, words, most);
          if (bytes <= most)
            EXPECT_EQ(counted, bytes) << len << " " << first << " " << most;
          else
            EXPECT_GT(counted, most) << len << " " << first << " " << most;
        }
      }
    }
  }
}

// Past the reach the caller falls back to compare_mm: the reach ends where a
// window would run past the genome or read beyond its bytes, never later.
TEST(WindowCompare, ReachEndsWhereTheWindowOrItsLoadsWouldLeaveTheGenome) {
  unsigned char table[256];
  build_mm_table(table);
  MT_random rng(0);
  for (const size_t genome_len : {40u, 100u, 101u, 102u, 103u, 160u}) {
    const bit_DNA_t genome(random_dna(genome_len, 9), rng, table);
    for (const size_t len : {1u, 32u, 33u, 100u}) {
      const bit_DNA_t read(random_dna(len, 3), rng, table);
      const read_words words(read);
      const uint64_t reach = window_reach(genome, words);
      if (reach == 0) continue;
      const uint64_t last = reach - 1;
      EXPECT_LE(last + len, genome_len) << genome_len << " " << len;
      EXPECT_LT(last / 4 + 8 * static_cast<uint64_t>(words.count), genome.bytes.size()) << genome_len << " " << len;
      EXPECT_EQ(window_mismatches(genome, last, words, 1000), genome.compare_mm(read, last + 1, 1, 1000));
    }
  }
  const bit_DNA_t genome(random_dna(100, 9), rng, table);
  EXPECT_EQ(window_reach(genome, read_words(bit_DNA_t(random_dna(101, 3), rng, table))), 0u);
  EXPECT_EQ(window_reach(genome, read_words(bit_DNA_t())), 0u);
}

}  // namespace
