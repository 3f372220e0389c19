// Mate rescue: looks for a mate in the window where a properly oriented mate
// must lie next to a candidate of the other mate. A pair that already has a
// concordant placement gets ungapped placements for its other candidates by a
// mismatch scan (kind 'M'); a pair without one has the window scored by the
// local vector kernel and its best position re-aligned, globally or else
// locally with soft clips: for a mate without candidates (kind 'S') or between
// mates whose candidates do not pair (kind 'W').
#pragma once

#include <cstdint>
#include <string>

#include "align/pairing.hpp"

struct search_state_t;

// Runs the rescue that applies to the pair, on candidate lists already marked
// for concordance. dp_count collects the local alignments scored.
void rescue_mates(search_state_t& st, pair_state_t& ps, int64_t& dp_count);

namespace rescue_detail {

// First and one-past-last window start of a rescue scan (empty when end <= first).
struct window_t {
  int64_t first = 0;
  int64_t end = 0;
};

// The window of the local-score rescues for a target mate of length len next
// to anchor a; it never starts before genome position 1.
window_t local_window(const pike_params_t* params, int target, int len, const align_loc_pair_t& a);
// The window of the mismatch scan; it never starts before position 2 and never
// runs past the genome end.
window_t scan_window(const pike_params_t* params, int target, int len, const align_loc_pair_t& a);

// Kinds 'M', 'S' and 'W' on their own. The 'S' rescue returns false when it
// does not apply (both mates have candidates, or the one without is skipped,
// or the option -s turned it off).
void mismatch_scan_rescue(search_state_t& st, pair_state_t& ps);
bool unaligned_mate_rescue(search_state_t& st, pair_state_t& ps, int64_t& dp_count);
void discordant_rescue(search_state_t& st, pair_state_t& ps, int64_t& dp_count);

// Where the read of a rescue path starts in its window, placed by the path's
// longest ungapped block: the window column (0-based) of its first base if
// the read were ungapped there. first_col is the window column of the path's
// first column, read_before the read bases before it: 0 and 0 for a global
// path (nw_path), which covers the whole window; for a local one (sw_path) the
// column of its first aligned base and the bases clipped before it.
int64_t read_start_in_window(const std::string& path, int64_t first_col, int64_t read_before);
// Whether a read of read_len bases starting at read_start lies partly outside
// a window of cols columns. A global path forced into too short a window
// shows this as a gap near the edge, a local one as a clip there.
bool read_leaves_window(int64_t read_start, int read_len, int cols);
// Whether a CIGAR begins or ends with an insertion or deletion.
bool cigar_end_gap(const std::string& cigar);

// The pairing check of a candidate r made for mate target next to anchor: false
// when r must be discarded (another chromosome). A template longer than
// max_tlen leaves r unpaired; otherwise the anchor becomes paired.
bool check_rescued(const search_state_t& st, pair_state_t& ps, int target, align_loc_pair_t& r,
                   align_loc_pair_t& anchor);

}  // namespace rescue_detail
