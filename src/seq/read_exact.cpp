/*
 * Fills a buffer from a gzip stream piece by piece, giving up at the first short or failed read.
 */
#include "seq/read_exact.hpp"

bool read_exact(gzFile in, void* dst, uint64_t len) {
  auto* p = static_cast<uint8_t*>(dst);
  while (len > 0) {
    const unsigned chunk = len > (1u << 30) ? (1u << 30) : static_cast<unsigned>(len);
    if (gzread(in, p, chunk) != static_cast<int>(chunk)) return false;
    p += chunk;
    len -= chunk;
  }
  return true;
}
