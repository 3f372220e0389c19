// DNA at two bits per base (A 0, C 1, G 2, T 3); base i sits in bits 2*(i%4)
// of byte i/4, so the first base of a byte is in its lowest bits.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "seq/mt_random.hpp"

// 256 entries: entry j = number of non-zero two-bit groups of j, i.e. the number
// of differing bases when j is the XOR of two packed bytes.
void build_mm_table(unsigned char table[256]);

// Two-bit code of each byte: 0-3 for A, C, G, T in either case, -1 for any
// other character. The one table of base codes: the packer, the index windows,
// the simulators and the record writers all read it. A table, because a switch
// mispredicts on nearly every base of a read.
inline constexpr std::array<int8_t, 256> BASE_CODES = [] {
  std::array<int8_t, 256> codes{};
  for (auto& c : codes) c = -1;
  codes['A'] = codes['a'] = 0;
  codes['C'] = codes['c'] = 1;
  codes['G'] = codes['g'] = 2;
  codes['T'] = codes['t'] = 3;
  return codes;
}();
inline int base_code(char c) { return BASE_CODES[static_cast<unsigned char>(c)]; }

inline char code_letter(int code) { return "ACGT"[code & 3]; }

class bit_DNA_t {
 public:
  std::vector<uint8_t> bytes;          // packed bases, four per byte
  uint64_t bit_len = 0;                // 2 x number of bases
  unsigned char* mm_table = nullptr;   // shared mismatch-count table, not owned

  bit_DNA_t() = default;
  bit_DNA_t(const std::string& seq, MT_random& rng, unsigned char* table);

  // Packs seq onto the end; any non-ACGT character becomes floor(4u) of one draw.
  void append(const std::string& seq, MT_random& rng);

  void clear() {
    bytes.clear();
    bit_len = 0;
  }

  uint64_t size() const { return bit_len / 2; }  // number of bases

  // Code of base number i (0-based). The caller keeps i below size().
  int base(uint64_t i) const { return (bytes[i >> 2] >> ((i & 3) * 2)) & 3; }

  // Bases from .. end-1 (0-based, at most 32 of them) in one word, base
  // from + j in bits 2j and 2j+1, the bits above the last one 0. The caller
  // keeps end within size(). Lets a comparison take 32 bases at a time.
  uint64_t bases_word(uint64_t from, uint64_t end) const {
    if (from >= end) return 0;
    const uint8_t* b = bytes.data();
    const uint64_t first = from >> 2;
    const uint64_t last = (end - 1) >> 2;  // last byte that holds a wanted base
    uint64_t word = 0;
    const unsigned shift = static_cast<unsigned>(from & 3) * 2;
    if (first + 9 <= bytes.size()) {
      // Nine bytes in reach: one load and the byte after it, no loop.
      std::memcpy(&word, b + first, sizeof word);
      word = (word >> shift) | ((static_cast<uint64_t>(b[first + 8]) << 1) << (63 - shift));
    } else {
      for (uint64_t i = 0; i < 8 && first + i <= last; ++i) word |= static_cast<uint64_t>(b[first + i]) << (8 * i);
      word >>= shift;
      if (shift != 0 && first + 8 <= last) word |= static_cast<uint64_t>(b[first + 8]) << (64 - shift);
    }
    const uint64_t count = end - from;
    if (count < 32) word &= (uint64_t{1} << (2 * count)) - 1;
    return word;
  }

  // What compare_mm gives for a window that is not in the genome (all 32 bits
  // set). Test for it before using the result as a count.
  static constexpr uint32_t OUTSIDE_GENOME = 4294967295u;

  // Penalty-weighted mismatches of read against the window at 1-based pos, with
  // early exit once the sum exceeds limit. OUTSIDE_GENOME when pos lies beyond
  // the genome or the window would run past its last base.
  uint32_t compare_mm(const bit_DNA_t& read, unsigned long long pos, unsigned penalty,
                      unsigned limit) const;

  // Asks the processor to start fetching the bytes of the window of `bases`
  // bases at 1-based pos, so that a compare_mm on it a little later does not
  // wait for memory. No effect on anything else; positions outside are ignored.
  // Always inlined: an out-of-line copy holds nothing but prefetches, which
  // the compiler takes for a call without effect and drops.
  [[gnu::always_inline]] void prefetch_window(uint64_t pos, uint64_t bases) const {
    if (pos == 0) return;
    const uint64_t first = (pos - 1) / 4, last = (pos - 1 + bases) / 4;
    if (last >= bytes.size()) return;
    const uint8_t* p = bytes.data();
    __builtin_prefetch(p + first);
    __builtin_prefetch(p + last);  // the second cache line when the window crosses one
  }

  // Serialised form: bit_len (u64), byte count n (u64), n bytes; little-endian.
  bool write_serialised(gzFile out) const;
  // Replaces the content from the stream. False when the stream is short or a
  // count is impossible (max_bytes bounds the byte count it will accept).
  bool read_serialised(gzFile& in, uint64_t max_bytes = UINT64_MAX);
};
