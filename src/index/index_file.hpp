// The index file: one gzip stream of little-endian fields (magic 314, version 6)
// holding the packed genome, the chromosome table and the sorted k-mer table,
// and the in-memory search tables the loader builds from it.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "index/bucket_table.hpp"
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
// A default entry is left uninitialised, so that the loader can size the
// vector of a few gigabytes at once and have its pages first touched by the
// threads that fill it.
struct twoint3_search {
  twoint3_search() noexcept {}  // NOLINT: deliberately leaves the fields unset
  constexpr twoint3_search(uint32_t key_bits_, uint32_t pos_) noexcept : key_bits(key_bits_), pos(pos_) {}
  uint32_t key_bits;
  uint32_t pos;
};
static_assert(sizeof(twoint3_search) == 8);

// The most entries an index may hold: the bucket ends must fit 32 bits.
constexpr uint64_t INDEX_MAX_ENTRIES = 4294967294ull;
// The loader's limits, which the builder checks before it writes anything:
// a chromosome name is one word of a FASTA header, and anything longer than
// this in an index is taken for damage (reading it is never worth a huge
// allocation); a genome of 2^32 - 1 bases or more does not fit the positions.
constexpr int64_t INDEX_MAX_NAME_LENGTH = 1 << 20;
constexpr int64_t INDEX_MAX_GENOME_LENGTH = 4294967294ll;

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
                      long long& genome_len, bit_DNA_t& genome, std::map<std::string, long long>& chr_starts);

// E, G, window length, gap and hash bits; prints "k-mer size: " + window length.
// The caller refuses a window below 12 itself (after its own output).
int load_index_table_header(gzFile in, const std::string& name, index_table_header& header);

// Prints "Loading index...", reads the groups into entries and buckets, and
// computes bucket_shift, key_mask and bucket_count. Checks every group (keys
// ascending and inside the bucket table, counts within E, positions ascending)
// and that the stream ends after the last group. Pass genome_len (from
// load_index_genome) so that E is checked against the genome and reserved at
// once and every position is checked to lie in the genome; 0 skips those checks
// and grows the entry vector as the data arrives. buckets ends in whichever of
// its forms is smaller for this index.
int load_index_tables(gzFile in, const std::string& name, int index_mode, const index_table_header& header,
                      std::vector<twoint3_search>& entries, bucket_table& buckets, int& bucket_shift,
                      uint64_t& key_mask, uint32_t& bucket_count, long long genome_len = 0);

// Everything the three load steps fill, for a caller that loads a whole index
// in one go (the aligner takes the steps apart: it writes its SAM header in
// between).
struct loaded_index_t {
  int mode = -1;
  long long genome_len = 0;
  bit_DNA_t genome;
  std::map<std::string, long long> chr_starts;
  index_table_header header;
  std::vector<twoint3_search> entries;
  bucket_table buckets;
  int bucket_shift = 0;
  uint64_t key_mask = 0;
  uint32_t bucket_count = 0;
};

// The three steps above one after another on in, as the aligner takes them:
// 0, or the status of the first step that refuses the file. check_positions
// passes the genome length to load_index_tables (false: the tables' checks
// that need it are skipped, as that step describes).
int load_index_whole(gzFile in, const std::string& name, unsigned char* mm_table, loaded_index_t& out,
                     bool check_positions = true);

// bucket_shift of an index: modes 0, 1: 2*window - hash_bits; modes 2-4:
// 2*(window - gap) + 2 - hash_bits; never negative.
int index_bucket_shift(int index_mode, int window_len, int seed_gap, int hash_bits);

// Window length of the keys of an index built with k-mer size k in mode.
inline int index_window_length(int index_mode, int k) { return index_mode <= 1 ? k : k + INDEX_SEED_GAP; }

// The sampling predicate of the sampled modes (1 to 3), for the builder's
// windows and the aligner's read seeds alike: a key is kept when key mod 7 = 5,
// mod 17 = 7, mod 19 = 13, mod 53 = 31 or mod 71 = 47. It is evaluated as two
// residues, mod 7 * 17 * 19 and mod 53 * 71, each looked up in a table of the
// residues that pass (two divisions by constants in place of five: it runs
// once per genome base and per read seed).
namespace sampling_detail {
constexpr uint64_t MOD_A = 7 * 17 * 19, MOD_B = 53 * 71;
template <uint64_t M>
constexpr std::array<bool, M> passing(bool first) {
  std::array<bool, M> t{};
  for (uint64_t r = 0; r < M; ++r)
    t[r] = first ? (r % 7 == 5 || r % 17 == 7 || r % 19 == 13) : (r % 53 == 31 || r % 71 == 47);
  return t;
}
inline constexpr std::array<bool, MOD_A> PASS_A = passing<MOD_A>(true);
inline constexpr std::array<bool, MOD_B> PASS_B = passing<MOD_B>(false);
}  // namespace sampling_detail

inline bool is_sampled_key(uint64_t key) {
  using namespace sampling_detail;
  return static_cast<bool>(static_cast<int>(PASS_A[key % MOD_A]) | static_cast<int>(PASS_B[key % MOD_B]));
}

// Keys below this take the cheaper test below: those of windows up to 26
// bases, and the spaced keys of up to 25 informative bases.
constexpr uint64_t SHORT_KEY_LIMIT = uint64_t{1} << 52;

// Whether every key of key_bits bits is below SHORT_KEY_LIMIT.
constexpr bool short_key_test_serves(int key_bits) {
  return key_bits < 64 && (uint64_t{1} << key_bits) <= SHORT_KEY_LIMIT;
}

namespace sampling_detail {
// A remainder by direct computation (Lemire, Kaser and Kurz): two multiplies
// in place of the three and the shifts of a division by a constant. Exact for
// every key below 2^(64 - 12), as both moduli are below 2^12.
template <uint64_t M>
inline uint64_t short_residue(uint64_t key) {
  static_assert(M < (uint64_t{1} << 12) && (M & (M - 1)) != 0);
  constexpr uint64_t inverse = UINT64_MAX / M + 1;  // ceil(2^64 / M)
  return static_cast<uint64_t>((static_cast<unsigned __int128>(inverse * key) * M) >> 64);
}
}  // namespace sampling_detail

// is_sampled_key for a key below SHORT_KEY_LIMIT, the same answer sooner.
inline bool is_sampled_short_key(uint64_t key) {
  using namespace sampling_detail;
  return static_cast<bool>(static_cast<int>(PASS_A[short_residue<MOD_A>(key)]) |
                           static_cast<int>(PASS_B[short_residue<MOD_B>(key)]));
}
