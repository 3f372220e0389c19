#include "index/bucket_table.hpp"

#include <algorithm>

#include "index/huge_pages.hpp"

void bucket_table::reset(size_t count, size_t max_filled, bucket_layout start) {
  std::vector<line>().swap(lines_);
  std::vector<uint32_t>().swap(spill_);
  std::vector<uint32_t>().swap(firsts_);
  count_ = 0;
  filled_ = 0;
  last_set_ = 0;
  line_values_ = 0;
  dense_ = false;
  if (start == bucket_layout::dense ||
      (start == bucket_layout::balanced && max_filled / DENSE_KEYS_PER_BUCKET >= count)) {
    firsts_.reserve(count + 1);
    advise_huge_pages(firsts_.data(), (count + 1) * sizeof(uint32_t));
    firsts_.assign(count + 1, 0);
    dense_ = true;
  } else {
    const size_t lines = (count + LINE_BUCKETS - 1) / LINE_BUCKETS;
    lines_.reserve(lines);
    advise_huge_pages(lines_.data(), lines * sizeof(line));
    lines_.assign(lines, line{});
    // A line spills at most one value per non-empty bucket.
    spill_.reserve(std::min(max_filled, count));
    advise_huge_pages(spill_.data(), spill_.capacity() * sizeof(uint32_t));
  }
  count_ = count;
}

void bucket_table::append_value(line& l, uint32_t v) {
  if (line_values_ < INLINE_VALUES)
    l.values[line_values_] = v;
  else
    spill_.push_back(v);
  ++line_values_;
}

bool bucket_table::set(size_t bucket, index_bucket range) {
  if (bucket >= count_ || range.first == 0 || range.first >= range.end) return false;
  if (filled_ > 0 && (bucket <= last_set_ || range.first != last_end_)) return false;
  if (dense_) {
    // The empty buckets before this one take its first entry.
    for (size_t b = filled_ > 0 ? last_set_ + 1 : 0; b <= bucket; ++b) firsts_[b] = range.first;
    firsts_[bucket + 1] = range.end;
    ++filled_;
    last_set_ = bucket;
    last_end_ = range.end;
    return true;
  }
  line& l = lines_[bucket / LINE_BUCKETS];
  // Each line keeps its values closed by its end so far: the first of a
  // bucket is the end of the one before it in the same line.
  if (filled_ == 0 || bucket / LINE_BUCKETS != last_set_ / LINE_BUCKETS) {
    l.spill_base = static_cast<uint32_t>(spill_.size());
    line_values_ = 0;
    append_value(l, range.first);
  }
  append_value(l, range.end);
  const unsigned word = static_cast<unsigned>(bucket / 64 % LINE_WORDS);
  l.filled[word] |= uint64_t{1} << (bucket % 64);
  for (unsigned w = word + 1; w < LINE_WORDS; ++w) ++l.before[w];
  ++filled_;
  last_set_ = bucket;
  last_end_ = range.end;
  return true;
}

void bucket_table::finish(bucket_layout layout) {
  if (dense_) {
    // The empty buckets after the last non-empty one end where it ends.
    if (filled_ > 0)
      std::fill(firsts_.begin() + static_cast<std::ptrdiff_t>(last_set_ + 1), firsts_.end(), last_end_);
    return;
  }
  if (layout == bucket_layout::lines) return;
  const size_t line_bytes = lines_.size() * sizeof(line) + spill_.size() * sizeof(uint32_t);
  const size_t dense_bytes = (count_ + 1) * sizeof(uint32_t);
  // The dense form is worth some memory: a line holds its first few values
  // inline and the rest in the spill array, so that most lookups in a line
  // form that fills many buckets wait for two memory fetches one after the
  // other where the dense form waits for one.
  if (layout == bucket_layout::balanced && 2 * dense_bytes > 3 * line_bytes) return;
  std::vector<uint32_t> firsts;
  firsts.reserve(count_ + 1);
  advise_huge_pages(firsts.data(), (count_ + 1) * sizeof(uint32_t));
  firsts.resize(count_ + 1);
  // From the top down, so that an empty bucket takes the first of the next
  // non-empty one (and first == end marks it empty).
  firsts[count_] = filled_ > 0 ? last_end_ : 0;
  for (size_t l = lines_.size(); l-- > 0;) {
    const line& ln = lines_[l];
    unsigned rank = 0;
    for (uint64_t word : ln.filled) rank += static_cast<unsigned>(std::popcount(word));
    const size_t top = std::min(count_, (l + 1) * LINE_BUCKETS);
    for (size_t bucket = top; bucket-- > l * LINE_BUCKETS;) {
      if (ln.filled[bucket / 64 % LINE_WORDS] & (uint64_t{1} << (bucket % 64)))
        firsts[bucket] = value(ln, --rank);
      else
        firsts[bucket] = firsts[bucket + 1];
    }
  }
  firsts_.swap(firsts);
  std::vector<line>().swap(lines_);
  std::vector<uint32_t>().swap(spill_);
  dense_ = true;
}

size_t bucket_table::memory_bytes() const {
  return lines_.size() * sizeof(line) + spill_.size() * sizeof(uint32_t) + firsts_.size() * sizeof(uint32_t);
}
