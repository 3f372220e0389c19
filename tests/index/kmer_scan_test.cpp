// Window enumeration: which windows are keyed, where, and with which key.
#include "index/kmer_scan.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "seq/mt_random.hpp"

namespace {

std::vector<twoint3_hash> contiguous(std::string seq, int k, int mode, unsigned offset = 0) {
  std::vector<twoint3_hash> out;
  const size_t counted = normal_index(&seq, offset, &out, k, mode, false);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(normal_index(&seq, offset, &out, k, mode, true), counted);
  EXPECT_EQ(out.size(), counted);
  return out;
}

std::vector<twoint3_hash> spaced(std::string seq, int k, int mode, unsigned offset = 0) {
  std::vector<twoint3_hash> out;
  const size_t counted = spaced_index(&seq, offset, &out, k, 4, mode, false);
  EXPECT_EQ(spaced_index(&seq, offset, &out, k, 4, mode, true), counted);
  EXPECT_EQ(out.size(), counted);
  return out;
}

std::vector<uint32_t> positions(const std::vector<twoint3_hash>& entries) {
  std::vector<uint32_t> p;
  for (const auto& e : entries) p.push_back(e.pos);
  return p;
}

TEST(KmerScan, ContiguousWindowsAndTheirKeys) {
  const auto one = contiguous("ACGTACGTAC", 10, 0, 100);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].pos, 101u);
  uint64_t key = 0;  // first base in the lowest bits
  for (int t = 0; t < 10; ++t) key += static_cast<uint64_t>(t % 4) << (2 * t);
  EXPECT_EQ(one[0].key, key);
  EXPECT_EQ(positions(contiguous("ACGTACGTACG", 10, 0)), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(contiguous("acgtACGTac", 10, 0)[0].key, key);  // case does not matter
  EXPECT_TRUE(contiguous("ACGTACGTA", 10, 0).empty());     // shorter than k
  // N (or any other letter) breaks windows; those on either side are kept.
  EXPECT_EQ(positions(contiguous("ACGTACGTACNACGTACGTACG", 10, 0)), (std::vector<uint32_t>{1, 12, 13}));
  EXPECT_EQ(positions(contiguous("ACGTACGTACRACGTACGTAC", 10, 0)), (std::vector<uint32_t>{1, 12}));
}

TEST(KmerScan, SpacedWindowsSkipTheirMiddleButNeedItValid) {
  // k 10: five bases, four ignored, five bases; the key carries 2^20.
  const std::string window =
      "ACGTA"
      "GGGG"
      "CCTTA";
  const auto one = spaced(window, 10, 4, 7);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].pos, 8u);
  const int codes[10] = {0, 1, 2, 3, 0, 1, 1, 3, 3, 0};
  uint64_t key = uint64_t{1} << 20;
  for (int t = 0; t < 10; ++t) key += static_cast<uint64_t>(codes[t]) << (2 * t);
  EXPECT_EQ(one[0].key, key);
  EXPECT_EQ(spaced("ACGTA"
                   "TTTT"
                   "CCTTA",
                   10, 4)[0]
                .key,
            key);  // the middle is ignored...
  EXPECT_TRUE(spaced("ACGTA"
                     "GGNG"
                     "CCTTA",
                     10, 4)
                  .empty());                            // ...but must be valid bases
  EXPECT_TRUE(spaced("ACGTAGGGGCCTT", 10, 4).empty());  // shorter than k + 4
  EXPECT_EQ(positions(spaced(window + "N" + window + "A", 10, 4)), (std::vector<uint32_t>{1, 16, 17}));
}

