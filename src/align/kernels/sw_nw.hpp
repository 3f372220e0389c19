// Banded global (nw_path) and local (sw_path) alignment of one read against a
// genome window, with traceback into a path: one byte per alignment column,
// 0 match, 1 insertion, 2 deletion, 3 mismatch, from the alignment end backwards.
//
// One object per worker and mate: set the eight scores, setup_read_reference
// once per read, any number of path calls, clear() before the next read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "align/kernels/dp_recurrences.hpp"
#include "align/kernels/nw_pruned.hpp"
#include "seq/bit_dna.hpp"

class sw_nw {
 public:
  std::vector<uint8_t> reads[2];  // the read (0) and its reverse complement (1), codes 0-3
  int32_t rows = 0;               // read length n
  int32_t cols = 0;               // window length M
  int32_t nw_match = 5;           // global match score
  int32_t nw_mismatch = 15;       // global substitution penalty
  int32_t nw_open = 42;           // global cost of the first gap base (gap + extension)
  int32_t nw_extend = 2;          // global cost of each further gap base
  int32_t sw_match = 5;           // local match score
  int32_t sw_mismatch = 15;       // local substitution penalty
  int32_t sw_open = 40;           // local gap open
  int32_t sw_extend = 2;          // local gap extension
  int32_t band = 0;               // half-width of the diagonal band
  dp::nw_pruned_workspace nw_work;          // global rows and traceback directions, (n+1) x (M+1)
  std::unique_ptr<dp::nw_cell[]> nw_cells;  // full global matrix, made only for costs the pruned form refuses
  std::unique_ptr<dp::sw_cell[]> sw_cells;  // local matrix, (n+1) x (M+1), made on the first sw_path
  std::unique_ptr<uint8_t[]> sw_dirs;       // local traceback code per cell, n x M

  // Unpacks both reads and makes room for the (n+1) x (M+1) matrices. Returns 0;
  // 1 when the two reads differ in length ("FATAL ERROR READ LENGTH MISMATCH:
  // setup_read_reference" is written, and the caller should end the program with
  // status 1); 2 when the matrices cannot be allocated.
  int setup_read_reference(const bit_DNA_t& read, const bit_DNA_t& read_rc, int cols, int band);

  // Forgets the read. Matrices of a modest size are kept for the next read.
  void clear();
  // Forgets the read and frees every buffer.
  void release();

  // Global alignment of reads[strand] against genome positions start ..
  // start+M-1 (1-based), free or anchored at the window ends. Returns the penalty
  // and fills path, or -1 with an empty path when it costs more than limit (or
  // before any setup). start 0 is refused with "FATAL ERROR[nw_path]: index 0"
  // and 99999999.
  int nw_path(std::string& path, const bit_DNA_t& genome, unsigned int& start, int strand,
              bool fixed_start, bool fixed_end, unsigned int limit, int end_len);

  // Local alignment against the window from start. Returns the best score; on
  // return first_row is the number of read bases before the first aligned one,
  // last_row the 1-based position of the last aligned read base, and start lies
  // one before the first aligned genome base. start 0 is refused like nw_path's;
  // 0 and an empty path before any setup or when the matrix cannot be allocated.
  // Genome bases after last_base (1-based) count as absent, like those past the
  // genome end: the alignment stops at a chromosome's end.
  int sw_path(std::string& path, unsigned int& start, unsigned int& first_row, unsigned int& last_row,
              int strand, const bit_DNA_t& genome, uint64_t last_base = UINT64_MAX);

 private:
  // Matrices beyond this many bytes are not kept across reads.
  static constexpr size_t keep_bytes = size_t{64} << 20;

  bool ready_ = false;
  size_t nw_capacity_ = 0;  // cells of nw_cells (nw_work.dirs has its own count)
  size_t sw_capacity_ = 0;  // cells of sw_cells (sw_dirs has room for as many)
  std::vector<uint8_t> window_;  // window bases of the current call

  int load_window(const bit_DNA_t& genome, unsigned int start, uint64_t last_base = UINT64_MAX);
};
