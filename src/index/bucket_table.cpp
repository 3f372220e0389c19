#include "index/bucket_table.hpp"

#include <algorithm>

#include "index/huge_pages.hpp"

void bucket_table::reset(size_t count, size_t max_filled) {
  std::vector<block>().swap(blocks_);
  std::vector<uint32_t>().swap(firsts_);
  count_ = 0;
  filled_ = 0;
  last_set_ = 0;
  dense_ = false;
  const size_t blocks = (count + BLOCK_BUCKETS - 1) / BLOCK_BUCKETS;
  blocks_.reserve(blocks);
  advise_huge_pages(blocks_.data(), blocks * sizeof(block));
  blocks_.assign(blocks, block{0, 0});
  firsts_.reserve(std::min(max_filled, count) + 1);
  advise_huge_pages(firsts_.data(), firsts_.capacity() * sizeof(uint32_t));
  count_ = count;
}

bool bucket_table::set(size_t bucket, index_bucket range) {
  if (dense_ || bucket >= count_ || range.first == 0 || range.first >= range.end) return false;
  if (filled_ > 0 && (bucket <= last_set_ || firsts_.back() != range.first)) return false;
  if (filled_ == 0) firsts_.push_back(range.first);
  firsts_.push_back(range.end);  // the end so far; the next bucket's first
  block& b = blocks_[bucket / BLOCK_BUCKETS];
  if (b.filled == 0) b.filled_before = static_cast<uint32_t>(filled_);
  b.filled |= uint32_t{1} << (bucket % BLOCK_BUCKETS);
  ++filled_;
  last_set_ = bucket;
  return true;
}

void bucket_table::finish(bucket_layout layout) {
  if (dense_ || layout == bucket_layout::sparse) return;
  const size_t sparse_bytes = blocks_.size() * sizeof(block) + (filled_ + 1) * sizeof(uint32_t);
  const size_t dense_bytes = (count_ + 1) * sizeof(uint32_t);
  if (layout == bucket_layout::smallest && dense_bytes >= sparse_bytes) return;
  // Spread the firsts in place from the top down: bucket b's value comes from
  // slot rank(b) <= b, which nothing written so far has overwritten.
  if (firsts_.empty()) firsts_.push_back(0);
  size_t rank = filled_;
  if (firsts_.capacity() < count_ + 1) {
    firsts_.reserve(count_ + 1);
    advise_huge_pages(firsts_.data(), firsts_.capacity() * sizeof(uint32_t));
  }
  firsts_.resize(count_ + 1);
  firsts_[count_] = firsts_[rank];
  for (size_t bucket = count_; bucket-- > 0;) {
    const block& b = blocks_[bucket / BLOCK_BUCKETS];
    if (b.filled & (uint32_t{1} << (bucket % BLOCK_BUCKETS)))
      firsts_[bucket] = firsts_[--rank];
    else
      firsts_[bucket] = firsts_[bucket + 1];
  }
  std::vector<block>().swap(blocks_);
  dense_ = true;
}

size_t bucket_table::memory_bytes() const {
  return blocks_.size() * sizeof(block) + firsts_.size() * sizeof(uint32_t);
}
