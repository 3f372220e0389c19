// Compresses one block of a gzip_block_writer stream into raw deflate: a
// block that others follow ends in a sync flush (byte-aligned, the empty
// stored block 00 00 FF FF), the last one in a final block. Each block starts
// afresh (no back-references into the block before), so the pieces of the
// stream can be inflated apart.
//
// Level 1 with the default strategy goes through ISA-L, four times zlib's
// speed at level 1 on index data for the same size; other levels and
// strategies through zlib. Either way a block's bytes depend on the block
// alone, so the file is the same for every run and thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class block_deflater {
 public:
  // Null when the compressor could not be set up.
  static std::unique_ptr<block_deflater> make(int level, int strategy);
  virtual ~block_deflater() = default;

  // Replaces out[0, out_len) with the compressed form of in[0, len); out is
  // grown as needed. False on failure (out of memory or a library error).
  virtual bool compress(const uint8_t* in, size_t len, bool last, std::vector<uint8_t>& out, size_t& out_len) = 0;
};

// CRC-32 of the gzip trailer, of data alone (combined with crc32_combine).
uint32_t gzip_crc32(const uint8_t* data, size_t len);
