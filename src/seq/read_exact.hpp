// Reading a fixed number of bytes from a gzip stream (the index file and the
// packed genome inside it).
#pragma once

#include <zlib.h>

#include <cstdint>

// True when exactly len bytes were read into dst. gzread takes an unsigned
// length, so large reads go in pieces of at most 1 GiB.
bool read_exact(gzFile in, void* dst, uint64_t len);
