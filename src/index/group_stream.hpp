// The k-mer groups of an index (key u64, occurrences i32, then that many u32
// positions) read into the search tables with the work spread over threads.
//
// A pool thread that has just inflated a piece surveys it: it guesses where
// the piece's first group header lies (a header chain that holds together up
// to the end of the piece) and checks the headers of the groups wholly inside.
// The caller's thread then keeps the true parse state from piece to piece: it
// parses the group that straddles each boundary itself, and where that group
// ends exactly where the survey began it takes the survey's counts (O(1) per
// piece) and has the pool write the piece's entries and buckets, checking the
// positions as they go; otherwise it parses the piece itself. So the guess
// only decides who does the work, never what is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "index/bucket_table.hpp"
#include "index/gzip_block_reader.hpp"
#include "index/index_file.hpp"

// What every group must satisfy, whoever checks it.
struct group_limits {
  int shift = 0;               // key >> shift is the bucket
  uint64_t bucket_count = 0;   // buckets of the table
  uint64_t key_mask = 0;       // key bits kept in an entry
  uint64_t entry_count = 0;    // E
  int64_t group_count = 0;     // G
  uint64_t max_pos = 0;        // positions above this lie outside the genome
};

// n positions from in (u32, little-endian, unaligned) into out as entries of
// key_bits; false when one is not above the one before (previous: the last
// position written, -1 before a group's first, which may be 0) or lies above
// max_pos. Every loader path writes its positions through here.
inline bool copy_positions(const void* in, uint64_t n, uint32_t key_bits, uint64_t max_pos, int64_t& previous,
                           twoint3_search* out) {
  const auto* at = static_cast<const uint8_t*>(in);
  int64_t last = previous;
  bool bad = false;
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t pos;
    std::memcpy(&pos, at + i * sizeof pos, sizeof pos);
    bad |= static_cast<int64_t>(pos) <= last || pos > max_pos;
    out[i] = {key_bits, pos};
    last = pos;
  }
  previous = last;
  return !bad;
}

// A piece as a pool thread found it.
struct piece_survey : piece_note {
  bool ok = false;            // a chain was found and the headers of its whole groups hold
  size_t start = 0;           // offset of the first header
  size_t tail = 0;            // offset of the first group not ending in the piece (the length when none)
  uint64_t groups = 0;        // whole groups in [start, tail)
  uint64_t entries = 0;
  uint64_t first_key = 0, last_key = 0;
  uint64_t buckets = 0;       // distinct buckets of those groups
  // Line-form tables only: the bucket and entry offset (from the piece's
  // first entry) of each bucket the groups begin, the first group's always.
  std::vector<std::pair<uint64_t, uint64_t>> bucket_starts;
};

// Never throws: a survey that cannot be made is null (the caller then parses).
std::unique_ptr<piece_survey> survey_piece(const uint8_t* data, size_t len, const group_limits& limits,
                                           bool list_buckets);

// The caller's side: the true parse state, fed the stream in order.
class group_stream {
 public:
  // entries has room for E; firsts is the dense bucket array, or null when
  // the buckets go through buckets.set() (line form).
  group_stream(const group_limits& limits, twoint3_search* entries, bucket_table& buckets, uint32_t* firsts);

  // Parses all of data; false when it breaks a check. Throws std::bad_alloc
  // (a bucket table that cannot grow).
  bool feed(const uint8_t* data, size_t len);
  // Parses the group in progress to its end: the offset in data of the next
  // header, len when the group runs on (or the stream is at a header: 0).
  // SIZE_MAX when a check breaks.
  size_t finish_group(const uint8_t* data, size_t len);
  // Takes the groups of a survey that starts at the state's current header.
  // not_taken (nothing changed) when it does not fit the true state; broken
  // when a bucket breaks the table's order. Once taken, write_survey() with
  // first_entry, previous_bucket and has_previous must be run for the piece.
  // Throws std::bad_alloc.
  enum class take_result { taken, not_taken, broken };
  take_result take(const piece_survey& s, uint64_t& first_entry, uint64_t& previous_bucket, bool& has_previous);
  // The next piece of the stream, in order, with its survey (or null): the
  // group in progress is parsed to its end, the survey's groups are taken
  // when it starts right there (taken true; write_survey() with job's values
  // must then be run for them), and the rest is parsed. False when a check
  // breaks. Throws std::bad_alloc.
  struct survey_job {
    uint64_t first_entry = 0, previous_bucket = 0;
    bool has_previous = false;
  };
  bool piece(const uint8_t* data, size_t len, const piece_survey* survey, survey_job& job, bool& taken);

  // After the last byte: every group and entry read, the last bucket closed.
  bool finish();

  uint64_t pieces_taken() const { return taken_; }

 private:
  bool header(uint64_t key, int32_t occurrences);
  bool open_bucket(uint64_t bucket, uint64_t first, bool first_group);  // 1-based first entry
  template <bool Stop>
  size_t parse(const uint8_t* data, size_t len);

  group_limits limits_;
  twoint3_search* entries_;
  bucket_table& buckets_;
  uint32_t* firsts_;
  uint64_t written_ = 0;    // entries so far
  int64_t groups_ = 0;      // headers so far
  uint64_t previous_key_ = 0;
  uint64_t bucket_ = 0, bucket_first_ = 1;
  uint64_t filled_ = 0;     // non-empty buckets (dense form)
  uint64_t left_ = 0;       // positions still to come in the current group
  uint32_t key_bits_ = 0;
  int64_t previous_pos_ = -1;
  uint8_t partial_[12] = {};  // a header or position split by a piece boundary
  size_t partial_len_ = 0;
  uint64_t taken_ = 0;
};

// Writes the entries (and, given firsts, the dense buckets) of a taken survey;
// false when a group's positions are not ascending or lie outside the genome
// (the survey checks only the headers of the groups after its first).
bool write_survey(const uint8_t* data, const piece_survey& s, const group_limits& limits, uint64_t first_entry,
                  uint64_t previous_bucket, bool has_previous, twoint3_search* entries, uint32_t* firsts);
