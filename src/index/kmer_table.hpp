// The builder's entry list. Entries are placed by the top bits of their key as
// they are stored (a counting pass knows each partition's size beforehand), so
// the list needs no second buffer to sort: each partition is sorted on its own,
// in parallel, and the partitions are already in key order. Both passes may run
// on several lanes at once (a lane is a share of the genome that one task scans
// at a time), each lane with its own counts, slots and write-combining buffers;
// a lane must store exactly the entries it counted.
//
// Where the key bits below a partition fit 32 bits (k up to 22 in every
// mode), an entry keeps only those bits beside its position: eight bytes in
// place of the twelve of a whole twoint3_hash.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "index/index_file.hpp"
#include "index/radix_sort.hpp"

class work_pool;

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
  size_t partitions() const { return partitions_; }
  // Bytes per stored entry: 8 (compact) or 12.
  size_t entry_bytes() const { return compact_ ? sizeof(compact_entry) : sizeof(twoint3_hash); }

  // Counting pass: one call per entry that will be stored (or, with kept 0,
  // per window that will not).
  void count(unsigned lane, uint64_t key, unsigned kept = 1) {
    slots_[lane * partitions_ + partition_of(key)] += kept;
  }

  // Number of entries counted.
  uint64_t counted() const;

  // Bytes that allocate() will map for the counted entries.
  uint64_t bytes_needed() const { return counted() * entry_bytes(); }
  // Entries counted for the largest partition (what a sort needs as scratch).
  uint64_t largest_partition() const;

  // Allocates the list for the counted entries. False when the memory is refused.
  bool allocate();

  // Storing pass: the same entries, on the same lanes, as counted. Entries wait
  // in a cache line per lane and partition and reach the list a line at a
  // time (a partition's slots lie far apart, so storing them one by one would
  // miss the caches on nearly every entry).
  void store(unsigned lane, uint64_t key, uint32_t pos) {
    const size_t p = partition_of(key);
    const size_t at = lane * partitions_ + p;
    const unsigned n = combine_count_[at];
    if (compact_) {
      // The line mirrors the cache line of the list it will fill: entry n of
      // the line goes to the slot n places into that line.
      reinterpret_cast<compact_entry*>(combine_[at].bytes)[n] = {static_cast<uint32_t>(key & low_mask_), pos};
    } else {
      std::memcpy(combine_[at].bytes + n * sizeof(twoint3_hash), &key, sizeof key);
      std::memcpy(combine_[at].bytes + n * sizeof(twoint3_hash) + sizeof key, &pos, sizeof pos);
    }
    combine_count_[at] = static_cast<uint8_t>(n + 1);
    if (n + 1 == line_entries_) flush_line(at, p);
  }
  // Moves what a lane still buffers into the list; the lane's task calls it
  // when done (complete() does it for lanes that did not).
  void finish_lane(unsigned lane);

  // After storing: false when the lanes did not fill the partitions as counted.
  bool complete();

  // Sorts by (key, position) on the pool (or on up to threads threads), and
  // summarises. Needs the entries of each key stored in ascending position
  // order, as the genome scan stores them.
  kmer_table_summary sort(work_pool& pool);
  kmer_table_summary sort(unsigned threads);

  uint64_t size() const { return size_; }
  // Entry i of the list (after sorting: in (key, position) order).
  twoint3_hash entry(uint64_t i) const;

  // Calls fn(first_index, base_key, begin, end) for each non-empty partition
  // in order, with its entries as a range of compact_entry or twoint3_hash;
  // entry_key(base_key, e) gives an entry's whole key.
  template <typename Fn>
  void for_each_partition(Fn&& fn) const {
    for (size_t p = 0; p < partitions_; ++p) {
      const uint64_t begin = p == 0 ? 0 : ends_[p - 1], end = ends_[p];
      if (begin == end) continue;
      if (compact_) {
        const auto* e = static_cast<const compact_entry*>(entries_);
        fn(begin, partition_base(p), e + begin, e + end);
      } else {
        const auto* e = static_cast<const twoint3_hash*>(entries_);
        fn(begin, partition_base(p), e + begin, e + end);
      }
    }
  }
  static uint64_t entry_key(uint64_t base_key, const compact_entry& e) { return base_key | e.low; }
  static uint64_t entry_key(uint64_t, const twoint3_hash& e) { return e.key; }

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
  struct alignas(64) combine_line {
    uint8_t bytes[64];
  };

  size_t partition_of(uint64_t key) const { return static_cast<size_t>((key - min_key_) >> shift_); }
  uint64_t partition_base(size_t p) const { return min_key_ + (static_cast<uint64_t>(p) << shift_); }
  void flush_line(size_t at, size_t partition);
  void sort_partition(size_t p, std::vector<uint8_t>& scratch, kmer_table_summary& summary);

  uint64_t min_key_ = 0;
  unsigned shift_ = 0;       // key bits below the partition
  uint64_t low_mask_ = 0;    // 2^shift_ - 1
  bool compact_ = false;     // entries are compact_entry
  unsigned line_entries_ = 5;
  unsigned lanes_ = 1;
  size_t partitions_ = 1;
  // Per lane and partition: entries counted; after allocate(), the next free
  // slot; after storing, the end of the lane's run in the partition.
  std::vector<uint64_t> slots_;
  std::vector<uint64_t> ends_;                  // each partition's end, fixed by allocate()
  std::unique_ptr<combine_line[]> combine_;     // per lane and partition, from allocate()
  // Compact: where in its line the next entry goes (the first line of a run
  // starts part way, so that every later line fills a whole cache line of
  // the list); otherwise: entries waiting.
  std::unique_ptr<uint8_t[]> combine_count_;
  std::atomic<bool> overflowed_{false};         // a lane stored past its partition
  void* entries_ = nullptr;                     // mapped pages, so that they can be returned early
  size_t mapped_bytes_ = 0;
  uint64_t size_ = 0;
};
