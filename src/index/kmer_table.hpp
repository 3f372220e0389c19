// The builder's entry list. Entries are placed by the top bits of their key as
// they are stored (a counting pass knows each partition's size beforehand), so
// the list needs no second buffer to sort: each partition is sorted on its own,
// in parallel, and the partitions are already in key order. Both passes may run
// on several lanes (threads) at once, each lane with its own counts and slots;
// a lane must store exactly the entries it counted.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "index/index_file.hpp"

// What the sorted list holds: distinct keys and the occurrence histogram.
struct kmer_table_summary {
  uint64_t group_count = 0;             // number of distinct keys
  uint64_t largest_group = 0;           // most entries of one key
  std::array<int64_t, 64> histogram{};  // bucket floor(ln m / ln 2) -> keys with m entries
};

// Histogram bucket of a key with m entries: floor(ln m / ln 2) in double precision.
int histogram_bucket(uint64_t occurrences);

class kmer_table {
 public:
  // mode and k fix the range of the keys; expected_entries sizes the partitions.
  kmer_table(int mode, int k, uint64_t expected_entries, unsigned lanes = 1);

  unsigned lanes() const { return lanes_; }

  // Counting pass: one call per entry that will be stored.
  void count(unsigned lane, uint64_t key) { ++slots_[lane * partitions_ + partition_of(key)]; }

  // Number of entries counted.
  uint64_t counted() const;

  // Allocates the list for the counted entries. False when the memory is refused.
  bool allocate();

  // Storing pass: the same entries, on the same lanes, as counted.
  void store(unsigned lane, uint64_t key, uint32_t pos) {
    entries_[slots_[lane * partitions_ + partition_of(key)]++] = {key, pos};
  }

  // After storing: false when the lanes did not fill the partitions as counted.
  bool complete() const;

  // Sorts by (key, position) on up to threads threads, and summarises.
  kmer_table_summary sort(unsigned threads);

  const twoint3_hash* entries() const { return entries_; }
  uint64_t size() const { return size_; }

  // Gives the memory of the first count entries back to the system (they read
  // as zero afterwards): the writer calls it as it goes, so that the output
  // buffers do not add to the peak.
  void release_written(uint64_t count);

  // Releases the list.
  void release();

  ~kmer_table() { release(); }
  kmer_table(const kmer_table&) = delete;
  kmer_table& operator=(const kmer_table&) = delete;

 private:
  size_t partition_of(uint64_t key) const { return static_cast<size_t>((key - min_key_) >> shift_); }

  uint64_t min_key_ = 0;
  unsigned shift_ = 0;
  unsigned lanes_ = 1;
  size_t partitions_ = 1;
  // Per lane and partition: entries counted; after allocate(), the next free
  // slot; after storing, the end of the lane's run in the partition.
  std::vector<uint64_t> slots_;
  std::vector<uint64_t> ends_;       // each partition's end, fixed by allocate()
  twoint3_hash* entries_ = nullptr;  // mapped pages, so that they can be returned early
  size_t mapped_bytes_ = 0;
  uint64_t size_ = 0;
};
