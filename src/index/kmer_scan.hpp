// The windows of a chromosome that an index keys: contiguous k-mers and spaced
// seeds (k informative bases around a gap of don't-care bases), with the keys
// of the index file (first base in the lowest two bits).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "index/index_file.hpp"
#include "seq/bit_dna.hpp"

constexpr int INDEX_MIN_K = 10;
constexpr int INDEX_MAX_K = (INDEX_HASH_BITS + 30) / 2;

// Whether a mode keys contiguous windows, spaced windows, and samples its keys.
inline bool mode_has_contiguous(int mode) { return mode <= 1 || mode == 3; }
inline bool mode_has_spaced(int mode) { return mode >= 2; }
inline bool mode_samples(int mode) { return mode >= 1 && mode <= 3; }

// The key is kept by an index of this mode.
inline bool mode_keeps(int mode, uint64_t key) { return !mode_samples(mode) || is_sampled_key(key); }

// Bases of a text: the code of each letter; one that breaks windows reads as
// a code above 3 (the -1 of base_code seen unsigned).
struct text_bases {
  const char* text;
  uint64_t code(size_t i) const { return static_cast<uint8_t>(base_code(text[i])); }
};

// Bases of a packed genome, with a bit per base set where the text had a
// letter other than A, C, G, T (the packed base there is a random stand-in).
struct packed_bases {
  const uint8_t* bytes;     // four bases per byte, first in the lowest bits
  const uint64_t* unknown;  // bit i of word i/64: base i breaks windows
  uint64_t code(size_t i) const {
    if ((unknown[i >> 6] >> (i & 63)) & 1) return 4;
    return (bytes[i >> 2] >> ((i & 3) * 2)) & 3;
  }
};

// Calls on_window(key, start) for every window of k valid bases among bases
// from .. to-1, in order; start is the index of the window's first base. Keys
// roll: each base enters at the top and moves down, so after k valid bases the
// first one sits in the lowest two bits. k is 1 to 32.
template <typename Bases, typename OnWindow>
void for_each_contiguous_window(const Bases& bases, size_t from, size_t to, int k, OnWindow&& on_window) {
  const unsigned top = 2 * static_cast<unsigned>(k - 1);
  uint64_t key = 0;
  int valid = 0;
  for (size_t i = from; i < to; ++i) {
    const uint64_t code = bases.code(i);
    if (code > 3) {
      valid = 0;
      key = 0;
      continue;
    }
    key = (key >> 2) | (code << top);
    if (valid < k) ++valid;
    if (valid == k) on_window(key, i + 1 - static_cast<size_t>(k));
  }
}

// The same over windows of k + gap valid bases (k even, k + gap at most 32): the
// key holds the first k/2 and the last k/2 bases of the window, plus 2^(2k) so
// that spaced keys never equal contiguous ones.
template <typename Bases, typename OnWindow>
void for_each_spaced_window(const Bases& bases, size_t from, size_t to, int k, int gap,
                            OnWindow&& on_window) {
  const int width = k + gap;
  const unsigned half_bits = static_cast<unsigned>(k);  // 2 bits x k/2 bases
  const uint64_t low_mask = (uint64_t{1} << half_bits) - 1;
  const unsigned tail_shift = 2 * static_cast<unsigned>(k / 2 + gap);
  const uint64_t marker = uint64_t{1} << (2 * k);
  const unsigned top = 2 * static_cast<unsigned>(width - 1);
  uint64_t window = 0;
  int valid = 0;
  for (size_t i = from; i < to; ++i) {
    const uint64_t code = bases.code(i);
    if (code > 3) {
      valid = 0;
      window = 0;
      continue;
    }
    window = (window >> 2) | (code << top);
    if (valid < width) ++valid;
    if (valid == width) {
      const uint64_t key = (window & low_mask) | ((window >> tail_shift) << half_bits) | marker;
      on_window(key, i + 1 - static_cast<size_t>(width));
    }
  }
}

template <typename OnWindow>
void for_each_contiguous_window(const std::string& seq, int k, OnWindow&& on_window) {
  for_each_contiguous_window(text_bases{seq.data()}, 0, seq.size(), k, on_window);
}

template <typename OnWindow>
void for_each_spaced_window(const std::string& seq, int k, int gap, OnWindow&& on_window) {
  for_each_spaced_window(text_bases{seq.data()}, 0, seq.size(), k, gap, on_window);
}

// Counts the contiguous windows of one chromosome that the mode keeps and, when
// store is true, appends them as {key, offset + 1-based start}.
size_t normal_index(std::string* seq, unsigned offset, std::vector<twoint3_hash>* out, int k, int mode,
                    bool store);

// The same for spaced windows of k + gap bases; 0 for a chromosome shorter than that.
size_t spaced_index(std::string* seq, unsigned offset, std::vector<twoint3_hash>* out, int k, int gap,
                    int mode, bool store);
