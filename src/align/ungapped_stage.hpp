// The ungapped stage of the search of one mate, the first and cheapest: seeds
// looked up on demand and taken a few at a time on both strands, the read
// placed without gaps at every start their hits imply
// (kernels/ungapped.hpp), until enough seeds were taken for the errors of the
// best placement so far.
#pragma once

#include "align/search_state.hpp"

// Placements within the cap land in the mate's store; found[mate] tells
// whether one is within the mismatch allowance. Leaves best_pen, best_counts
// and the strands' tried lists for the one-indel stage. Returns whether any
// seed was taken: a mate without one has nothing for the gapped stage either.
bool ungapped_stage(search_state_t& st, int mate);
