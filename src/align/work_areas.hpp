// The per-read work areas of a mate's path aligner and window scorer. Only a
// read that reaches the gapped stage or the mate rescue needs them, so they
// are set up on first use in a read (either user may come first) and
// search_state_t::begin_read lets them go.
#pragma once

#include <cstdint>

#include "align/search_state.hpp"

// Sets the mate's path aligner to the run's penalties and this read (both
// strands, with room for the gap slack of the mate), marking it ready when
// that succeeds. Returns the aligner's status: 0 ready, 1 the strands differ
// in length, 2 no work area.
int set_up_aligner(search_state_t& st, int mate);

// Sets the mate's window scorer up for this read, windows of the read with the
// gap slack of the mate on either side; the caller chooses its scores (global
// penalties for the gapped stage, local ones for the rescue). Marks it ready
// and returns true when that succeeds.
bool set_up_scorer(search_state_t& st, int mate);

// Columns of a window that holds a read of read_len bases with slack bases on
// either side and extra bases more; -1 (which the work areas refuse) when that
// does not fit an int.
int slack_window(int read_len, int64_t slack, int extra);
