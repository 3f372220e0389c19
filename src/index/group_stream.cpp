/*
 * Turns a byte stream of k-mer groups, cut into pieces at arbitrary bytes, into search entries and
 * bucket ranges, checking it on the way. survey_piece looks at one piece alone and proposes a
 * chain of whole groups; group_stream holds the true state between pieces. piece() joins the two:
 * it ends the open group, lets take() advance the counts over the surveyed groups, and parses what
 * remains. take() writes no entries, so write_survey must fill that gap with the values it handed
 * out. Pieces go in stream order, and finish() comes last to close the final bucket.
 */
#include "index/group_stream.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// 8 + 4 = 12 bytes, packed without padding, so a struct of the two fields could not be laid over
// the data. partial_ has exactly this size.
constexpr size_t HEADER_BYTES = sizeof(uint64_t) + sizeof(int32_t);
constexpr size_t POS_BYTES = sizeof(uint32_t);

// memcpy because a header can lie at any byte offset, where a direct load through a cast pointer
// would be undefined.
void read_header(const uint8_t* at, uint64_t& key, int32_t& occurrences) {
  std::memcpy(&key, at, sizeof key);
  std::memcpy(&occurrences, at + sizeof key, sizeof occurrences);
}

// Positions ascending (the first may be 0) and inside the genome.
bool positions_hold(const uint8_t* at, uint64_t n, uint64_t max_pos) {
  // Signed and wider than a position, so that -1 lies below a first position of 0.
  int64_t previous = -1;
  bool bad = false;
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t pos;
    std::memcpy(&pos, at + i * POS_BYTES, sizeof pos);
    bad |= static_cast<int64_t>(pos) <= previous || pos > max_pos;
    previous = pos;
  }
  return !bad;
}

enum class walk_result { accepted, rejected, broken };

// The header chain from start to where it leaves the piece, every whole group
// checked. rejected: the header at start does not hold (try the next offset);
// broken: a later group does not (the piece is left to the caller).
walk_result walk_chain(const uint8_t* data, size_t len, size_t start, const group_limits& limits,
                       bool list_buckets, size_t& budget, piece_survey& s) {
  // Kept in locals: the loop runs once per group, billions of times in all.
  uint64_t groups = 0, entries = 0, buckets = 0, first_key = 0, last_key = 0;
  // No bucket that passes the check below bucket_count can equal this value, so the first group is
  // counted as a new bucket.
  uint64_t previous_bucket = ~uint64_t{0};
  s.bucket_starts.clear();
  size_t h = start;
  while (h + HEADER_BYTES <= len) {
    uint64_t key = 0;
    int32_t occurrences = 0;
    read_header(data + h, key, occurrences);
    const uint64_t bucket = key >> limits.shift;
    if (occurrences < 1 || static_cast<uint64_t>(occurrences) > limits.entry_count ||
        bucket >= limits.bucket_count || (groups > 0 && key <= last_key))
      return groups == 0 ? walk_result::rejected : walk_result::broken;
    const uint64_t n = static_cast<uint64_t>(occurrences);
    const size_t body = h + HEADER_BYTES;
    if (groups == 0) {
      // The positions of the first group help refuse an offset that is no
      // header (the rest are checked as they are written); the budget keeps
      // a piece of noise from costing more than a few passes over it.
      const uint64_t present = std::min<uint64_t>(n, (len - body) / POS_BYTES);
      // Broken rather than rejected: rejected would send survey_piece on to the next offset, and
      // the spent budget is meant to end the search.
      if (budget < HEADER_BYTES + present * POS_BYTES) return walk_result::broken;
      budget -= HEADER_BYTES + present * POS_BYTES;
      if (!positions_hold(data + body, present, limits.max_pos)) return walk_result::rejected;
      first_key = key;
    }
    // Dividing the room instead of multiplying n keeps the comparison free of overflow. If the
    // very first group runs on, the survey is accepted with zero groups, which take() then
    // declines.
    if (n > (len - body) / POS_BYTES) break;  // runs on into the next piece
    if (bucket != previous_bucket) {
      if (list_buckets) s.bucket_starts.emplace_back(bucket, entries);
      ++buckets;
      previous_bucket = bucket;
    }
    last_key = key;
    ++groups;
    entries += n;
    h = body + n * POS_BYTES;
  }
  s.groups = groups;
  s.entries = entries;
  s.buckets = buckets;
  s.first_key = first_key;
  s.last_key = last_key;
  s.start = start;
  // Either the header of a group that runs on, or the last few bytes (fewer than 12) that cannot
  // hold a whole header; the caller resumes parsing here.
  s.tail = h;
  return walk_result::accepted;
}

}  // namespace

