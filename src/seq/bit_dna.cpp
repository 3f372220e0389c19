#include "seq/bit_dna.hpp"

#include <cstring>

#include "seq/read_exact.hpp"

void build_mm_table(unsigned char table[256]) {
  for (int j = 0; j < 256; ++j) {
    table[j] = static_cast<unsigned char>(((j & 3) != 0) + ((j & 12) != 0) + ((j & 48) != 0) + (j > 63));
  }
}

bit_DNA_t::bit_DNA_t(const std::string& seq, MT_random& rng, unsigned char* table) : mm_table(table) {
  if (!seq.empty()) bytes.reserve((seq.size() + 3) / 4);
  append(seq, rng);
}

void bit_DNA_t::append(const std::string& seq, MT_random& rng) {
  // The bytes are sized once and filled in place rather than grown per base.
  uint64_t i = bit_len / 2;
  bytes.resize((i + seq.size() + 3) / 4);
  uint8_t* out = bytes.data();
  for (char c : seq) {
    int code = base_code(c);
    if (code < 0) code = static_cast<int>(4.0 * rng.uniform());
    out[i >> 2] = static_cast<uint8_t>(out[i >> 2] | (code << ((i & 3) * 2)));
    ++i;
  }
  bit_len = 2 * i;
}

uint32_t bit_DNA_t::compare_mm(const bit_DNA_t& read, unsigned long long pos, unsigned penalty,
                               unsigned limit) const {
  const uint32_t outside = OUTSIDE_GENOME;
  if (pos == 0) return outside;
  const uint64_t b = 2 * pos - 2;
  const uint64_t k = b / 8;
  if (k >= bytes.size()) return outside;
  // A window that runs past the last genome base is no placement at all.
  if (pos - 1 + read.size() > size()) return outside;
  const unsigned s = static_cast<unsigned>(b % 8);
  const uint64_t full = read.bit_len / 8;
  const unsigned rest = static_cast<unsigned>(read.bit_len % 8);
  const uint8_t* g = bytes.data();
  const uint64_t n = bytes.size();
  auto aligned = [&](uint64_t at) -> unsigned {
    if (s == 0) return g[at];
    unsigned lo = g[at] >> s;
    unsigned hi = at + 1 < n ? (g[at + 1] & ((1u << s) - 1)) << (8 - s) : 0;
    return (lo | hi) & 0xFF;
  };
  uint64_t sum = 0;
  for (uint64_t i = 0; i < full; ++i) {
    sum += static_cast<uint64_t>(penalty) * mm_table[read.bytes[i] ^ aligned(k + i)];
    if (sum > limit) return static_cast<uint32_t>(sum);
  }
  if (rest == 0) return static_cast<uint32_t>(sum);
  const unsigned last = aligned(k + full) & ((1u << rest) - 1);
  sum += static_cast<uint64_t>(penalty) * mm_table[read.bytes[full] ^ last];
  return static_cast<uint32_t>(sum);
}

namespace {

constexpr uint64_t low_bits = 0x5555555555555555ull;

// Up to 32 bases of seq starting at base `from` (0-based), base j in bits 2j.
// Bases at or past `end` read as 0.
uint64_t load_bases(const bit_DNA_t& seq, uint64_t from, uint64_t end) {
  if (from >= end) return 0;
  const uint8_t* bytes = seq.bytes.data();
  const uint64_t first = from >> 2;
  const uint64_t last = (end - 1) >> 2;  // last byte that holds a wanted base
  uint64_t word = 0;
  for (uint64_t b = 0; b < 8 && first + b <= last; ++b)
    word |= static_cast<uint64_t>(bytes[first + b]) << (8 * b);
  const unsigned shift = static_cast<unsigned>(from & 3) * 2;
  word >>= shift;
  if (shift != 0 && first + 8 <= last)
    word |= static_cast<uint64_t>(bytes[first + 8]) << (64 - shift);
  const uint64_t count = end - from;
  if (count < 32) word &= (1ull << (2 * count)) - 1;
  return word;
}

// Bit 2j set where read base (32*w + j) differs from the genome base it is
// placed on; genome base index of read base i is at + i. Bases placed outside
// the genome count as mismatches, so nothing past either end is ever read.
uint64_t mismatch_word(const bit_DNA_t& read, const bit_DNA_t& genome, int64_t at, uint64_t w) {
  const uint64_t n = read.size();
  const uint64_t from = 32 * w;
  const uint64_t count = n - from < 32 ? n - from : 32;
  const uint64_t valid = count == 32 ? ~0ull : (1ull << (2 * count)) - 1;
  const uint64_t r = load_bases(read, from, n);
  const int64_t g_size = static_cast<int64_t>(genome.size());
  const int64_t g_from = at + static_cast<int64_t>(from);
  // Read bases j in [lo, hi) of this word lie on the genome.
  int64_t lo = g_from < 0 ? -g_from : 0;
  int64_t hi = g_size - g_from;
  if (lo > static_cast<int64_t>(count)) lo = static_cast<int64_t>(count);
  if (hi > static_cast<int64_t>(count)) hi = static_cast<int64_t>(count);
  uint64_t diff_bits = 0;
  if (hi > lo) {
    const uint64_t g = load_bases(genome, static_cast<uint64_t>(g_from + lo),
                                  static_cast<uint64_t>(g_from + hi))
                       << (2 * lo);
    const uint64_t x = r ^ g;
    diff_bits = (x | (x >> 1)) & low_bits;
  }
  uint64_t inside = 0;
  if (hi > lo) {
    const uint64_t upto_hi = hi >= 32 ? ~0ull : (1ull << (2 * hi)) - 1;
    const uint64_t below_lo = lo >= 32 ? ~0ull : (1ull << (2 * lo)) - 1;
    inside = upto_hi & ~below_lo;
  }
  return (diff_bits | (low_bits & ~inside)) & valid & low_bits;
}

}  // namespace

