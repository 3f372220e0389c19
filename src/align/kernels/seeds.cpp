#include "align/kernels/seeds.hpp"

#include <algorithm>
#include <cstring>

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
  size_t i = 0;
  // Eight characters at a time: 0x80 marks each lane that equals one of the three.
  using base_packing::lanes;
  auto equal_lanes = [](uint64_t w, char c) { return base_packing::zero_lanes(w ^ lanes(static_cast<uint8_t>(c))); };
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, sizeof w);
    const uint64_t hits = (equal_lanes(w, 'N') | equal_lanes(w, '.') | equal_lanes(w, 'X')) >> 7;
    unknown += static_cast<int64_t>((hits * lanes(1)) >> 56);
  }
  for (; i < text.size(); ++i) unknown += is_unknown(text[i]);
  const int64_t limit = static_cast<int64_t>(pen.cap(mate, pen.mm_pen[mate])) + allowance;
  return static_cast<int64_t>(pen.mismatch_unit()) * unknown > limit;
}

// Seeds are gathered in a small buffer, each written and kept by advancing
// the count past it: whether a key is sampled is random, and a branch on it
// mispredicts. Only the kept ones reach the list, which then needs no slot
// for every position. The room is made once per batch of positions, not
// tested at each.
class seed_writer {
 public:
  static constexpr size_t batch = 32;  // the most puts between two make_room
  explicit seed_writer(seed_list& list) : seeds_(list) {}
  void make_room() {
    if (count_ > capacity - batch) flush();
  }
  void put(uint64_t key, int read_pos, bool keep) {
    keys_[count_] = key;
    positions_[count_] = read_pos;
    count_ += keep;
  }
  // Hands the rest to the list. Called by hand, not from a destructor: it
  // may allocate, and a failed allocation must reach the worker as such.
  void flush() {
    const size_t old = seeds_.size();
    seeds_.resize(old + count_);
    kmer_idx_t4* out = seeds_.data() + old;
    for (size_t j = 0; j < count_; ++j) {
      out[j].key = keys_[j];
      out[j].read_pos = positions_[j];
    }
    count_ = 0;
  }

 private:
  static constexpr size_t capacity = 2 * batch;
  seed_list& seeds_;
  size_t count_ = 0;
  uint64_t keys_[capacity];
  int32_t positions_[capacity];
};

// Calls step(p, window) for p = 1 .. last, window holding the k bases from
// p - 1 on (bit 2j for base p - 1 + j), bases at n and past it read as 0. The
// bases come 32 at a time, one word per load rather than one byte per base;
// out makes room before each batch of them.
template <typename Step>
void roll_windows(const bit_DNA_t& read, int n, int k, int last, seed_writer& out, Step&& step) {
  static_assert(seed_writer::batch == 32);
  const int top = 2 * (k - 1);
  const uint64_t len = static_cast<uint64_t>(n);
  uint64_t window = read.bases_word(0, std::min<uint64_t>(static_cast<uint64_t>(k), len));
  out.make_room();
  step(1, window);
  int p = 1;
  uint64_t next = static_cast<uint64_t>(k);  // 0-based base entering the window
  while (p < last) {
    uint64_t word = next < len ? read.bases_word(next, std::min(next + 32, len)) : 0;
    const int count = std::min(32, last - p);
    out.make_room();
    for (int j = 0; j < count; ++j) {
      window = (window >> 2) + ((word & 3) << top);
      word >>= 2;
      step(++p, window);
    }
    next += 32;
  }
}

// Which keys a strand keeps: all, or the sampled ones by the test for keys
// below SHORT_KEY_LIMIT or by the general one.
enum class keeping { all, sampled_short, sampled };

template <keeping rule>
bool keeps(uint64_t key) {
  if constexpr (rule == keeping::all) return true;
  if constexpr (rule == keeping::sampled_short) return is_sampled_short_key(key);
  return is_sampled_key(key);
}

template <bool spaced, keeping rule>
void seed_strand(const bit_DNA_t& read, int n, int k, const spaced_masks& masks, int seed_gap, seed_list& seeds) {
  seed_writer out(seeds);
  roll_windows(read, n, k, n - k + 1, out, [&](int p, uint64_t kmer) {
    const uint64_t key = spaced ? masks.transform(kmer, seed_gap) : kmer;
    out.put(key, p, keeps<rule>(key));
  });
  out.flush();
}

template <bool spaced>
auto strand_seeder(bool sampled, bool short_test) {
  if (!sampled) return seed_strand<spaced, keeping::all>;
  return short_test ? seed_strand<spaced, keeping::sampled_short> : seed_strand<spaced, keeping::sampled>;
}

