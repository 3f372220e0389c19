/*
 * Unpacks a read and its reverse complement to one byte per base, then aligns either strand
 * against a genome window through the dp:: recurrences, which also write the path. Each path call
 * first copies its own window into window_, so calls may use different starts and strands in any
 * order. ready_ gates both path calls and turns true only at the end of a successful setup. Setup
 * reserves just the pruned workspace; the full global matrix and the local one are allocated by
 * the first call that needs them.
 */
#include "align/kernels/sw_nw.hpp"

#include <algorithm>
#include <iostream>
#include <new>

namespace {

// Grows buf to hold at least cells entries; contents are not kept.
template <class T>
bool reserve_cells(std::unique_ptr<T[]>& buf, size_t& capacity, size_t cells) {
  if (cells <= capacity && buf) return true;
  // The old block is freed before the new one is requested, so the two never exist together, and
  // capacity stays 0 if the allocation fails.
  buf.reset();
  capacity = 0;
  buf.reset(new (std::nothrow) T[cells]);
  if (!buf) return false;
  capacity = cells;
  return true;
}

void unpack(const bit_DNA_t& seq, std::vector<uint8_t>& out) {
  const uint64_t n = seq.size();
  out.resize(n);
  for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seq.base(i));
}

}  // namespace

int sw_nw::setup_read_reference(const bit_DNA_t& read, const bit_DNA_t& read_rc, int window_cols,
                                int window_band) {
  if (read.size() != read_rc.size()) {
    std::cerr << "FATAL ERROR READ LENGTH MISMATCH: setup_read_reference\n";
    return 1;
  }
  // A setup that fails from here on leaves nw_path returning -1 and sw_path 0, for any start but
  // 0, until another setup succeeds.
  ready_ = false;
  if (window_cols < 0 || read.size() > static_cast<uint64_t>(INT32_MAX) - 1) return 2;
  unpack(read, reads[0]);
  unpack(read_rc, reads[1]);
  rows = static_cast<int32_t>(read.size());
  cols = window_cols;
  band = window_band;
  const size_t cells = (static_cast<size_t>(rows) + 1) * (static_cast<size_t>(cols) + 1);
  // Dividing the product back exposes a size_t wrap. The path calls compute the same product
  // without a test and rely on this one.
  if (cells / (static_cast<size_t>(cols) + 1) != static_cast<size_t>(rows) + 1) return 2;
  if (!dp::nw_pruned_reserve(nw_work, rows, cols)) return 2;
  ready_ = true;
  return 0;
}

void sw_nw::clear() {
  reads[0].clear();
  reads[1].clear();
  rows = cols = 0;
  ready_ = false;
  if (nw_work.dir_capacity > keep_bytes) {
    nw_work.dirs.reset();
    nw_work.dir_capacity = 0;
  }
  if (nw_work.rows.capacity() * sizeof(uint32_t) > keep_bytes) nw_work.rows = {};
  if (nw_capacity_ * sizeof(dp::nw_cell) > keep_bytes) {
    nw_cells.reset();
    nw_capacity_ = 0;
  }
  // The added 1 is the byte sw_dirs holds per cell. Both arrays share sw_capacity_, so they are
  // dropped together.
  if (sw_capacity_ * (sizeof(dp::sw_cell) + 1) > keep_bytes) {
    sw_cells.reset();
    sw_dirs.reset();
    sw_capacity_ = 0;
  }
}

void sw_nw::release() {
  clear();
  reads[0].shrink_to_fit();
  reads[1].shrink_to_fit();
  window_.clear();
  window_.shrink_to_fit();
  nw_work = {};
  nw_cells.reset();
  nw_capacity_ = 0;
  sw_cells.reset();
  sw_dirs.reset();
  sw_capacity_ = 0;
}