void bit_DNA_t::extend_one_del(int& l1, int& l2, int& r1, int& r2, const bit_DNA_t& read,
                               unsigned int left_start, unsigned int right_end) const {
  const int n = static_cast<int>(read.size());
  l1 = l2 = 0;
  r1 = r2 = n;
  if (left_start > size()) return;
  const uint64_t words = (read.size() + 31) / 32;

  // Left placement: read base i (1-based) on genome position left_start + i - 1.
  const int64_t left_at = static_cast<int64_t>(left_start) - 1;
  int found = 0;
  for (uint64_t w = 0; w < words && found < 2; ++w) {
    uint64_t m = mismatch_word(read, *this, left_at, w);
    while (m != 0 && found < 2) {
      const int i = static_cast<int>(32 * w) + __builtin_ctzll(m) / 2 + 1;
      (found++ == 0 ? l1 : l2) = i;
      m &= m - 1;
    }
  }

  // Right placement: read base i on genome position right_end - n + i, scanned
  // from the read end down.
  const int64_t right_at = static_cast<int64_t>(right_end) - n;
  found = 0;
  for (uint64_t w = words; w-- > 0 && found < 2;) {
    uint64_t m = mismatch_word(read, *this, right_at, w);
    while (m != 0 && found < 2) {
      const int top = 63 - __builtin_clzll(m);
      const int i = static_cast<int>(32 * w) + top / 2 + 1;
      (found++ == 0 ? r1 : r2) = i;
      m &= ~(1ull << top);
    }
  }
}

bool bit_DNA_t::write_serialised(gzFile out) const {
  const uint64_t n = bytes.size();
  if (gzwrite(out, &bit_len, sizeof bit_len) != static_cast<int>(sizeof bit_len)) return false;
  if (gzwrite(out, &n, sizeof n) != static_cast<int>(sizeof n)) return false;
  // gzwrite takes an unsigned length: write large genomes in pieces.
  const uint8_t* p = bytes.data();
  uint64_t left = n;
  while (left > 0) {
    const unsigned chunk = left > (1u << 30) ? (1u << 30) : static_cast<unsigned>(left);
    if (gzwrite(out, p, chunk) != static_cast<int>(chunk)) return false;
    p += chunk;
    left -= chunk;
  }
  return true;
}

bool bit_DNA_t::read_serialised(gzFile& in, uint64_t max_bytes) {
  uint64_t bits = 0, n = 0;
  bytes.clear();
  bit_len = 0;
  if (!read_exact(in, &bits, sizeof bits) || !read_exact(in, &n, sizeof n)) return false;
  if (n > max_bytes || n != (bits + 7) / 8) return false;
  // Grow in steps so that a damaged count cannot reserve memory the data never fills.
  const uint64_t step = 1u << 26;
  uint64_t done = 0;
  while (done < n) {
    const uint64_t chunk = n - done < step ? n - done : step;
    bytes.resize(done + chunk);
    if (!read_exact(in, bytes.data() + done, chunk)) {
      bytes.clear();
      return false;
    }
    done += chunk;
  }
  bit_len = bits;
  return true;
}
