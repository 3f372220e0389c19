#include "align/kernels/seeds.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "align/support/mini_run.hpp"

namespace {

using testing_support::mini_run;
using testing_support::random_dna;
using testing_support::revcomp;

// The packed and text copies of one mate on both strands, as the worker holds them.
struct read_copies {
  fast_t reads[2][2];
  bit_DNA_t packed[2][2];
  int read_len[2] = {0, 0};
  bool skip[2] = {false, false};
  seed_list seeds[2];

  read_copies(const std::string& seq, unsigned char* table) {
    MT_random rng(0);
    reads[0][0].seq = seq;
    reads[0][1].seq = revcomp(seq);
    for (int s = 0; s < 2; ++s) {
      packed[0][s].mm_table = table;
      packed[0][s].append(reads[0][s].seq, rng);
    }
    read_len[0] = static_cast<int>(seq.size());
  }
};

uint64_t plain_key(const std::string& kmer) {
  uint64_t key = 0;
  for (size_t j = 0; j < kmer.size(); ++j) key |= static_cast<uint64_t>(base_code(kmer[j])) << (2 * j);
  return key;
}

TEST(Seeds, SpacedTransformDropsTheMiddleAndFlagsTheKey) {
  // Window of 26 = 22 informative bases around a gap of 4.
  const spaced_masks m = spaced_masks::for_index(2, 26, 4);
  EXPECT_EQ(m.low_mask, (1ull << 22) - 1);
  EXPECT_EQ(m.spaced_flag, 1ull << 44);
  const std::string left = "ACGTACGTACG", gap = "TTTT", right = "GGCATCAGGTA";
  const uint64_t got = m.transform(plain_key(left + gap + right), 4);
  EXPECT_EQ(got, plain_key(left + right) + (1ull << 44));
  EXPECT_EQ(m.transform(plain_key(left + "ACGA" + right), 4), got);
  const spaced_masks none = spaced_masks::for_index(1, 22, 4);
  EXPECT_EQ(none.low_mask | none.high_mask | none.spaced_flag, 0u);
}

TEST(Seeds, AllModeGivesEveryKmerOfBothStrands) {
  mini_run run({{"chr", random_dna(200, 1)}}, 22, 0);
  pen_tester pen = run.pen.fresh_copy();
  const std::string seq = random_dna(30, 2);
  pen.set_length(30, 0);
  read_copies r(seq, run.table);
  gen_kmers_one(&run.params, 0, r.read_len, r.skip, r.reads, r.packed, {}, r.seeds, pen);
  ASSERT_EQ(r.seeds[0].size(), 9u);
  ASSERT_EQ(r.seeds[1].size(), 9u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(r.seeds[0][i].read_pos, i + 1);
    EXPECT_EQ(r.seeds[0][i].key, plain_key(seq.substr(i, 22)));
    EXPECT_EQ(r.seeds[1][i].key, plain_key(revcomp(seq).substr(i, 22)));
    EXPECT_EQ(r.seeds[0][i].hit_count, -1);
    EXPECT_EQ(r.seeds[0][i].state, seed_state::fresh);
  }
}

TEST(Seeds, AReadOfExactlyKBasesGivesOneSeedPerStrandEvenIfAllUnknown) {
  mini_run run({{"chr", random_dna(200, 1)}}, 22, 0);
  pen_tester pen = run.pen.fresh_copy();
  pen.set_length(22, 0);
  for (const std::string& seq : {random_dna(22, 3), std::string(22, 'N')}) {
    read_copies r(seq, run.table);
    gen_kmers_one(&run.params, 0, r.read_len, r.skip, r.reads, r.packed, {}, r.seeds, pen);
    EXPECT_FALSE(r.skip[0]);
    EXPECT_EQ(r.seeds[0].size(), 1u);
    EXPECT_EQ(r.seeds[1].size(), 1u);
  }
}

TEST(Seeds, UnknownBasesBeyondTheMismatchBudgetSkipTheRead) {
  mini_run run({{"chr", random_dna(200, 1)}}, 22, 0);
  struct row {
    int unknown;
    bool paired;
    int mode;
    bool skipped;
  };
  // 100 bases: 7 mismatches x 20 = 140; the pairing prior adds 80 (11 bases)
  // except in mode 3.
  const row rows[] = {{7, false, 0, false}, {8, false, 0, true},  {11, true, 0, false},
                      {12, true, 0, true},  {7, false, 3, false}, {8, true, 3, true}};
  for (const row& r : rows) {
    mini_run mode_run({{"chr", random_dna(200, 1)}}, r.mode == 3 ? 18 : 22, r.mode);
    pike_params_t& params = mode_run.params;
    params.paired = r.paired;
    pen_tester pen = mode_run.pen.fresh_copy();
    pen.set_length(100, r.paired ? 100 : 0);
    std::string seq = random_dna(100, 4);
    for (int i = 0; i < r.unknown; ++i) seq[static_cast<size_t>(8 * i + 3)] = i % 3 == 0 ? 'N' : i % 3 == 1 ? '.' : 'X';
    read_copies copies(seq, mode_run.table);
    const spaced_masks masks = spaced_masks::for_index(params.index_mode, params.kmer_size, params.seed_gap);
    if (r.mode == 3)
      gen_kmers_both(&params, 0, copies.read_len, copies.skip, copies.reads, copies.packed, masks, copies.seeds, pen);
    else
      gen_kmers_one(&params, 0, copies.read_len, copies.skip, copies.reads, copies.packed, masks, copies.seeds, pen);
    EXPECT_EQ(copies.skip[0], r.skipped) << r.unknown << " unknown, paired " << r.paired << ", mode " << r.mode;
  }
  (void)run;
}

TEST(Seeds, SampledModesKeepOnlySampledKeys) {
  for (int mode : {1, 2, 3}) {
    mini_run run({{"chr", random_dna(300, 1)}}, 18, mode);
    pen_tester pen = run.pen.fresh_copy();
    pen.set_length(100, 0);
    read_copies r(random_dna(100, 5), run.table);
    const spaced_masks masks = spaced_masks::for_index(mode, run.params.kmer_size, 4);
    if (mode == 3)
      gen_kmers_both(&run.params, 0, r.read_len, r.skip, r.reads, r.packed, masks, r.seeds, pen);
    else
      gen_kmers_one(&run.params, 0, r.read_len, r.skip, r.reads, r.packed, masks, r.seeds, pen);
    EXPECT_FALSE(r.seeds[0].empty());
    int last = 0;
    for (const auto& s : r.seeds[0]) {
      EXPECT_TRUE(is_sampled_key(s.key));
      EXPECT_GT(s.read_pos, last);
      last = s.read_pos;
    }
    if (mode == 1) {
      // Every sampled k-mer of the read is kept, and nothing else.
      const std::string& text = r.reads[0][0].seq;
      std::vector<int> want;
      for (int p = 1; p + 17 <= 100; ++p)
        if (is_sampled_key(plain_key(text.substr(static_cast<size_t>(p - 1), 18)))) want.push_back(p);
      std::vector<int> got;
      for (const auto& seed : r.seeds[0]) got.push_back(seed.read_pos);
      EXPECT_EQ(got, want);
    }
    // Mode 3 also seeds near the read end where only the contiguous part fits.
    const int window = run.params.kmer_size;
    EXPECT_LE(last, mode == 3 ? 100 - (window - 4) + 1 : 100 - window + 1);
  }
}

// The seeds of a strand as the rules state them, each window read base by
// base from the packed strand: modes 0, 1, 2 and 4 every window, kept unless
// sampled and not passing; mode 3 the contiguous d-mer where it passes, else
// the spaced key of the whole window while one fits.
std::vector<std::pair<uint64_t, int>> seeds_by_rule(const bit_DNA_t& read, int n, int mode, int k, int gap) {
  const spaced_masks masks = spaced_masks::for_index(mode, k, gap);
  auto window = [&](int p, int len) {
    uint64_t key = 0;
    for (int j = 0; j < len; ++j) key |= static_cast<uint64_t>(read.base(static_cast<uint64_t>(p - 1 + j))) << (2 * j);
    return key;
  };
  std::vector<std::pair<uint64_t, int>> want;
  if (mode == 3) {
    const int d = k - gap;
    for (int p = 1; p <= n - d + 1; ++p) {
      if (is_sampled_key(window(p, d))) {
        want.emplace_back(window(p, d), p);
      } else if (p <= n - k + 1) {
        const uint64_t key = masks.transform(window(p, k), gap);
        if (is_sampled_key(key)) want.emplace_back(key, p);
      }
    }
    return want;
  }
  for (int p = 1; p <= n - k + 1; ++p) {
    const uint64_t key = mode == 2 || mode == 4 ? masks.transform(window(p, k), gap) : window(p, k);
    if ((mode != 1 && mode != 2) || is_sampled_key(key)) want.emplace_back(key, p);
  }
  return want;
}

TEST(Seeds, EveryModeAndWindowGivesTheSeedsOfTheRulesOnBothStrands) {
  // Windows up to 32 bases (keys above and below the short sampling test's
  // limit), read lengths on both sides of each 32-base word, and unknown
  // bases that the two strands draw apart.
  mini_run run({{"chr", random_dna(200, 1)}}, 22, 0);
  struct row {
    int mode;
    int k;
  };
  const row rows[] = {{0, 22}, {0, 32}, {1, 12}, {1, 22}, {1, 26}, {1, 27}, {1, 32}, {2, 26},
                      {2, 32}, {3, 22}, {3, 30}, {3, 32}, {4, 26}, {4, 31}};
  for (const row& c : rows) {
    for (int n : {c.k, c.k + 1, 33, 63, 64, 65, 97, 100, 151, 300}) {
      if (n < c.k) continue;
      pike_params_t& params = run.params;
      params.index_mode = c.mode;
      params.kmer_size = c.k;
      params.seed_gap = 4;
      params.paired = false;
      pen_tester pen = run.pen.fresh_copy();
      pen.set_length(n, 0);
      std::string seq = random_dna(static_cast<size_t>(n), static_cast<uint64_t>(100 * c.k + n));
      seq[static_cast<size_t>(n / 2)] = 'N';
      seq[static_cast<size_t>(n / 3)] = 'c';
      read_copies r(seq, run.table);
      const spaced_masks masks = spaced_masks::for_index(c.mode, c.k, 4);
      if (c.mode == 3)
        gen_kmers_both(&params, 0, r.read_len, r.skip, r.reads, r.packed, masks, r.seeds, pen);
      else
        gen_kmers_one(&params, 0, r.read_len, r.skip, r.reads, r.packed, masks, r.seeds, pen);
      const std::string where = "mode " + std::to_string(c.mode) + ", k " + std::to_string(c.k) + ", " +
                                std::to_string(n) + " bases";
      ASSERT_FALSE(r.skip[0]) << where;
      for (int s = 0; s < 2; ++s) {
        std::vector<std::pair<uint64_t, int>> got;
        for (const kmer_idx_t4& seed : r.seeds[s]) {
          got.emplace_back(seed.key, seed.read_pos);
          EXPECT_EQ(seed.hits, nullptr) << where;
          EXPECT_EQ(seed.hit_count, -1) << where;
          EXPECT_EQ(seed.state, seed_state::fresh) << where;
        }
        EXPECT_EQ(got, seeds_by_rule(r.packed[0][s], n, c.mode, c.k, 4)) << where << ", strand " << s;
      }
    }
  }
}

TEST(Seeds, NextReadPrefetchWalksTheKeysTheSeedMakerKeepsOnBothStrands) {
  // The keys fetched ahead for a read must be seeds the search will have:
  // every one among the kept seeds of its strand, starting with the first
  // kept seed of each strand (the walk's first lookup), one per window jump.
  struct row {
    int mode;
    size_t length;
  };
  for (const row& c : {row{0, 100}, row{1, 100}, row{1, 151}, row{2, 100}, row{0, 18}, row{1, 17}}) {
    mini_run run({{"chr", random_dna(300, 1)}}, 18, c.mode);
    pen_tester pen = run.pen.fresh_copy();
    pen.set_length(static_cast<int>(c.length), 0);
    const std::string text = random_dna(c.length, 7);
    read_copies r(text, run.table);
    const spaced_masks masks = spaced_masks::for_index(c.mode, run.params.kmer_size, run.params.seed_gap);
    gen_kmers_one(&run.params, 0, r.read_len, r.skip, r.reads, r.packed, masks, r.seeds, pen);
    std::vector<uint64_t> keys[2];  // from the read as given, and from its reverse complement
    for (int s = 0; s < 2; ++s)
      for_likely_first_keys(r.reads[0][s].seq, masks, c.mode, run.params.kmer_size, run.params.seed_gap,
                            [&](uint64_t key) { keys[s].push_back(key); });
    const std::string where = "mode " + std::to_string(c.mode) + ", " + std::to_string(c.length) + " bases";
    if (r.seeds[0].empty() && r.seeds[1].empty()) {
      EXPECT_TRUE(keys[0].empty()) << where;
      continue;
    }
    ASSERT_FALSE(r.seeds[0].empty()) << where;
    ASSERT_FALSE(r.seeds[1].empty()) << where;
    ASSERT_FALSE(keys[0].empty()) << where;
    ASSERT_FALSE(keys[1].empty()) << where;
    // Each walk starts where its strand's seed walk starts.
    EXPECT_EQ(keys[0][0], r.seeds[0][0].key) << where;
    EXPECT_EQ(keys[1][0], r.seeds[1][0].key) << where;
    // The other strand gives the same keys: both walks, in the other order.
    EXPECT_TRUE(std::is_permutation(keys[0].begin(), keys[0].end(), keys[1].begin(), keys[1].end())) << where;
    for (const uint64_t key : keys[0]) {
      bool kept = false;
      for (const seed_list& seeds : r.seeds)
        for (const kmer_idx_t4& seed : seeds) kept = kept || seed.key == key;
      EXPECT_TRUE(kept) << where;
    }
    EXPECT_LE(keys[0].size(), 2 * ((c.length - 18) / 18 + 1)) << where;
  }
}

TEST(Seeds, NextReadPrefetchKeysFollowTheWalkOfTheTextInEveryMode) {
  // The walk from the letters themselves: other characters as A (T on the
  // reverse complement), windows that straddle 32-base words, and a text too
  // long for the stack.
  auto by_rule = [](const std::string& text, int mode, int k, int gap) {
    const spaced_masks masks = spaced_masks::for_index(mode, k, gap);
    const size_t n = text.size();
    std::vector<uint64_t> keys;
    for (int strand = 0; strand < 2; ++strand) {
      auto code = [&](size_t i) {
        const int c = base_code(text[strand == 0 ? i : n - 1 - i]);
        const int plain = c < 0 ? 0 : c;
        return static_cast<uint64_t>(strand == 0 ? plain : 3 - plain);
      };
      for (size_t start = 0; start + static_cast<size_t>(k) <= n;) {
        uint64_t key = 0;
        for (int j = 0; j < k; ++j) key |= code(start + static_cast<size_t>(j)) << (2 * j);
        if (mode >= 2) key = masks.transform(key, gap);
        if (mode >= 1 && mode <= 3 && !is_sampled_key(key)) {
          ++start;
        } else {
          keys.push_back(key);
          start += static_cast<size_t>(k);
        }
      }
    }
    return keys;
  };
  for (int mode = 0; mode <= 4; ++mode) {
    for (int k : {18, 22, 27, 32}) {
      for (size_t n : {size_t{18}, size_t{32}, size_t{33}, size_t{64}, size_t{65}, size_t{100}, size_t{151},
                       size_t{2100}}) {
        std::string text = random_dna(n, 31 * n + static_cast<size_t>(k));
        for (size_t i = 5; i < n; i += 37) text[i] = "Nn.X-a"[i % 6];
        text[n - 2] = 'N';  // within the last, partial block of eight
        const spaced_masks masks = spaced_masks::for_index(mode, k, 4);
        std::vector<uint64_t> got;
        for_likely_first_keys(text, masks, mode, k, 4, [&](uint64_t key) { got.push_back(key); });
        EXPECT_EQ(got, by_rule(text, mode, k, 4)) << "mode " << mode << ", k " << k << ", " << n << " bases";
      }
    }
  }
}

TEST(HashSearch, FindsEveryPositionOfAKeyAndReportsMisses) {
  // The same 40 bases twice: each of their k-mers has two positions.
  const std::string unit = random_dna(40, 7);
  const std::string genome = random_dna(100, 8) + unit + random_dna(60, 9) + unit + random_dna(50, 10);
  mini_run run({{"chr", genome}}, 22, 0);
  seed_list seeds(3);
  seeds[0].key = plain_key(unit.substr(3, 22));
  seeds[0].read_pos = 4;
  seeds[1].key = plain_key(genome.substr(0, 22));
  seeds[1].read_pos = 1;
  seeds[2].key = plain_key(std::string(22, 'A'));
  std::vector<int> no_pos;
  EXPECT_TRUE(hash_search(seeds.begin(), no_pos, &run.params));
  ASSERT_EQ(seeds[0].hit_count, 2);
  EXPECT_EQ(seeds[0].hits[0].pos, 104u);
  EXPECT_EQ(seeds[0].hits[1].pos, 204u);
  EXPECT_TRUE(hash_search(seeds.begin() + 1, no_pos, &run.params));
  EXPECT_EQ(seeds[1].hit_count, 1);
  EXPECT_EQ(seeds[1].hits[0].pos, 1u);
  EXPECT_FALSE(hash_search(seeds.begin() + 2, no_pos, &run.params));
  EXPECT_EQ(seeds[2].hit_count, -2);
  EXPECT_TRUE(no_pos.empty());
}

TEST(HashSearch, BucketEdgesAndEntriesWithoutPositions) {
  // A hand-made table with a 12-bit key: shift 8 leaves 4 bucket bits.
  pike_params_t params;
  bucket_table buckets;
  buckets.reset(16);
  std::vector<twoint3_search> entries = {
      {5, 10}, {5, 11}, {9, 0}, {200, 7},   // bucket 3: keys 5 (x2), 9 (no positions), 200
      {1, 40},                              // bucket 4
  };
  buckets.set(3, {1, 5});
  buckets.set(4, {5, 6});
  params.buckets = &buckets;
  params.index_entries = &entries;
  params.bucket_shift = 8;
  params.key_mask = 255;
  struct row {
    uint64_t key;
    bool present;
    int count;
    uint32_t first_pos;
  };
  const row rows[] = {
      {(3u << 8) | 5, true, 2, 10},
      {(3u << 8) | 200, true, 1, 7},     // the largest key runs to the bucket end
      {(3u << 8) | 201, false, -2, 0},   // beyond the last key of the bucket
      {(3u << 8) | 6, false, -2, 0},
      {(4u << 8) | 1, true, 1, 40},
      {(5u << 8) | 1, false, -2, 0},     // empty bucket
  };
  for (const row& r : rows) {
    seed_list seeds(1);
    seeds[0].key = r.key;
    std::vector<int> no_pos;
    EXPECT_EQ(hash_search(seeds.begin(), no_pos, &params), r.present) << r.key;
    EXPECT_EQ(seeds[0].hit_count, r.count) << r.key;
    if (r.count > 0) {
      EXPECT_EQ(seeds[0].hits->pos, r.first_pos);
    }
  }
  seed_list seeds(1);
  seeds[0].key = (3u << 8) | 9;
  seeds[0].read_pos = 12;
  std::vector<int> no_pos;
  EXPECT_TRUE(hash_search(seeds.begin(), no_pos, &params));
  EXPECT_EQ(seeds[0].hit_count, 0);
  EXPECT_EQ(no_pos, std::vector<int>{12});
}

}  // namespace
