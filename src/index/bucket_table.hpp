// The entry range of every bucket of the k-mer table, kept compactly. Entries
// are grouped by bucket in ascending order, so a bucket ends where the next
// non-empty one begins and only the first entry of each non-empty bucket needs
// storing. Two forms, chosen by size (from the number of keys when there are
// many more than buckets, otherwise once the table is complete):
//  - lines: one 64-byte cache line per 256 buckets holding the bitmap of its
//    non-empty buckets and, inline, the first entries of up to five of them and
//    the line's end; the rest spill to a side array. A lookup of a sparse table
//    (a bacterial genome: about 5 non-empty buckets per line) mostly costs one
//    memory access. 1/4 byte per bucket + 4 per spilled value: about 17 MB
//    for E. coli in place of a 512 MiB array of pairs;
//  - dense: the first entry of every bucket (4 bytes per bucket), smaller when
//    nearly every bucket holds a key, as in a mammalian genome. An empty
//    bucket holds the first entry of the next non-empty one.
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
  balanced,  // the dense form unless the lines take less than two thirds of its memory
  lines,     // bitmap lines with inline first entries
  dense,     // first entry of every bucket
};

class bucket_table {
 public:
  bucket_table() = default;
  bucket_table(const bucket_table&) = delete;  // tables of many megabytes are never copied by accident
  bucket_table& operator=(const bucket_table&) = delete;
  bucket_table(bucket_table&&) = default;
  bucket_table& operator=(bucket_table&&) = default;

  // Makes a table of count empty buckets, with room for the first entries of
  // up to max_filled buckets (more still fit, by growing). With balanced it
  // starts dense when max_filled is at least DENSE_KEYS_PER_BUCKET times count
  // (then finish would take the dense form anyway; starting so spares the
  // conversion and the second table it holds for a moment), else in lines.
  // Throws std::bad_alloc when the memory is refused.
  void reset(size_t count, size_t max_filled = 0, bucket_layout start = bucket_layout::balanced);
  static constexpr size_t DENSE_KEYS_PER_BUCKET = 1;  // 63 % of buckets filled by evenly spread keys

  // Gives bucket its entries first .. end - 1 (1-based, first < end). Buckets
  // come in ascending order, each starting where the previous one ended.
  // False, with the table unchanged, when a bucket breaks that order. Throws
  // std::bad_alloc when the side array cannot grow.
  bool set(size_t bucket, index_bucket range);

  // The dense form's first-entry array (null in the line form), for a caller
  // that fills it on several threads by the same rule as set(): a bucket
  // whose first entry is f, and the empty buckets before it, hold f. Such a
  // caller ends with filled_directly(), giving the number of non-empty
  // buckets, the last of them and its end, before finish().
  uint32_t* dense_firsts() { return dense_ ? firsts_.data() : nullptr; }
  void filled_directly(size_t filled, size_t last_bucket, uint32_t end) {
    filled_ = filled;
    last_set_ = last_bucket;
    last_end_ = end;
  }

  // Called once every bucket is set: moves to the dense form if layout asks
  // for it or (balanced) if it costs at most half as much again as the lines;
  // the move holds both forms for a moment. Throws std::bad_alloc.
  void finish(bucket_layout layout = bucket_layout::balanced);

  // The lookup on the search path: the 1-based range of bucket, or false when
  // the bucket holds no entry or lies beyond the table.
  bool find(uint64_t bucket, uint32_t& first, uint32_t& end) const {
    if (bucket >= count_) return false;
    if (dense_) {
      first = firsts_[bucket];
      end = firsts_[bucket + 1];
      return first < end;  // first == end: empty; first > end: past the buckets set so far
    }
    const line& l = lines_[bucket / LINE_BUCKETS];
    const unsigned word = static_cast<unsigned>(bucket / 64 % LINE_WORDS);
    const uint64_t bit = uint64_t{1} << (bucket % 64);
    if ((l.filled[word] & bit) == 0) return false;
    const unsigned rank = l.before[word] + static_cast<unsigned>(std::popcount(l.filled[word] & (bit - 1)));
    first = value(l, rank);
    end = value(l, rank + 1);
    return true;
  }

  // Has the processor start fetching what find(bucket) reads first, so that a
  // lookup a little later does not wait for memory. Changes nothing.
  [[gnu::always_inline]] void prefetch(uint64_t bucket) const {
    if (bucket >= count_) return;
    if (dense_) {
      __builtin_prefetch(&firsts_[bucket]);
    } else {
      __builtin_prefetch(&lines_[bucket / LINE_BUCKETS]);
    }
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
  static constexpr size_t LINE_BUCKETS = 256;
  static constexpr unsigned LINE_WORDS = LINE_BUCKETS / 64;
  static constexpr unsigned INLINE_VALUES = 6;
  // The values of a line with n non-empty buckets: their n first entries in
  // bucket order, then the line's end (the first entry after its buckets).
  struct alignas(64) line {
    uint64_t filled[LINE_WORDS];    // bit i: bucket i of the line is non-empty
    uint32_t spill_base;            // where values past the inline ones start in spill_
    uint8_t before[LINE_WORDS];     // non-empty buckets in the words before each word
    uint32_t values[INLINE_VALUES]; // the first values of the line
  };
  static_assert(sizeof(line) == 64);

  uint32_t value(const line& l, unsigned i) const {
    return i < INLINE_VALUES ? l.values[i] : spill_[l.spill_base + (i - INLINE_VALUES)];
  }
  void append_value(line& l, uint32_t v);  // to l, the line being filled

  std::vector<line> lines_;         // line form only
  std::vector<uint32_t> spill_;     // line form: values past the inline ones, line after line
  std::vector<uint32_t> firsts_;    // dense form: first entry per bucket, then the end
  size_t count_ = 0;
  size_t filled_ = 0;
  size_t last_set_ = 0;             // the bucket set last, when filled_ > 0
  unsigned line_values_ = 0;        // values given so far to the line of last_set_
  uint32_t last_end_ = 0;           // end of the bucket set last
  bool dense_ = false;
};
