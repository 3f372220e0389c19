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
  const char* text = seq.data();
  const size_t n = seq.size();
  size_t at = 0;
  auto one = [&](char c) {
    int code = base_code(c);
    if (code < 0) code = static_cast<int>(4.0 * rng.uniform());
    out[i >> 2] = static_cast<uint8_t>(out[i >> 2] | (code << ((i & 3) * 2)));
    ++i;
  };
  // Eight plain bases at a time into whole fresh bytes; a block holding any
  // other character goes base by base, so the draws come as they always did.
  while (at < n && (i & 3) != 0) one(text[at++]);
  while (at + 8 <= n) {
    uint16_t packed;
    if (pack_eight_bases(text + at, packed)) {
      std::memcpy(out + (i >> 2), &packed, sizeof packed);
      i += 8;
      at += 8;
    } else {
      for (const size_t end = at + 8; at < end;) one(text[at++]);
    }
  }
  while (at < n) one(text[at++]);
  bit_len = 2 * i;
}

namespace {

constexpr uint64_t byte_ones = 0x0101010101010101ull;

// Differing bases of eight packed bytes (one per byte lane, 0-4) from their XOR.
uint64_t lane_mismatches(uint64_t x) {
  x = (x | (x >> 1)) & 0x5555555555555555ull;                    // one bit per differing base
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  return (x & 0x0F0F0F0F0F0F0F0Full) + ((x >> 4) & 0x0F0F0F0F0F0F0F0Full);
}

uint64_t load_word(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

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
  const uint8_t* r = read.bytes.data();
  const uint64_t n = bytes.size();
  auto aligned = [&](uint64_t at) -> unsigned {
    if (s == 0) return g[at];
    unsigned lo = g[at] >> s;
    unsigned hi = at + 1 < n ? (g[at + 1] & ((1u << s) - 1)) << (8 - s) : 0;
    return (lo | hi) & 0xFF;
  };
  // The sum is penalty times the mismatches so far, tested against limit
  // after every read byte: it passes limit once the count passes most.
  const uint64_t most = penalty != 0 ? limit / penalty : UINT64_MAX;
  uint64_t count = 0;
  uint64_t i = 0;
  // Eight read bytes at a time while the genome holds the nine bytes a
  // shifted word needs; a word that passes the limit returns the count up to
  // the byte where it does, as the byte-by-byte test would.
  for (; i + 8 <= full && k + i + 9 <= n; i += 8) {
    const uint8_t* at = g + k + i;
    const uint64_t window = shifted_bases_word(at, s);
    const uint64_t upto = lane_mismatches(load_word(r + i) ^ window) * byte_ones;  // lane j: bytes 0..j
    const uint64_t word_count = upto >> 56;
    if (count + word_count <= most) {
      count += word_count;
      continue;
    }
    const uint64_t room = most - count;  // below 32: this word passes it
    const uint64_t past = ((upto | (0x80 * byte_ones)) - (room + 1) * byte_ones) & (0x80 * byte_ones);
    const unsigned lane = static_cast<unsigned>(__builtin_ctzll(past)) / 8;
    count += (upto >> (8 * lane)) & 0xFF;
    return static_cast<uint32_t>(static_cast<uint64_t>(penalty) * count);
  }
  for (; i < full; ++i) {
    count += lane_mismatches(r[i] ^ aligned(k + i)) & 0xFF;
    if (count > most) return static_cast<uint32_t>(static_cast<uint64_t>(penalty) * count);
  }
  if (rest != 0) {
    const unsigned last = aligned(k + full) & ((1u << rest) - 1);
    count += lane_mismatches(r[full] ^ last) & 0xFF;
  }
  return static_cast<uint32_t>(static_cast<uint64_t>(penalty) * count);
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
