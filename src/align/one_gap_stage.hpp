// The one-indel stage of the search of one mate, run after the ungapped
// stage found a placement: two ungapped placements of the read a few bases
// apart on the genome are joined by one indel between them
// (kernels/single_indel.hpp).
#pragma once

#include "align/search_state.hpp"

// Tries only isolated pairs among the strand's tried starts: two within the
// largest shift one gap can pay for, whose other neighbours lie farther. Gives
// up unless a placement was found and the best penalty so far leaves room for
// a gap. What is within the cap lands in the mate's store.
void one_gap_stage(search_state_t& st, int mate);