TEST(KmerScan, SampledModesKeepExactlyThePredicateKeys) {
  MT_random rng(1);
  std::string seq;
  for (int i = 0; i < 5000; ++i) seq += "ACGT"[rng.genrand64_int64() >> 62];
  for (int k : {12, 22}) {
    const auto all = contiguous(seq, k, 0), kept = contiguous(seq, k, 1);
    std::vector<twoint3_hash> filtered;
    for (const auto& e : all)
      if (is_sampled_key(e.key)) filtered.push_back(e);
    ASSERT_EQ(kept.size(), filtered.size());
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].pos, filtered[i].pos);
    EXPECT_NEAR(static_cast<double>(kept.size()) / all.size(), 0.26, 0.03);
    const auto all_spaced = spaced(seq, k, 4), kept_spaced = spaced(seq, k, 2);
    size_t expected = 0;
    for (const auto& e : all_spaced) expected += is_sampled_key(e.key);
    EXPECT_EQ(kept_spaced.size(), expected);
    // Mode 3 puts both kinds in one table: their keys never meet.
    for (const auto& e : all) EXPECT_LT(e.key, uint64_t{1} << (2 * k));
    for (const auto& e : all_spaced) {
      EXPECT_GE(e.key, uint64_t{1} << (2 * k));
      EXPECT_LT(e.key, uint64_t{1} << (2 * k + 1));
    }
  }
}


// The predicate the builder and the aligner's seeds share: kept when any one of
// its five residues matches, each on its own, near 0 and past 2^63.
TEST(KmerScan, SamplingPredicateKeepsAKeyWhenAnyOneResidueMatches) {
  const std::pair<uint64_t, bool> keys[] = {
      {0, false},    {1, false},   {2, false},   {48, false},  {100, false},  {UINT64_MAX, false},
      {5, true},     {7, true},    {13, true},   {31, true},   {47, true},    {12, true},
      {9223372036854788160ull, true},  // mod 7 only
      {9223372036854788165ull, true},  // mod 17 only
      {9223372036854788172ull, true},  // mod 19 only
      {9223372036854788154ull, true},  // mod 53 only
      {9223372036854788204ull, true},  // mod 71 only
      {uint64_t{1} << 63, false},
  };
  for (const auto& [key, kept] : keys) EXPECT_EQ(is_sampled_key(key), kept) << key;
  // The predicate as written out, against random keys of every size.
  MT_random rng(17);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t key = rng.genrand64_int64() >> (rng.genrand64_int64() % 64);
    const bool direct = key % 7 == 5 || key % 17 == 7 || key % 19 == 13 || key % 53 == 31 || key % 71 == 47;
    ASSERT_EQ(is_sampled_key(key), direct) << key;
  }
}

// The short-key test gives the predicate's answer everywhere below its limit:
// every key of up to 11 bases, random ones of every size below it, and the
// last keys before it, where a remainder by direct computation goes wrong first.
TEST(KmerScan, ShortKeyTestAgreesWithThePredicateBelowItsLimit) {
  for (uint64_t key = 0; key < (uint64_t{1} << 22); ++key)
    ASSERT_EQ(is_sampled_short_key(key), is_sampled_key(key)) << key;
  MT_random rng(23);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t key = (rng.genrand64_int64() >> 12) >> (rng.genrand64_int64() % 52);
    ASSERT_EQ(is_sampled_short_key(key), is_sampled_key(key)) << key;
  }
  for (uint64_t key = SHORT_KEY_LIMIT - 200000; key < SHORT_KEY_LIMIT; ++key)
    ASSERT_EQ(is_sampled_short_key(key), is_sampled_key(key)) << key;
}

// One base-code table serves the packer and the index windows: letters in
// either case, everything else a window breaker.
TEST(KmerScan, WindowBaseCodesComeFromTheOneTable) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const size_t letter = std::string("ACGT").find(static_cast<char>(std::toupper(c)));
    const int code = c < 128 && letter != std::string::npos ? static_cast<int>(letter) : -1;
    EXPECT_EQ(base_code(ch), code) << c;
    const text_bases text{&ch};
    EXPECT_EQ(text.code(0) > 3, code < 0) << c;
    if (code >= 0) {
      EXPECT_EQ(text.code(0), static_cast<uint64_t>(code)) << c;
    }
  }
}

}  // namespace
