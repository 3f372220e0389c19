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

namespace base_packing {
constexpr uint64_t lanes(uint8_t b) { return 0x0101010101010101ull * b; }

// 0x80 in each byte lane of x that is 0, 0 in the others.
inline uint64_t zero_lanes(uint64_t x) { return ~((((x & lanes(0x7F)) + lanes(0x7F)) | x) | lanes(0x7F)); }

// The lower-case letter of each lane's two-bit code (a 0x61, c 0x63, g 0x67,
// t 0x74); every lane stays below 0x80, so no carry crosses lanes.
inline uint64_t code_letters(uint64_t code) {
  const uint64_t b0 = code & lanes(1), b1 = (code >> 1) & lanes(1);
  return lanes(0x61) + 2 * b0 + 6 * b1 + 11 * (b0 & b1);
}

// The two-bit codes of eight characters (one per byte lane, from memory
// order), and in letters what each character would be, lower-cased, were it
// the letter of its code. Letters are told apart by bits 1-3 alone.
inline uint64_t lane_codes(const char* text, uint64_t& lowered, uint64_t& letters) {
  uint64_t w;
  std::memcpy(&w, text, sizeof w);
  lowered = w | lanes(0x20);
  const uint64_t code = ((lowered >> 1) ^ (lowered >> 2)) & lanes(3);
  letters = code_letters(code);
  return code;
}

// Eight lane codes in 16 bits, the first lane in the lowest two.
inline uint16_t gather_codes(uint64_t code) {
  uint64_t x = code | (code >> 6);  // two codes per 16-bit lane
  x &= 0x000F000F000F000Full;
  x |= x >> 12;  // four per 32-bit lane
  x &= 0x000000FF000000FFull;
  x |= x >> 24;  // eight
  return static_cast<uint16_t>(x);
}
}  // namespace base_packing

// The codes of the eight characters at text packed as bit_DNA_t packs them,
// or false (packed unset) when one is not A, C, G or T in either case.
inline bool pack_eight_bases(const char* text, uint16_t& packed) {
  uint64_t lowered, letters;
  const uint64_t code = base_packing::lane_codes(text, lowered, letters);
  if (letters != lowered) return false;
  packed = base_packing::gather_codes(code);
  return true;
}

// Whether every character of text is A, C, G or T in either case, eight at a
// time.
inline bool all_plain_bases(const std::string& text) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  for (uint64_t lowered, letters; i + 8 <= n; i += 8) {
    base_packing::lane_codes(p + i, lowered, letters);
    if (letters != lowered) return false;
  }
  for (; i < n; ++i)
    if (base_code(p[i]) < 0) return false;
  return true;
}

// The same with any other character read as A (code 0).
inline uint16_t pack_eight_bases_or_a(const char* text) {
  using base_packing::lanes;
  uint64_t lowered, letters;
  const uint64_t code = base_packing::lane_codes(text, lowered, letters);
  const uint64_t same = base_packing::zero_lanes(letters ^ lowered);  // the lanes where the letter matches
  return base_packing::gather_codes(code & ((same >> 7) * 3));
}

inline char code_letter(int code) { return "ACGT"[code & 3]; }

// The 32 packed bases that start shift bits (0, 2, 4 or 6) into the byte at
// at, as one word: the eight bytes from at, and the low shift bits of the
// byte after them on top. Reads nine bytes, so the caller keeps at + 8 within
// the sequence. The byte after is shifted in two steps so that shift 0 drops
// it entirely.
[[gnu::always_inline]] inline uint64_t shifted_bases_word(const uint8_t* at, unsigned shift) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return (word >> shift) | ((static_cast<uint64_t>(at[8]) << 1) << (63 - shift));
}

// bit_DNA_t::prefetch_window on the packed bytes p[0, n), for a loop that
// holds them in locals.
[[gnu::always_inline]] inline void prefetch_genome_window(const uint8_t* p, uint64_t n, uint64_t pos,
                                                          uint64_t bases) {
  if (pos == 0) return;
  const uint64_t first = (pos - 1) / 4, last = (pos - 1 + bases) / 4;
  if (last >= n) return;
  __builtin_prefetch(p + first);
  // The second cache line only when the window crosses one: a prefetch
  // waits for a free miss slot like a load, even for a line on its way.
  if (((reinterpret_cast<uintptr_t>(p + first) ^ reinterpret_cast<uintptr_t>(p + last)) >> 6) != 0)
    __builtin_prefetch(p + last);
}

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
      word = shifted_bases_word(b + first, shift);  // nine bytes in reach: no loop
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
    prefetch_genome_window(bytes.data(), bytes.size(), pos, bases);
  }

  // Serialised form: bit_len (u64), byte count n (u64), n bytes; little-endian.
  bool write_serialised(gzFile out) const;
  // Replaces the content from the stream. False when the stream is short or a
  // count is impossible (max_bytes bounds the byte count it will accept).
  bool read_serialised(gzFile& in, uint64_t max_bytes = UINT64_MAX);
};
