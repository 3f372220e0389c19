// Mismatch counting of a read against genome windows 32 bases at a time, for
// the ungapped stage, which compares one read with hundreds of windows.
#pragma once

#include <cstdint>
#include <cstring>

#include "seq/bit_dna.hpp"

// A read as 64-bit words of 32 bases (base j of word w in bits 2j, 2j + 1),
// made once per seed instead of reassembled from bytes for every window.
struct read_words {
  static constexpr int most_words = 48;  // 1536 bases, above the longest read taken
  uint64_t word[most_words];
  uint64_t last_mask = 0;  // the bases of the last word
  uint64_t bases = 0;
  int count = 0;  // words; 0 when the read is empty or too long to hold

  explicit read_words(const bit_DNA_t& read) {
    bases = read.size();
    if (bases == 0 || bases > 32u * most_words) return;
    count = static_cast<int>((bases + 31) / 32);
    const uint8_t* b = read.bytes.data();
    const size_t n = read.bytes.size();
    for (int w = 0; w < count; ++w) {
      const size_t from = 8u * static_cast<size_t>(w);
      uint64_t v = 0;
      std::memcpy(&v, b + from, n - from < 8 ? n - from : 8);
      word[w] = v;
    }
    const unsigned tail = static_cast<unsigned>(bases % 32);
    last_mask = tail == 0 ? ~uint64_t{0} : (uint64_t{1} << (2 * tail)) - 1;
    word[count - 1] &= last_mask;
  }
};

// The 0-based genome bases below which window_mismatches may start for r: the
// window lies in the genome and the byte after its last word does too (each
// word is shifted in from two loads). 0 when there are none.
inline uint64_t window_reach(const bit_DNA_t& genome, const read_words& r) {
  const uint64_t need = 8u * static_cast<uint64_t>(r.count) + 1;  // bytes read from the window's first
  if (r.count == 0 || r.bases > genome.size() || genome.bytes.size() < need) return 0;
  const uint64_t by_bases = genome.size() - r.bases + 1;
  const uint64_t by_bytes = 4 * (genome.bytes.size() - need + 1);
  return by_bases < by_bytes ? by_bases : by_bytes;
}

// Differing bases of two words of 32 bases each, from their XOR. Its callers
// come in two builds, one for processors with the popcnt instruction and a
// plain one (see has_popcnt).
[[gnu::always_inline]] inline unsigned word_mismatches(uint64_t x) {
  return static_cast<unsigned>(__builtin_popcountll((x | (x >> 1)) & 0x5555555555555555ull));
}

// Whether this processor has popcnt: the callers of word_mismatches choose
// their build by it. Chosen by a plain test rather than by ifunc clones, which
// the sanitizers' runtimes do not survive.
inline bool has_popcnt() {
  static const bool yes = __builtin_cpu_supports("popcnt");
  return yes;
}

// Mismatches of r against the genome bases from 0-based first, below
// window_reach. Exact when at most most; otherwise some count above most, as
// the counting stops after the word that passes it.
[[gnu::always_inline]] inline unsigned window_mismatches(const bit_DNA_t& genome, uint64_t first,
                                                         const read_words& r, unsigned most) {
  const uint8_t* at = genome.bytes.data() + first / 4;
  const unsigned s = static_cast<unsigned>(first % 4) * 2;
  unsigned count = 0;
  const int last = r.count - 1;
  for (int w = 0; w < last; ++w, at += 8) {
    count += word_mismatches(shifted_bases_word(at, s) ^ r.word[w]);
    if (count > most) return count;
  }
  return count + word_mismatches((shifted_bases_word(at, s) & r.last_mask) ^ r.word[last]);
}

// Mismatches among the first (up to) 32 bases of the window from 0-based
// first (below window_reach): a lower bound of window_mismatches, and the
// whole count for a read of one word. The scan of a rescue window tests it
// first at every position.
[[gnu::always_inline]] inline unsigned head_mismatches(const bit_DNA_t& genome, uint64_t first,
                                                       const read_words& r) {
  uint64_t g = shifted_bases_word(genome.bytes.data() + first / 4, static_cast<unsigned>(first % 4) * 2);
  if (r.count == 1) g &= r.last_mask;
  return word_mismatches(g ^ r.word[0]);
}
