#include "align/read_seed.hpp"

#include <bit>
#include <cstring>
#include <string>

namespace {

constexpr uint64_t ODD_CONSTANT = 0x9e3779b97f4a7c15ull;  // 2^64 / golden ratio

// The finaliser of splitmix64: every input bit reaches every output bit.
uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// n (at most 8) bytes as a little-endian word, whatever the machine's byte order.
uint64_t load_word(const char* p, size_t n) {
  uint64_t w = 0;
  std::memcpy(&w, p, n);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// One cheap step per word (the state is mixed in full between the texts and
// at the end); the length goes in first, so that no two lists of texts hash
// alike by moving bytes from one text to the next.
uint64_t add_text(uint64_t h, const std::string& text) {
  h = mix(h ^ text.size());
  const char* p = text.data();
  size_t left = text.size();
  for (; left >= 8; p += 8, left -= 8) h = std::rotl(h ^ load_word(p, 8), 31) * ODD_CONSTANT;
  if (left > 0) h = std::rotl(h ^ load_word(p, left), 31) * ODD_CONSTANT;
  return h;
}

}  // namespace

uint64_t read_seed(const fast_t& mate1, const fast_t* mate2) {
  uint64_t h = 0x6a09e667f3bcc908ull;  // any fixed start
  h = add_text(add_text(h, mate1.name), mate1.seq);
  if (mate2) h = add_text(add_text(mix(h ^ 2), mate2->name), mate2->seq);
  return mix(h);
}
