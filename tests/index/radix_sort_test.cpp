// The builder's radix sort orders entries as a stable sort by the low key bits
// does: for both entry forms, every digit width, shared digits and runs of
// equal keys.
#include "index/radix_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "seq/mt_random.hpp"

namespace {

struct sort_case {
  size_t n;
  unsigned key_bits;
  uint64_t key_range;  // keys drawn below this (small: long runs of one key)
  uint64_t high;       // bits above key_bits that every entry shares
};

template <typename Entry>
Entry make_entry(uint64_t key, uint32_t pos);
template <>
compact_entry make_entry<compact_entry>(uint64_t key, uint32_t pos) {
  return {static_cast<uint32_t>(key), pos};
}
template <>
twoint3_hash make_entry<twoint3_hash>(uint64_t key, uint32_t pos) {
  return {key, pos};
}

template <typename Entry>
void check_against_stable_sort(const std::vector<sort_case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " bits " + std::to_string(c.key_bits) + " range " +
                 std::to_string(c.key_range));
    MT_random rng(c.n * 131 + c.key_bits);
    std::vector<Entry> entries;
    for (size_t i = 0; i < c.n; ++i)
      entries.push_back(make_entry<Entry>(c.high | (rng.genrand64_int64() % c.key_range),
                                          static_cast<uint32_t>(rng.genrand64_int64())));
    std::vector<Entry> expected = entries;
    const uint64_t mask = c.key_bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << c.key_bits) - 1;
    std::stable_sort(expected.begin(), expected.end(), [&](const Entry& a, const Entry& b) {
      return (sort_key(a) & mask) < (sort_key(b) & mask);
    });
    std::vector<Entry> scratch(entries.size());
    radix_sort_by_key(entries.data(), scratch.data(), entries.size(), c.key_bits);
    for (size_t i = 0; i < c.n; ++i) {
      ASSERT_EQ(sort_key(entries[i]), sort_key(expected[i])) << i;
      ASSERT_EQ(entries[i].pos, expected[i].pos) << i;  // stable: the original order within a key
    }
  }
}

TEST(RadixSort, MatchesAStableSortOfRandomKeys) {
  // Whole keys of 64 bits (six passes), one pass, uneven digit widths, a
  // single entry, keys that share every digit but one, and keys above the
  // sorted bits that must be left alone.
  const uint64_t all = ~uint64_t{0};
  check_against_stable_sort<twoint3_hash>({
      {50000, 64, all, 0},
      {30000, 44, uint64_t{1} << 44, 0},
      {20000, 11, 2048, 0},
      {20000, 23, 7, 0},
      {1, 40, uint64_t{1} << 40, 0},
      {0, 40, 1, 0},
      {10000, 30, 1u << 20, uint64_t{5} << 40},
  });
  check_against_stable_sort<compact_entry>({
      {50000, 32, uint64_t{1} << 32, 0},
      {40000, 25, 1u << 25, 0},
      {40000, 18, 300, 0},
      {40000, 7, 128, 0},
      {2, 32, 2, 0},
  });
}

TEST(RadixSort, EqualKeysKeepTheirOrder) {
  std::vector<compact_entry> entries;
  for (uint32_t pos = 0; pos < 5000; ++pos) entries.push_back({pos % 3 == 0 ? 9u : 4u, pos});
  std::vector<compact_entry> scratch(entries.size());
  radix_sort_by_key(entries.data(), scratch.data(), entries.size(), 32);
  for (size_t i = 1; i < entries.size(); ++i) {
    ASSERT_LE(entries[i - 1].low, entries[i].low) << i;
    if (entries[i - 1].low == entries[i].low) {
      ASSERT_LT(entries[i - 1].pos, entries[i].pos) << i;
    }
  }
}

}  // namespace
