#include "seq/reverse_complement.hpp"

#include <algorithm>
#include <array>

void compleseq(std::string& seq) {
  // A table instead of a switch: reads are random letters, and a branch per
  // base mispredicts on most of them.
  static const auto complement = [] {
    std::array<char, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<char>(i);
    const char* from = "ACGTacgt";
    const char* to = "TGCAtgca";
    for (int i = 0; i < 8; ++i) t[static_cast<unsigned char>(from[i])] = to[i];
    return t;
  }();
  std::reverse(seq.begin(), seq.end());
  for (char& c : seq) c = complement[static_cast<unsigned char>(c)];
}
