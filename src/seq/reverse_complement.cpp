#include "seq/reverse_complement.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "seq/bit_dna.hpp"

namespace {

// A table instead of a switch: reads are random letters, and a branch per
// base mispredicts on most of them.
constexpr std::array<char, 256> complement = [] {
  std::array<char, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<char>(i);
  const char* from = "ACGTacgt";
  const char* to = "TGCAtgca";
  for (int i = 0; i < 8; ++i) t[static_cast<unsigned char>(from[i])] = to[i];
  return t;
}();

}  // namespace

void reverse_complement_into(const std::string& from, std::string& to) {
  using base_packing::lanes;
  const size_t n = from.size();
  to.resize(n);
  const char* src = from.data();
  char* dst = to.data();
  size_t i = 0;  // characters written
  // Eight at a time where all eight are plain bases: the complement's code is
  // the code XOR 3, spelt in the case of the original, then the lanes reversed.
  for (; i + 8 <= n; i += 8) {
    const char* block = src + (n - i - 8);
    uint64_t lowered, letters;
    const uint64_t code = base_packing::lane_codes(block, lowered, letters);
    if (letters != lowered) {
      for (size_t j = 0; j < 8; ++j) dst[i + j] = complement[static_cast<unsigned char>(block[7 - j])];
      continue;
    }
    uint64_t w;
    std::memcpy(&w, block, sizeof w);
    const uint64_t spelt = (base_packing::code_letters(code ^ lanes(3)) & ~lanes(0x20)) | (w & lanes(0x20));
    const uint64_t out = __builtin_bswap64(spelt);
    std::memcpy(dst + i, &out, sizeof out);
  }
  for (; i < n; ++i) dst[i] = complement[static_cast<unsigned char>(src[n - 1 - i])];
}

void reverse_into(const std::string& from, std::string& to) {
  const size_t n = from.size();
  to.resize(n);
  const char* src = from.data();
  char* dst = to.data();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, src + (n - i - 8), sizeof w);
    w = __builtin_bswap64(w);
    std::memcpy(dst + i, &w, sizeof w);
  }
  for (; i < n; ++i) dst[i] = src[n - 1 - i];
}

void compleseq(std::string& seq) {
  std::reverse(seq.begin(), seq.end());
  for (char& c : seq) c = complement[static_cast<unsigned char>(c)];
}
