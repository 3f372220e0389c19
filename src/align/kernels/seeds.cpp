#include "align/kernels/seeds.hpp"

#include <algorithm>

namespace {

bool is_unknown(char c) { return c == 'N' || c == '.' || c == 'X'; }

// More unknown bases than the mismatch budget of the mate could cover, even
// if every other base matched.
bool too_many_unknown(const pen_tester& pen, int mate, int unknown, int allowance) {
  const int64_t limit = static_cast<int64_t>(pen.cap(mate, pen.mm_pen[mate])) + allowance;
  return static_cast<int64_t>(pen.mismatch_unit()) * unknown > limit;
}

void append_seed(seed_list& seeds, uint64_t key, int read_pos) {
  kmer_idx_t4 seed;
  seed.key = key;
  seed.read_pos = read_pos;
  seeds.push_back(seed);
}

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
  const int mode = params->index_mode;
  const bool spaced = mode == 2 || mode == 4;
  const bool sampled = mode == 1 || mode == 2;
  const int allowance = params->paired ? params->pair_prior : 0;
  const int top_shift = 2 * (k - 1);
  int unknown = 0;  // kept across both strands
  for (int s = 0; s < 2; ++s) {
    const bit_DNA_t& read = packed[mate][s];
    const std::string& text = reads[mate][s].seq;
    if (n < k || static_cast<int>(read.size()) < n) return 0;
    uint64_t kmer = 0;
    for (int j = 0; j < k; ++j) {
      kmer |= static_cast<uint64_t>(read.base(j)) << (2 * j);
      if (is_unknown(text[j])) ++unknown;
    }
    for (int p = 1;; ++p) {
      const uint64_t key = spaced ? masks.transform(kmer, params->seed_gap) : kmer;
      if (!sampled || is_sampled_key(key)) append_seed(seeds[s], key, p);
      if (p + k - 1 >= n) break;
      const int next = p + k - 1;  // 0-based base entering the window
      kmer = (kmer >> 2) + (static_cast<uint64_t>(read.base(next)) << top_shift);
      if (is_unknown(text[next])) ++unknown;
      if (s == 0 && too_many_unknown(pen, mate, unknown, allowance)) {
        skip[mate] = true;
        return 0;
      }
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
  const int top_k = 2 * (k - 1);
  const int top_d = 2 * (d - 1);
  int unknown = 0;
  for (int s = 0; s < 2; ++s) {
    const bit_DNA_t& read = packed[mate][s];
    const std::string& text = reads[mate][s].seq;
    if (n < k || static_cast<int>(read.size()) < n) return 0;
    uint64_t kmer = 0, dmer = 0;
    for (int j = 0; j < k; ++j) kmer |= static_cast<uint64_t>(read.base(j)) << (2 * j);
    for (int j = 0; j < d; ++j) {
      dmer |= static_cast<uint64_t>(read.base(j)) << (2 * j);
      if (is_unknown(text[j])) ++unknown;
    }
    for (int p = 1;; ++p) {
      if (is_sampled_key(dmer)) {
        append_seed(seeds[s], dmer, p);
      } else if (p <= n - k + 1) {
        const uint64_t key = masks.transform(kmer, params->seed_gap);
        if (is_sampled_key(key)) append_seed(seeds[s], key, p);
      }
      if (p + d - 1 >= n) break;
      const int next_d = p + d - 1;
      dmer = (dmer >> 2) + (static_cast<uint64_t>(read.base(next_d)) << top_d);
      const int next_k = p + k - 1;
      if (next_k < n) kmer = (kmer >> 2) + (static_cast<uint64_t>(read.base(next_k)) << top_k);
      if (is_unknown(text[next_d])) ++unknown;
      if (s == 0 && too_many_unknown(pen, mate, unknown, 0)) {
        skip[mate] = true;
        return 0;
      }
    }
  }
  return 0;
}

bool hash_search(seed_list::iterator it, std::vector<int>& no_pos_seeds, const pike_params_t* params) {
  kmer_idx_t4& seed = *it;
  const uint64_t bucket = static_cast<uint32_t>(seed.key >> params->bucket_shift);
  if (bucket >= params->buckets->size() || (*params->buckets)[bucket].first == 0) {
    seed.hit_count = -2;
    return false;
  }
  const index_bucket range = (*params->buckets)[bucket];
  const uint32_t low = static_cast<uint32_t>(seed.key & params->key_mask);
  const twoint3_search* entries = params->index_entries->data();
  const twoint3_search* first = entries + (range.first - 1);
  const twoint3_search* end = entries + (range.end - 1);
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
