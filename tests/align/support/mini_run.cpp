#include "align/support/mini_run.hpp"

#include <algorithm>

#include "cli/text.hpp"

namespace testing_support {

namespace {

struct raw_entry {
  uint64_t key;
  uint32_t pos;
  bool operator<(const raw_entry& o) const { return key != o.key ? key < o.key : pos < o.pos; }
};

void add_windows(const std::string& seq, uint32_t offset, int k, int mode, std::vector<raw_entry>& out) {
  const bool sampled = mode >= 1 && mode <= 3;
  auto keep = [&](uint64_t key) { return !sampled || is_sampled_key(key); };
  const int w_spaced = k + 4;
  for (size_t start = 0; start < seq.size(); ++start) {
    auto window_key = [&](int len, uint64_t& key) {
      if (start + static_cast<size_t>(len) > seq.size()) return false;
      key = 0;
      for (int t = 0; t < len; ++t) {
        const int c = base_code(seq[start + static_cast<size_t>(t)]);
        if (c < 0) return false;
        key |= static_cast<uint64_t>(c) << (2 * t);
      }
      return true;
    };
    const uint32_t pos = offset + static_cast<uint32_t>(start) + 1;
    uint64_t key;
    if ((mode == 0 || mode == 1 || mode == 3) && window_key(k, key) && keep(key)) out.push_back({key, pos});
    if ((mode == 2 || mode == 3 || mode == 4) && window_key(w_spaced, key)) {
      const int h = k / 2;
      const uint64_t low = key & ((1ull << (2 * h)) - 1);
      const uint64_t high = (key >> (2 * (h + 4))) & ((1ull << (2 * h)) - 1);
      const uint64_t spaced = low + (high << (2 * h)) + (1ull << (2 * k));
      if (keep(spaced)) out.push_back({spaced, pos});
    }
  }
}

}  // namespace

mini_run::mini_run(const std::vector<std::pair<std::string, std::string>>& chroms, int k, int mode,
                   int hash_bits) {
  build_mm_table(table);
  std::string all;
  std::vector<raw_entry> raw;
  for (const auto& [name, seq] : chroms) {
    const long long start = static_cast<long long>(all.size()) + 1;
    chr_starts[name] = start;
    if (!chr_by_start.count(start)) chr_by_start[start] = name;
    add_windows(seq, static_cast<uint32_t>(all.size()), k, mode, raw);
    all += seq;
  }
  MT_random rng(0);
  genome = bit_DNA_t(all, rng, table);
  std::sort(raw.begin(), raw.end());

  const int window = mode <= 1 ? k : k + 4;
  int shift = mode <= 1 ? 2 * window - hash_bits : 2 * (window - 4) + 2 - hash_bits;
  if (shift < 0) shift = 0;
  params.bucket_shift = shift;
  params.key_mask = (1ull << shift) - 1;
  params.hash_bits = hash_bits;
  params.bucket_count = 1u << hash_bits;
  buckets.reset(params.bucket_count);
  uint32_t n = 1;
  int64_t prev_bucket = -1;
  uint32_t first = 1;
  for (size_t i = 0; i < raw.size(); ++i) {
    const int64_t b = static_cast<int64_t>(raw[i].key >> shift);
    if (b != prev_bucket) {
      if (prev_bucket >= 0) buckets.set(static_cast<size_t>(prev_bucket), {first, n});
      prev_bucket = b;
      first = n;
    }
    entries.push_back({static_cast<uint32_t>(raw[i].key & params.key_mask), raw[i].pos});
    ++n;
  }
  if (prev_bucket >= 0) buckets.set(static_cast<size_t>(prev_bucket), {first, n});

  pen = pen_tester(0.05f, -1, 0.005f, -1, 50, 5, 15, 40, 2);
  for (auto& l : locks) pthread_mutex_init(&l, nullptr);
  params.pen = &pen;
  params.index_mode = mode;
  params.genome = &genome;
  params.genome_len = static_cast<long long>(all.size());
  params.chr_starts = &chr_starts;
  params.chr_by_start = &chr_by_start;
  params.index_entries = &entries;
  params.kmer_size = window;
  params.seed_gap = 4;
  params.buckets = &buckets;
  params.mm_table = table;
  params.input_lock = &locks[0];
  params.output_lock = &locks[1];
  params.stats_lock = &locks[2];
}

mini_run::~mini_run() {
  for (auto& l : locks) pthread_mutex_destroy(&l);
}

std::string random_dna(size_t n, uint64_t seed) {
  MT_random rng(seed);
  std::string s(n, 'A');
  for (char& c : s) c = "ACGT"[rng.genrand64_int64() >> 62];
  return s;
}

std::string revcomp(std::string s) {
  compleseq(s);
  return s;
}

}  // namespace testing_support
