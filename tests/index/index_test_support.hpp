// Shared by the index tests: building an index through the command line,
// loading it the way the aligner does, an independent reader of the raw
// stream, and a brute-force model of the keys an index should hold.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "index/index_file.hpp"
#include "seq/bit_dna.hpp"

namespace index_testing {

using key_positions = std::map<uint64_t, std::vector<uint32_t>>;

// Everything the loader fills, with its status and messages.
struct loaded_index : loaded_index_t {
  int status = -1;
  std::string err;

  // Positions of key by the lookup rule (bucket, then binary search).
  std::vector<uint32_t> lookup(uint64_t key) const;
};

// Loads path as the aligner does (three steps); stops at the first failure.
void load_index_file(const std::string& path, loaded_index& out, bool pass_genome_len = true);

// The fields of a decompressed index stream, read byte by byte without the loader.
struct raw_index {
  int32_t magic = 0, version = 0, params = 0, mode = 0;
  int64_t genome_len = 0;
  uint64_t bit_len = 0;
  std::string genome_bytes;
  std::map<std::string, int64_t> chr_starts;
  uint64_t entry_count = 0;
  int64_t group_count = 0;
  int32_t window = 0, gap = 0, hash_bits = 0;
  std::vector<std::pair<uint64_t, std::vector<uint32_t>>> groups;  // in file order
  std::string trailing;                                            // bytes after the last group

  key_positions group_map() const;
};
bool parse_raw_index(const std::string& bytes, raw_index& out);
// The stream of the fields as they stand (for making damaged copies).
std::string serialise_raw_index(const raw_index& r);

// What an index of these chromosomes must hold, by direct evaluation of the
// key formulas over every window (chromosomes with their 1-based starts).
key_positions expected_keys(const std::map<std::string, std::string>& seqs,
                            const std::map<std::string, long long>& starts, int k, int mode);

// Number of gzip members in a file and whether anything follows the last one.
struct gzip_members {
  int count = 0;
  bool trailing_garbage = false;
  bool ok = false;
};
gzip_members count_gzip_members(const std::string& file_bytes);

// bytes written to path as the index writer's gzip stream: blocks of block
// bytes at level, compressed on threads. False when the file cannot be written.
bool write_block_stream(const std::string& path, const std::string& bytes, size_t block, int level = 1,
                        unsigned threads = 3);

// Little-endian int32 values at the start of the decompressed stream.
std::vector<int32_t> first_int32s(const std::string& bytes, size_t n);

}  // namespace index_testing
