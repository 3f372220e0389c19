// The entry range of every bucket of the k-mer table, kept compactly. Entries
// are grouped by bucket in ascending order, so a bucket ends where the next
// non-empty one begins and only the first entry of each non-empty bucket needs
// storing. Two forms, chosen by size once the table is complete:
//  - sparse: a bitmap of the non-empty buckets in blocks of 32, each block with
//    the count of non-empty buckets before it, and one 32-bit first entry per
//    non-empty bucket (1/4 byte per bucket + 4 bytes per non-empty one; about
//    21 MB for a bacterial genome in place of a 512 MiB array of pairs);
//  - dense: the first entry of every bucket (4 bytes per bucket), smaller when
//    nearly every bucket holds a key, as in a mammalian genome.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// 1-based number of a bucket's first entry and one past its last; {0, 0} when
// empty. Unsigned, so that an index of up to 2^32 - 2 entries (all k-mers of a
// genome just under 2^32 bases) stays addressable.
struct index_bucket {
  uint32_t first;  // 1-based number of the bucket's first entry, 0 when empty
  uint32_t end;    // 1-based number one past the bucket's last entry
};

enum class bucket_layout {
  smallest,  // whichever of the two takes less memory
  sparse,    // bitmap with block counts, first entries of the non-empty buckets
  dense,     // first entry of every bucket
};

class bucket_table {
 public:
  bucket_table() = default;
  bucket_table(const bucket_table&) = delete;  // tables of many megabytes are never copied by accident
  bucket_table& operator=(const bucket_table&) = delete;
  bucket_table(bucket_table&&) = default;
  bucket_table& operator=(bucket_table&&) = default;

  // Makes a table of count empty buckets in the sparse form, with room for
  // the first entries of up to max_filled buckets (more still fit, by growing).
  // Throws std::bad_alloc when the memory is refused.
  void reset(size_t count, size_t max_filled = 0);

  // Gives bucket its entries first .. end - 1 (1-based, first < end). Buckets
  // come in ascending order, each starting where the previous one ended.
  // False, with the table unchanged, when a bucket breaks that order.
  bool set(size_t bucket, index_bucket range);

  // Called once every bucket is set: moves to the dense form if layout asks
  // for it or (smallest) if it is the smaller one. Throws std::bad_alloc.
  void finish(bucket_layout layout = bucket_layout::smallest);

  // The lookup on the search path: the 1-based range of bucket, or false when
  // the bucket holds no entry or lies beyond the table.
  bool find(uint64_t bucket, uint32_t& first, uint32_t& end) const {
    if (bucket >= count_) return false;
    if (dense_) {
      first = firsts_[bucket];
      end = firsts_[bucket + 1];
      return first != end;
    }
    const block b = blocks_[bucket / BLOCK_BUCKETS];
    const uint32_t bit = uint32_t{1} << (bucket % BLOCK_BUCKETS);
    if ((b.filled & bit) == 0) return false;
    const uint32_t rank = b.filled_before + static_cast<uint32_t>(std::popcount(b.filled & (bit - 1)));
    first = firsts_[rank];
    end = firsts_[rank + 1];
    return true;
  }

  // The range of bucket, {0, 0} when empty.
  index_bucket operator[](size_t bucket) const {
    uint32_t first = 0, end = 0;
    return find(bucket, first, end) ? index_bucket{first, end} : index_bucket{0, 0};
  }

  size_t size() const { return count_; }           // number of buckets
  size_t filled() const { return filled_; }        // number of non-empty buckets
  bool dense() const { return dense_; }            // which form the table has
  size_t memory_bytes() const;                     // bytes of the table in use (reserved room is not touched)

 private:
  static constexpr size_t BLOCK_BUCKETS = 32;
  struct block {
    uint32_t filled_before;  // non-empty buckets in all earlier blocks
    uint32_t filled;         // bit i: bucket i of the block is non-empty
  };

  std::vector<block> blocks_;     // sparse form only
  std::vector<uint32_t> firsts_;  // first entry per non-empty bucket (sparse) or per bucket (dense), then the end
  size_t count_ = 0;
  size_t filled_ = 0;
  size_t last_set_ = 0;           // the bucket set last, when filled_ > 0
  bool dense_ = false;
};
