#include "align/read_seed.hpp"

#include <string>

namespace {

// The finaliser of splitmix64: every input bit reaches every output bit.
uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Eight bytes as a little-endian word, whatever the machine's byte order.
uint64_t load_word(const char* p, size_t n) {
  uint64_t w = 0;
  for (size_t i = 0; i < n; ++i) w |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return w;
}

// The length goes in first, so that no two lists of texts hash alike by
// moving bytes from one text to the next.
uint64_t add_text(uint64_t h, const std::string& text) {
  h = mix(h ^ text.size());
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) h = mix(h ^ load_word(text.data() + i, 8));
  if (i < text.size()) h = mix(h ^ load_word(text.data() + i, text.size() - i));
  return h;
}

}  // namespace

uint64_t read_seed(const fast_t& mate1, const fast_t* mate2) {
  uint64_t h = 0x6a09e667f3bcc908ull;  // any fixed start
  h = add_text(add_text(h, mate1.name), mate1.seq);
  if (mate2) h = add_text(add_text(mix(h ^ 2), mate2->name), mate2->seq);
  return h;
}
