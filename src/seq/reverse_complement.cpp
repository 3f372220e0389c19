#include "seq/reverse_complement.hpp"

#include <algorithm>
#include <array>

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
  const size_t n = from.size();
  to.resize(n);
  const char* src = from.data();
  char* dst = to.data();
  for (size_t i = 0; i < n; ++i) dst[i] = complement[static_cast<unsigned char>(src[n - 1 - i])];
}

void compleseq(std::string& seq) {
  std::reverse(seq.begin(), seq.end());
  for (char& c : seq) c = complement[static_cast<unsigned char>(c)];
}
