#include "align/kernels/seeds.hpp"

#include <algorithm>

#include "align/params.hpp"
#include "index/index_file.hpp"

namespace {

bool is_unknown(char c) { return c == 'N' || c == '.' || c == 'X'; }

// Whether the unknown bases of strand 0 alone exceed what the mismatch budget
// of the mate could cover, even if every other base matched. The count only
// grows as bases are rolled in and the limit stays put meanwhile, so testing
// the whole read once gives the verdict of testing after every roll; and when
// no base is rolled in (a read of exactly one window) there is no test at all.
bool too_many_unknown(const pen_tester& pen, int mate, const std::string& text, size_t window, int allowance) {
  if (text.size() <= window) return false;
  int64_t unknown = 0;
  for (char c : text) unknown += is_unknown(c);
  const int64_t limit = static_cast<int64_t>(pen.cap(mate, pen.mm_pen[mate])) + allowance;
  return static_cast<int64_t>(pen.mismatch_unit()) * unknown > limit;
}

// Seeds are written into a list sized for every position and kept by
// advancing the end past them: whether a key is sampled is random, and a branch
// on it mispredicts.
struct seed_writer {
  seed_list& seeds;
  size_t kept;
  seed_writer(seed_list& list, size_t positions) : seeds(list), kept(list.size()) {
    seeds.resize(kept + positions);
  }
  void put(uint64_t key, int read_pos, bool keep) {
    kmer_idx_t4& slot = seeds[kept];
    slot.key = key;
    slot.read_pos = read_pos;
    kept += keep;
  }
  ~seed_writer() { seeds.resize(kept); }
};

}  // namespace

spaced_masks spaced_masks::for_index(int index_mode, int kmer_size, int seed_gap) {
  spaced_masks m;
  if (index_mode < 2 || index_mode > 4) return m;
  const int d = kmer_size - seed_gap;
  const int h = d / 2;
  m.low_mask = (1ull << (2 * h)) - 1;
  m.high_mask = ((1ull << (2 * (d - h))) - 1) << (2 * (seed_gap + h));
  m.spaced_flag = 1ull << (2 * d);
  return m;
}

int gen_kmers_one(const pike_params_t* params, int mate, const int read_len[2], bool skip[2],
                  const fast_t reads[2][2], const bit_DNA_t packed[2][2], const spaced_masks& masks,
                  seed_list seeds[2], const pen_tester& pen) {
  if (skip[mate]) return 0;
  const int k = params->kmer_size;
  const int n = read_len[mate];
  if (k <= 0 || n < k) return 0;
  const int allowance = params->paired ? params->pair_prior : 0;
  if (too_many_unknown(pen, mate, reads[mate][0].seq, static_cast<size_t>(k), allowance)) {
    skip[mate] = true;
    return 0;
  }
  const int mode = params->index_mode;
  const bool spaced = mode == 2 || mode == 4;
  const bool sampled_mode = mode == 1 || mode == 2;
  const int top_shift = 2 * (k - 1);
  for (int s = 0; s < 2; ++s) {
    const bit_DNA_t& read = packed[mate][s];
    if (static_cast<int>(read.size()) < n) return 0;
    seed_writer out(seeds[s], static_cast<size_t>(n - k + 1));
    uint64_t kmer = 0;
    for (int j = 0; j < k; ++j) kmer |= static_cast<uint64_t>(read.base(static_cast<uint64_t>(j))) << (2 * j);
    for (int p = 1;; ++p) {
      const uint64_t key = spaced ? masks.transform(kmer, params->seed_gap) : kmer;
      out.put(key, p, !sampled_mode || is_sampled_key(key));
      if (p + k - 1 >= n) break;
      const uint64_t next = static_cast<uint64_t>(p + k - 1);  // 0-based base entering the window
      kmer = (kmer >> 2) + (static_cast<uint64_t>(read.base(next)) << top_shift);
    }
  }
  return 0;
}