std::unique_ptr<piece_survey> survey_piece(const uint8_t* data, size_t len, const group_limits& limits,
                                           bool list_buckets) {
  try {
    auto s = std::make_unique<piece_survey>();
    // Offsets that do not start a header are mostly refused at their first fields.
    size_t budget = 4 * len + 64;
    for (size_t start = 0; start + HEADER_BYTES <= len; ++start) {
      const walk_result r = walk_chain(data, len, start, limits, list_buckets, budget, *s);
      if (r == walk_result::accepted) {
        s->ok = true;
        return s;
      }
      if (r == walk_result::broken) break;
    }
    s->ok = false;
    s->bucket_starts.clear();
    return s;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Fills exactly the range that take() reserved, entries from first_entry on and dense buckets
// after previous_bucket, so it does not overlap what is written for the stream before or after it.
// A bad position does not stop the loop; it only shows in the result.
bool write_survey(const uint8_t* data, const piece_survey& s, const group_limits& limits, uint64_t first_entry,
                  uint64_t previous_bucket, bool has_previous, twoint3_search* entries, uint32_t* firsts) {
  bool bad = false;
  size_t h = s.start;
  twoint3_search* out = entries + first_entry;
  uint64_t entry = first_entry + 1;  // 1-based, as the buckets hold it
  for (uint64_t g = 0; g < s.groups; ++g) {
    uint64_t key = 0;
    int32_t occurrences = 0;
    read_header(data + h, key, occurrences);
    const uint64_t n = static_cast<uint64_t>(occurrences);
    const uint32_t key_bits = static_cast<uint32_t>(key & limits.key_mask);
    int64_t previous = -1;
    bad |= !copy_positions(data + h + HEADER_BYTES, n, key_bits, limits.max_pos, previous, out);
    if (firsts) {
      const uint64_t bucket = key >> limits.shift;
      if (!has_previous || bucket != previous_bucket) {
        const uint64_t from = has_previous ? previous_bucket + 1 : 0;
        // The empty buckets in between get the same value. With previous bucket 4, bucket 7 and
        // entry 21, slots 5 to 7 become 21; a group that continues bucket 4 writes nothing.
        std::fill(firsts + from, firsts + bucket + 1, static_cast<uint32_t>(entry));
      }
      previous_bucket = bucket;
      has_previous = true;
    }
    out += n;
    entry += n;
    h += HEADER_BYTES + n * POS_BYTES;
  }
  return !bad;
}

group_stream::group_stream(const group_limits& limits, twoint3_search* entries, bucket_table& buckets,
                           uint32_t* firsts)
    : limits_(limits), entries_(entries), buckets_(buckets), firsts_(firsts) {}

// In the line form a bucket's end is known only when the next one opens, so set() runs one bucket
// late: if bucket 3 began at entry 1 and bucket 5 opens at 9, bucket 3 is stored now as {1, 9}.
// The dense form stores the new bucket's start at once.
bool group_stream::open_bucket(uint64_t bucket, uint64_t first, bool first_group) {
  if (first_group) {
    if (firsts_) std::fill(firsts_, firsts_ + bucket + 1, static_cast<uint32_t>(first));
    filled_ = 1;
  } else if (bucket != bucket_) {
    if (firsts_) {
      std::fill(firsts_ + bucket_ + 1, firsts_ + bucket + 1, static_cast<uint32_t>(first));
      ++filled_;
    } else if (!buckets_.set(bucket_, {static_cast<uint32_t>(bucket_first_), static_cast<uint32_t>(first)})) {
      return false;
    }
  } else {
    return true;
  }
  bucket_ = bucket;
  bucket_first_ = first;
  return true;
}

bool group_stream::header(uint64_t key, int32_t occurrences) {
  // Comparing with the entries still free keeps later position writes inside the array. Refusing
  // zero matters too: parse() takes left_ == 0 to mean that a header comes next.
  if (occurrences < 1 || static_cast<uint64_t>(occurrences) > limits_.entry_count - written_) return false;
  if ((groups_ > 0 && key <= previous_key_) || (key >> limits_.shift) >= limits_.bucket_count) return false;
  // Only after the checks above, since the dense fill indexes by bucket. written_ + 1 is the
  // 1-based number of the group's first entry.
  if (!open_bucket(key >> limits_.shift, written_ + 1, groups_ == 0)) return false;
  key_bits_ = static_cast<uint32_t>(key & limits_.key_mask);
  previous_pos_ = -1;
  left_ = static_cast<uint64_t>(occurrences);
  previous_key_ = key;
  ++groups_;
  return true;
}

// A state machine that can stop at any byte and resume with the next piece. left_ tells what
// partial_ holds: part of a header when it is 0, part of a position otherwise. With Stop it
// returns at the first group boundary, but completes a split header and its group first.
template <bool Stop>
size_t group_stream::parse(const uint8_t* data, size_t len) {
  size_t at = 0;
  for (;;) {
    if (left_ == 0) {
      if (Stop && partial_len_ == 0) return at;
      if (at == len) return at;
      if (groups_ == limits_.group_count) return SIZE_MAX;  // bytes after the last group
      uint64_t key = 0;
      int32_t occurrences = 0;
      if (partial_len_ == 0 && len - at >= HEADER_BYTES) {
        read_header(data + at, key, occurrences);
        at += HEADER_BYTES;
      } else {
        // Takes only what is missing: with 5 header bytes kept from the last piece, at most 7 more
        // are copied. If the piece ends before that, they wait in partial_ for the next call.
        const size_t n = std::min(HEADER_BYTES - partial_len_, len - at);
        std::memcpy(partial_ + partial_len_, data + at, n);
        partial_len_ += n;
        at += n;
        if (partial_len_ < HEADER_BYTES) return at;
        partial_len_ = 0;
        read_header(partial_, key, occurrences);
      }
      if (!header(key, occurrences)) return SIZE_MAX;
      continue;
    }
    if (at == len) return at;
    // Also taken when a position was split earlier, even if plenty of bytes follow, because its
    // first bytes are in partial_.
    if (partial_len_ > 0 || len - at < POS_BYTES) {
      const size_t n = std::min(POS_BYTES - partial_len_, len - at);
      std::memcpy(partial_ + partial_len_, data + at, n);
      partial_len_ += n;
      at += n;
      if (partial_len_ < POS_BYTES) return at;
      partial_len_ = 0;
      uint32_t pos;
      std::memcpy(&pos, partial_, sizeof pos);
      if (static_cast<int64_t>(pos) <= previous_pos_ || pos > limits_.max_pos) return SIZE_MAX;
      entries_[written_++] = {key_bits_, pos};
      previous_pos_ = pos;
      --left_;
      continue;
    }
    // At least 1 here, as a position is due and 4 bytes are present, so the loop advances.
    // previous_pos_ carries the ascending check from one run to the next.
    const uint64_t n = std::min<uint64_t>(left_, (len - at) / POS_BYTES);
    if (!copy_positions(data + at, n, key_bits_, limits_.max_pos, previous_pos_, entries_ + written_))
      return SIZE_MAX;
    written_ += n;
    left_ -= n;
    at += n * POS_BYTES;
  }
}

bool group_stream::feed(const uint8_t* data, size_t len) { return parse<false>(data, len) != SIZE_MAX; }

size_t group_stream::finish_group(const uint8_t* data, size_t len) { return parse<true>(data, len); }

group_stream::take_result group_stream::take(const piece_survey& s, uint64_t& first_entry,
                                             uint64_t& previous_bucket, bool& has_previous) {
  if (!s.ok || s.groups == 0 || left_ != 0 || partial_len_ != 0) return take_result::not_taken;
  // The survey checked the order of keys only within its piece, so comparing its first key with
  // the last one parsed extends the order across the join.
  if (s.groups > static_cast<uint64_t>(limits_.group_count - groups_) || s.entries > limits_.entry_count - written_ ||
      (groups_ > 0 && s.first_key <= previous_key_))
    return take_result::not_taken;
  // Captured before the counts move on: write_survey needs the state as it was just ahead of the
  // surveyed groups.
  first_entry = written_;
  previous_bucket = bucket_;
  has_previous = groups_ > 0;
  if (firsts_) {
    // A bucket shared with the group before the piece is already counted. With 10 filled and 4
    // surveyed, the first of them still open, the total is 10 + 4 - 1 = 13.
    const bool continues = has_previous && (s.first_key >> limits_.shift) == bucket_;
    filled_ = (has_previous ? filled_ : 0) + s.buckets - (continues ? 1 : 0);
    bucket_ = s.last_key >> limits_.shift;
  } else {
    bool first_group = !has_previous;
    for (const auto& [bucket, offset] : s.bucket_starts) {
      // Offsets count from the piece's first entry, so written_ must not advance until this loop
      // is done. A first bucket that is already open is left as it is.
      if (!open_bucket(bucket, written_ + 1 + offset, first_group)) return take_result::broken;
      first_group = false;
    }
  }
  written_ += s.entries;
  groups_ += static_cast<int64_t>(s.groups);
  previous_key_ = s.last_key;
  ++taken_;
  return take_result::taken;
}

bool group_stream::finish() {
  if (left_ != 0 || partial_len_ != 0 || groups_ != limits_.group_count || written_ != limits_.entry_count)
    return false;
  // Without groups no bucket was ever opened, so there is none to close.
  if (groups_ == 0) return true;
  if (firsts_) {
    buckets_.filled_directly(filled_, bucket_, static_cast<uint32_t>(written_ + 1));
    return true;
  }
  return buckets_.set(bucket_, {static_cast<uint32_t>(bucket_first_), static_cast<uint32_t>(written_ + 1)});
}

bool group_stream::piece(const uint8_t* data, size_t len, const piece_survey* survey, survey_job& job,
                         bool& taken) {
  taken = false;
  size_t at = 0;
  if (survey) {
    at = finish_group(data, len);
    if (at == SIZE_MAX) return false;
    // The survey counts only if its guessed start is the true group boundary. Otherwise the feed
    // below parses from at, giving the same checks at the cost of this thread's time.
    if (at == survey->start && at < len) {
      const take_result r = take(*survey, job.first_entry, job.previous_bucket, job.has_previous);
      if (r == take_result::broken) return false;
      if (r == take_result::taken) {
        taken = true;
        at = survey->tail;
      }
    }
  }
  return feed(data + at, len - at);
}
