// Seeds of a read: the k-mers of both strands in the key form the index
// stores, and their lazy lookup in the index tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "align/kernels/pen_tester.hpp"
#include "index/index_file.hpp"
#include "seq/bit_dna.hpp"
#include "seq/fast_reader.hpp"

// The run record; the functions below read its settings and index tables.
struct pike_params_t;

// How far the search of a mate has got with a seed. The ungapped and gapped
// stages walk the same seed list; each passes over what it has already used.
enum class seed_state : int32_t {
  fresh = 0,          // not examined by a stage yet
  used_ungapped = 1,  // taken by the ungapped stage, or set aside there as too frequent
  used_gapped = 2,    // taken by the gapped stage, or set aside there as too frequent
  absent = 3,         // looked up by the ungapped stage and not in the index
};

// One seed of a read and, once looked up, its range of index entries.
struct kmer_idx_t4 {
  uint64_t key = 0;                        // key in index form
  int32_t read_pos = 0;                    // 1-based start of the seed in its strand's read
  const twoint3_search* hits = nullptr;    // first index entry with this key (after lookup)
  int32_t hit_count = -1;                  // -1 not looked up, -2 absent, 0 no usable positions, else entries
  seed_state state = seed_state::fresh;    // which stage has used the seed
};

using seed_list = std::vector<kmer_idx_t4>;

// The masks of the spaced-seed transform; all zero for the contiguous modes.
struct spaced_masks {
  uint64_t low_mask = 0;     // the first h informative bases
  uint64_t high_mask = 0;    // the last d - h informative bases, above the gap
  uint64_t spaced_flag = 0;  // marker bit just above the d informative bases

  // Masks for an index of this mode, window length and gap.
  static spaced_masks for_index(int index_mode, int kmer_size, int seed_gap);

  // The key of a spaced seed from the window's k-mer.
  uint64_t transform(uint64_t kmer, int seed_gap) const {
    return ((kmer & high_mask) >> (2 * seed_gap)) + (kmer & low_mask) + spaced_flag;
  }
};

// Fills seeds[0] and seeds[1] with the kept keys of mate's two strands (index
// modes 0, 1, 2 and 4). Marks the mate skipped when its unknown bases alone
// exceed what its mismatch budget can pay. Always returns 0.
int gen_kmers_one(const pike_params_t* params, int mate, const int read_len[2], bool skip[2],
                  const fast_t reads[2][2], const bit_DNA_t packed[2][2], const spaced_masks& masks,
                  seed_list seeds[2], const pen_tester& pen);

// The same for index mode 3: a contiguous (k - gap)-mer where it is sampled,
// else the spaced seed of the whole window.
int gen_kmers_both(const pike_params_t* params, int mate, const int read_len[2], bool skip[2],
                   const fast_t reads[2][2], const bit_DNA_t packed[2][2], const spaced_masks& masks,
                   seed_list seeds[2], const pen_tester& pen);

// Prefetching for the lookups to come, in two steps some time apart: the
// buckets of all seeds not yet looked up, and later, for one seed about to be
// looked up, the index entries its bucket points to. Neither changes a seed
// or the answers of hash_search; they only spare it memory waits.
void prefetch_buckets(const seed_list& seeds, const pike_params_t* params);
void prefetch_entries(const kmer_idx_t4& seed, const pike_params_t* params);

// The buckets of the seeds the search of a read will most likely look up
// first, taken from its bases as they arrive (both strands; any other letter
// read as A): on each strand the first kept key and the first kept one about a
// window past each of those, as the seed walk jumps. Their keys are appended
// to keys. For a read whose search is still to come: the worker asks for them
// two records ahead, and for the index entries of those keys
// (prefetch_key_entries) one record ahead, once the buckets are in, so that
// both steps of the lookups overlap the work on the records before. Draws no
// random numbers and changes nothing but what the caches hold; a trimmed or
// otherwise changed read only makes some of the fetches useless.
void prefetch_read_buckets(const std::string& bases, const spaced_masks& masks, const pike_params_t* params,
                           std::vector<uint64_t>& keys);
void prefetch_key_entries(const std::vector<uint64_t>& keys, const pike_params_t* params);

// The bases of text, 32 to a word as bit_DNA_t orders them, any other letter
// read as A; fills text_words(text.size()) words, those past the end 0.
inline size_t text_words(size_t n) { return n / 32 + 2; }
void pack_text_bases(const std::string& text, uint64_t* words);

// The reverse complement of a key of k bases.
inline uint64_t reverse_complement_key(uint64_t key, int k) {
  uint64_t x = __builtin_bswap64(~key);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  return x >> (64 - 2 * k);
}

// Bits of a seed key: 2 k for a contiguous k-mer; for a spaced seed the
// 2 (k - gap) informative bits and the flag above them.
inline int seed_key_bits(bool spaced, int k, int seed_gap) { return spaced ? 2 * (k - seed_gap) + 1 : 2 * k; }

// The keys prefetch_read_buckets fetches, in walk order per strand, each given
// to take: on the read, then on its reverse complement (read from the other
// end), the first kept key and the first kept one at least a window past the
// one before. Mode 3 is offered its spaced keys only.
template <typename Take>
void for_likely_first_keys(const std::string& bases, const spaced_masks& masks, int index_mode, int kmer_size,
                           int seed_gap, Take&& take) {
  const int k = kmer_size;
  const size_t n = bases.size();
  if (index_mode < 0 || index_mode > 4 || k <= 0 || k > 32 || n < static_cast<size_t>(k)) return;
  const bool spaced = index_mode >= 2;
  const bool sampled_mode = index_mode >= 1 && index_mode <= 3;
  const bool short_test = short_key_test_serves(seed_key_bits(spaced, k, seed_gap));
  // A read of ordinary length packs on the stack: this runs once per read.
  constexpr size_t stack_bases = 2048;
  uint64_t stack_words[stack_bases / 32 + 2];
  std::vector<uint64_t> heap_words;
  uint64_t* words = stack_words;
  if (n > stack_bases) {
    heap_words.resize(text_words(n));
    words = heap_words.data();
  }
  pack_text_bases(bases, words);
  const uint64_t mask = k == 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * k)) - 1;
  auto window = [&](size_t start) {
    const size_t w = start >> 5;
    const unsigned shift = static_cast<unsigned>(start & 31) * 2;
    return ((words[w] >> shift) | ((words[w + 1] << 1) << (63 - shift))) & mask;
  };
  // Each jump skips the bases of the key taken; a key is rebuilt only where it is tested.
  auto walk = [&](auto key_at) {
    for (size_t start = 0; start + static_cast<size_t>(k) <= n;) {
      uint64_t key = key_at(start);
      if (spaced) key = masks.transform(key, seed_gap);
      if (sampled_mode && !(short_test ? is_sampled_short_key(key) : is_sampled_key(key))) {
        ++start;
        continue;
      }
      take(key);
      start += static_cast<size_t>(k);
    }
  };
  walk(window);
  walk([&](size_t start) { return reverse_complement_key(window(n - static_cast<size_t>(k) - start), k); });
}

// Looks up the seed at it: fills hits and hit_count and returns whether the
// key is in the index. A key present without usable positions appends the
// seed's read_pos to no_pos_seeds.
bool hash_search(seed_list::iterator it, std::vector<int>& no_pos_seeds, const pike_params_t* params);