int gen_kmers_both(const pike_params_t* params, int mate, const int read_len[2], bool skip[2],
                   const fast_t reads[2][2], const bit_DNA_t packed[2][2], const spaced_masks& masks,
                   seed_list seeds[2], const pen_tester& pen) {
  if (skip[mate]) return 0;
  const int k = params->kmer_size;
  const int d = k - params->seed_gap;  // length of the contiguous seeds
  const int n = read_len[mate];
  if (d <= 0 || n < k) return 0;
  if (too_many_unknown(pen, mate, reads[mate][0].seq, static_cast<size_t>(d), 0)) {
    skip[mate] = true;
    return 0;
  }
  const int top_k = 2 * (k - 1);
  const int top_d = 2 * (d - 1);
  for (int s = 0; s < 2; ++s) {
    const bit_DNA_t& read = packed[mate][s];
    if (static_cast<int>(read.size()) < n) return 0;
    seed_writer out(seeds[s], static_cast<size_t>(n - d + 1));
    uint64_t kmer = 0, dmer = 0;
    for (int j = 0; j < k; ++j) kmer |= static_cast<uint64_t>(read.base(static_cast<uint64_t>(j))) << (2 * j);
    for (int j = 0; j < d; ++j) dmer |= static_cast<uint64_t>(read.base(static_cast<uint64_t>(j))) << (2 * j);
    for (int p = 1;; ++p) {
      if (is_sampled_key(dmer)) {
        out.put(dmer, p, true);
      } else if (p <= n - k + 1) {
        const uint64_t key = masks.transform(kmer, params->seed_gap);
        out.put(key, p, is_sampled_key(key));
      }
      if (p + d - 1 >= n) break;
      const uint64_t next_d = static_cast<uint64_t>(p + d - 1);
      dmer = (dmer >> 2) + (static_cast<uint64_t>(read.base(next_d)) << top_d);
      const uint64_t next_k = static_cast<uint64_t>(p + k - 1);
      if (next_k < static_cast<uint64_t>(n)) kmer = (kmer >> 2) + (static_cast<uint64_t>(read.base(next_k)) << top_k);
    }
  }
  return 0;
}

void prefetch_buckets(const seed_list& seeds, const pike_params_t* params) {
  const bucket_table& buckets = *params->buckets;
  for (const kmer_idx_t4& seed : seeds)
    if (seed.hit_count == -1) buckets.prefetch(static_cast<uint32_t>(seed.key >> params->bucket_shift));
}

void prefetch_entries(const kmer_idx_t4& seed, const pike_params_t* params) {
  if (seed.hit_count != -1) return;
  uint32_t first = 0, end = 0;
  if (!params->buckets->find(static_cast<uint32_t>(seed.key >> params->bucket_shift), first, end)) return;
  // The binary search starts in the middle of the bucket; a small bucket
  // lies within the line or two of its ends.
  const twoint3_search* entries = params->index_entries->data();
  __builtin_prefetch(entries + (first - 1));
  __builtin_prefetch(entries + (first - 1 + (end - first) / 2));
  __builtin_prefetch(entries + (end - 2));
}

void prefetch_read_buckets(const std::string& bases, const spaced_masks& masks, const pike_params_t* params) {
  const bucket_table& buckets = *params->buckets;
  const int shift = params->bucket_shift;
  for_likely_first_keys(bases, masks, params->index_mode, params->kmer_size, params->seed_gap,
                        [&](uint64_t key) { buckets.prefetch(static_cast<uint32_t>(key >> shift)); });
}

bool hash_search(seed_list::iterator it, std::vector<int>& no_pos_seeds, const pike_params_t* params) {
  kmer_idx_t4& seed = *it;
  const uint64_t bucket = static_cast<uint32_t>(seed.key >> params->bucket_shift);
  uint32_t first_entry = 0, end_entry = 0;
  if (!params->buckets->find(bucket, first_entry, end_entry)) {
    seed.hit_count = -2;
    return false;
  }
  const uint32_t low = static_cast<uint32_t>(seed.key & params->key_mask);
  const twoint3_search* entries = params->index_entries->data();
  const twoint3_search* first = entries + (first_entry - 1);
  const twoint3_search* end = entries + (end_entry - 1);
  const twoint3_search* hit = std::lower_bound(
      first, end, low, [](const twoint3_search& e, uint32_t key) { return e.key_bits < key; });
  seed.hits = hit;
  if (hit == end || hit->key_bits != low) {
    seed.hit_count = -2;
    return false;
  }
  if (hit->pos == 0) {
    seed.hit_count = 0;
    no_pos_seeds.push_back(seed.read_pos);
  }
  if (seed.hit_count == -1) {
    const twoint3_search* last = std::upper_bound(
        hit, end, low, [](uint32_t key, const twoint3_search& e) { return key < e.key_bits; });
    seed.hit_count = static_cast<int32_t>(last - hit);
  }
  return true;
}