template <keeping rule>
void seed_strand_both(const bit_DNA_t& read, int n, int k, int d, const spaced_masks& masks, int seed_gap,
                      seed_list& seeds) {
  // The contiguous seed at p is the low d bases of the window at p; past the
  // last whole window the window runs on with zeros above the read's end.
  const uint64_t d_mask = (uint64_t{1} << (2 * d)) - 1;
  const int last_window = n - k + 1;
  seed_writer out(seeds);
  roll_windows(read, n, k, n - d + 1, out, [&](int p, uint64_t kmer) {
    const uint64_t dmer = kmer & d_mask;
    const bool contiguous = keeps<rule>(dmer);
    const uint64_t key = contiguous ? dmer : masks.transform(kmer, seed_gap);
    out.put(key, p, contiguous || (p <= last_window && keeps<rule>(key)));
  });
  out.flush();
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
  if (k <= 0 || n < k) return 0;
  const int allowance = params->paired ? params->pair_prior : 0;
  if (too_many_unknown(pen, mate, reads[mate][0].seq, static_cast<size_t>(k), allowance)) {
    skip[mate] = true;
    return 0;
  }
  const int mode = params->index_mode;
  const bool spaced = mode == 2 || mode == 4;
  const bool sampled_mode = mode == 1 || mode == 2;
  const bool short_test = short_key_test_serves(seed_key_bits(spaced, k, params->seed_gap));
  for (int s = 0; s < 2; ++s) {
    const bit_DNA_t& read = packed[mate][s];
    if (static_cast<int>(read.size()) < n) return 0;
    const auto strand = spaced ? strand_seeder<true>(sampled_mode, short_test)
                               : strand_seeder<false>(sampled_mode, short_test);
    strand(read, n, k, masks, params->seed_gap, seeds[s]);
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
  const bool short_test = short_key_test_serves(seed_key_bits(true, k, params->seed_gap));
  for (int s = 0; s < 2; ++s) {
    const bit_DNA_t& read = packed[mate][s];
    if (static_cast<int>(read.size()) < n) return 0;
    auto strand = short_test ? seed_strand_both<keeping::sampled_short> : seed_strand_both<keeping::sampled>;
    strand(read, n, k, d, masks, params->seed_gap, seeds[s]);
  }
  return 0;
}

void prefetch_buckets(const seed_list& seeds, const pike_params_t* params) {
  const bucket_table& buckets = *params->buckets;
  for (const kmer_idx_t4& seed : seeds)
    if (seed.hit_count == -1) buckets.prefetch(static_cast<uint32_t>(seed.key >> params->bucket_shift));
}

namespace {

// The entries of key's bucket where the binary search starts: its middle, and
// its two ends, which a small bucket keeps in one line. Inlined by force: as
// a function of its own it only reads memory and prefetches, GCC takes it for
// pure, and drops every call to it with the prefetches.
[[gnu::always_inline]] inline void prefetch_bucket_entries(uint64_t key, const pike_params_t* params) {
  uint32_t first = 0, end = 0;
  if (!params->buckets->find(static_cast<uint32_t>(key >> params->bucket_shift), first, end)) return;
  const twoint3_search* entries = params->index_entries->data();
  const auto line = [](const twoint3_search* p) { return reinterpret_cast<uintptr_t>(p) >> 6; };
  const twoint3_search* lo = entries + (first - 1);
  const twoint3_search* mid = entries + (first - 1 + (end - first) / 2);
  const twoint3_search* hi = entries + (end - 2);
  __builtin_prefetch(lo);
  if (line(mid) != line(lo)) __builtin_prefetch(mid);
  if (line(hi) != line(mid)) __builtin_prefetch(hi);
}

}  // namespace

void prefetch_entries(const kmer_idx_t4& seed, const pike_params_t* params) {
  if (seed.hit_count == -1) prefetch_bucket_entries(seed.key, params);
}

void prefetch_key_entries(const std::vector<uint64_t>& keys, const pike_params_t* params) {
  for (const uint64_t key : keys) prefetch_bucket_entries(key, params);
}

void pack_text_bases(const std::string& text, uint64_t* words) {
  const size_t n = text.size();
  std::fill(words, words + text_words(n), uint64_t{0});
  const char* c = text.data();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) words[i >> 5] |= static_cast<uint64_t>(pack_eight_bases_or_a(c + i)) << (2 * (i & 31));
  for (; i < n; ++i) {
    const int code = base_code(c[i]);
    words[i >> 5] |= static_cast<uint64_t>(code < 0 ? 0 : code) << (2 * (i & 31));
  }
}

void prefetch_read_buckets(const std::string& bases, const spaced_masks& masks, const pike_params_t* params,
                           std::vector<uint64_t>& keys) {
  const bucket_table& buckets = *params->buckets;
  const int shift = params->bucket_shift;
  for_likely_first_keys(bases, masks, params->index_mode, params->kmer_size, params->seed_gap, [&](uint64_t key) {
    buckets.prefetch(static_cast<uint32_t>(key >> shift));
    keys.push_back(key);
  });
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