// Copies the window bases that lie on the genome; returns how many do.
int sw_nw::load_window(const bit_DNA_t& genome, unsigned int start, uint64_t last_base) {
  // Entries past the returned count may still hold bases of an earlier window, so the aligners
  // must be given that count along with cols.
  window_.resize(static_cast<size_t>(cols));
  const uint64_t g = std::min<uint64_t>(genome.size(), last_base);
  // Turns the 1-based start into a 0-based index; callers refuse 0, which would wrap. With start
  // 98, 5 columns and a genome of 100 bases, first is 97, indices 97 to 99 are copied and 3 is
  // returned.
  const uint64_t first = static_cast<uint64_t>(start) - 1;
  int real = 0;
  for (int c = 0; c < cols && first + static_cast<uint64_t>(c) < g; ++c, ++real)
    window_[static_cast<size_t>(c)] = static_cast<uint8_t>(genome.base(first + static_cast<uint64_t>(c)));
  return real;
}

int sw_nw::nw_path(std::string& path, const bit_DNA_t& genome, unsigned int& start, int strand,
                   bool fixed_start, bool fixed_end, unsigned int limit, int end_len) {
  if (start == 0) {
    std::cerr << "FATAL ERROR[nw_path]: index 0\n";
    return 99999999;
  }
  if (!ready_ || strand < 0 || strand > 1) {
    path.clear();
    return -1;
  }
  const int real_cols = load_window(genome, start);
  const uint8_t* read = reads[strand].data();
  const uint8_t* ref = window_.data();
  const dp::scores s{nw_match, nw_mismatch, nw_open, nw_extend};
  if (dp::nw_pruned_applies(s, rows, cols))
    return dp::nw_align_pruned(nw_work, read, rows, ref, cols, real_cols, s, band, fixed_start, fixed_end, limit,
                               end_len, path);
  // Reached only for costs the pruned form does not accept, so the full matrix costs no memory
  // otherwise.
  const size_t cells = (static_cast<size_t>(rows) + 1) * (static_cast<size_t>(cols) + 1);
  if (!reserve_cells(nw_cells, nw_capacity_, cells)) {
    path.clear();
    return -1;
  }
  return dp::nw_align(
      nw_cells.get(), rows, cols, real_cols, s, band, fixed_start, fixed_end, limit, end_len,
      [read, ref](int r, int c) { return read[r] == ref[c]; }, path);
}

int sw_nw::sw_path(std::string& path, unsigned int& start, unsigned int& first_row,
                   unsigned int& last_row, int strand, const bit_DNA_t& genome, uint64_t last_base) {
  if (start == 0) {
    std::cerr << "FATAL ERROR[sw_path]: index 0\n";
    return 99999999;
  }
  path.clear();
  if (!ready_ || strand < 0 || strand > 1) return 0;
  const size_t cells = (static_cast<size_t>(rows) + 1) * (static_cast<size_t>(cols) + 1);
  if (cells > sw_capacity_ || !sw_cells || !sw_dirs) {
    sw_cells.reset();
    sw_dirs.reset();
    sw_capacity_ = 0;
    sw_cells.reset(new (std::nothrow) dp::sw_cell[cells]);
    sw_dirs.reset(new (std::nothrow) uint8_t[cells]);
    // One capacity describes both arrays, so if either allocation fails the other is given up too.
    if (!sw_cells || !sw_dirs) {
      sw_cells.reset();
      sw_dirs.reset();
      return 0;
    }
    sw_capacity_ = cells;
  }
  const int real_cols = load_window(genome, start, last_base);
  const uint8_t* read = reads[strand].data();
  const uint8_t* ref = window_.data();
  const dp::scores s{sw_match, sw_mismatch, sw_open, sw_extend};
  const dp::sw_result res = dp::sw_align<false>(
      sw_cells.get(), sw_dirs.get(), rows, cols, real_cols, s, band,
      [read, ref](int r, int c) { return read[r] == ref[c]; }, path);
  first_row = static_cast<unsigned int>(res.stop_row);
  last_row = static_cast<unsigned int>(res.best_row);
  // stop_col counts the window columns before the alignment. With start 1000, a stop_col of 4
  // gives 1003, and 0 gives 999: the unsigned subtraction wraps and the addition wraps it back.
  start += static_cast<unsigned int>(res.stop_col) - 1;
  return res.score;
}
