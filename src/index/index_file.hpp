// The index file: one gzip stream of little-endian fields (magic 314, version 6)
// holding the packed genome, the chromosome table and the sorted k-mer table,
// and the in-memory search tables the loader builds from it.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "seq/bit_dna.hpp"

constexpr int32_t INDEX_MAGIC = 314;
constexpr int32_t INDEX_VERSION = 6;
constexpr int32_t INDEX_PARAM_COUNT = 1;
constexpr int32_t INDEX_SEED_GAP = 4;
constexpr int32_t INDEX_HASH_BITS = 26;

// Builder entry: ordered by key, then position.
struct __attribute__((packed)) twoint3_hash {
  uint64_t key;
  uint32_t pos;
};
static_assert(sizeof(twoint3_hash) == 12);

// In-memory entry: the key bits below the bucket number, and the position.
struct twoint3_search {
  uint32_t key_bits;
  uint32_t pos;
};
static_assert(sizeof(twoint3_search) == 8);

// 1-based number of a bucket's first entry and one past its last; {0, 0} when empty.
struct index_bucket {
  int32_t first;
  int32_t end;
};

// The bucket array (2^26 pairs, 512 MiB) comes from calloc so that untouched
// buckets cost no memory until read: zero pages are mapped lazily.
class bucket_table {
 public:
  bucket_table() = default;
  ~bucket_table();
  bucket_table(const bucket_table&) = delete;
  bucket_table& operator=(const bucket_table&) = delete;
  bool allocate(size_t count);  // false when the memory is refused
  index_bucket* data() const { return data_; }
  size_t size() const { return count_; }
  index_bucket& operator[](size_t i) const { return data_[i]; }

 private:
  index_bucket* data_ = nullptr;
  size_t count_ = 0;
};

// Fields 11-13 and the counts read before the k-mer groups.
struct index_table_header {
  uint64_t entry_count = 0;  // E
  int64_t group_count = 0;   // G
  int32_t kmer_size = 0;     // window length
  int32_t seed_gap = 0;
  int32_t hash_bits = 0;
};

// Loading is split where the aligner writes its SAM header in between.
// Each step prints the messages of its part of the load and returns 0 on
// success or 1 (after one message on standard error) when the file is not a
// valid index; a short or damaged stream gives
// "Index file is truncated or damaged: " + name.

// Magic, version, parameter count, mode, genome length, packed genome
// (its mm_table set to mm_table) and the chromosome table.
int load_index_genome(gzFile in, const std::string& name, unsigned char* mm_table, int& index_mode,
                      long long& genome_len, bit_DNA_t& genome,
                      std::map<std::string, long long>& chr_starts);

// E, G, window length, gap and hash bits; prints "k-mer size: " + window length.
int load_index_table_header(gzFile in, const std::string& name, index_table_header& header);

// Reads the groups into entries and buckets, and computes bucket_shift,
// key_mask and bucket_count. Checks that the stream ends after the last group.
int load_index_tables(gzFile in, const std::string& name, int index_mode, const index_table_header& header,
                      std::vector<twoint3_search>& entries, bucket_table& buckets, int& bucket_shift,
                      uint64_t& key_mask, uint32_t& bucket_count);

// bucket_shift of an index: modes 0, 1: 2*window - hash_bits; modes 2-4:
// 2*(window - gap) + 2 - hash_bits; never negative.
int index_bucket_shift(int index_mode, int window_len, int seed_gap, int hash_bits);

// The sampling predicate of the sampled modes (1 to 3).
inline bool is_sampled_key(uint64_t key) {
  return key % 7 == 5 || key % 17 == 7 || key % 19 == 13 || key % 53 == 31 || key % 71 == 47;
}
