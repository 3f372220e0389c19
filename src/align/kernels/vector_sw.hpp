// Alignment scores without traceback of one read against a short genome
// window, eight read rows at a time in 16-bit SIMD lanes along anti-diagonals:
// a penalty that is global in the read and free in the window (get_nw_score,
// screens windows before the path aligner) and a local score (get_sw_score,
// mate rescue). Insertions and deletions have their own open and extension.
//
// Per read and mate: set the six scores, sw_vector_setup once, score any
// number of windows, release() before the next read.
#pragma once

#include <cstdint>
#include <vector>

#include "align/kernels/vector_sw_kernels.hpp"
#include "seq/bit_dna.hpp"

class vector_sw {
 public:
  std::vector<int8_t> ref_buf;   // window bases (0-3) from offset 7, padding around them
  std::vector<int8_t> read_fwd;  // the read, one base per byte from offset 7, padded with 254
  std::vector<int8_t> read_rc;   // its reverse complement, same layout
  int32_t win_len = 0;           // reference window length
  int32_t read_len = 0;          // read length in bases
  vsw::workspace work;           // lane buffers and the h_row / e_row carried between passes
  int32_t del_open = 40;         // gap open of a deletion (window bases against a gap)
  int32_t del_ext = 2;           // extension of a deletion, per base
  int32_t ins_open = 40;         // gap open of an insertion (read bases against a gap)
  int32_t ins_ext = 2;           // extension of an insertion, per base
  int32_t match = 5;             // match score
  int32_t mismatch = -15;        // minus the substitution penalty

  // Stores win_len and the read length, allocates the buffers and unpacks both
  // reads. Returns 0, or 1 when an allocation fails.
  int sw_vector_setup(int win_len, const bit_DNA_t& read_fwd, const bit_DNA_t& read_rc);
  // Frees the buffers; scoring calls return -1 until the next setup.
  void release();
  bool is_set_up() const { return set_up_; }

  // Penalty of the read (or its reverse complement) against genome positions
  // start .. start+win_len-1 (1-based), or -1 when it exceeds limit. Positions
  // past the genome end are padding and never read.
  int get_nw_score(const bit_DNA_t& genome, unsigned int start, bool rc, int limit);
  // Best local score (0 or more) against the same window.
  int get_sw_score(const bit_DNA_t& genome, unsigned int start, bool rc);

  // The best get_sw_score over the windows starting at first, first + step,
  // ... while below end and on the genome, and the first start that reaches
  // it ({0, 0} when none scores). Windows much wider than the step overlap, and
  // then the stretch they cover is scored once, which gives the same answer.
  struct window_best {
    int score = 0;
    uint32_t pos = 0;
  };
  window_best best_sw_window(const bit_DNA_t& genome, int64_t first, int64_t end, int64_t step, bool rc);
  // How many windows, and genome bases of one stretch, the last
  // best_sw_window scored (each window counts win_len bases).
  int64_t scan_windows = 0;
  int64_t scan_stretch = 0;

  // The kernels on buffers laid out as above (pointers at the first base); a
  // byte outside 0-3 in ref is padding. The penalty is -1 beyond limit or when
  // no base of ref is usable; a read of length 0 has penalty -1 and score 0.
  int vect_nw_diff_gap(const int8_t* ref, int ref_len, const int8_t* read, int read_len, int limit);
  int vect_sw_diff_gap(const int8_t* ref, int ref_len, const int8_t* read, int read_len);

 private:
  bool set_up_ = false;
  std::vector<int8_t> stretch_;       // genome bases of a best_sw_window stretch
  std::vector<int32_t> column_best_;  // best local score ending at each of its columns

  int load_window(const bit_DNA_t& genome, unsigned int start, int8_t pad);
  vsw::costs kernel_costs() const;
};
