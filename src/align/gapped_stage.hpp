// The gapped stage of the search of one mate: run only when the ungapped and
// one-indel stages found nothing acceptable. Seeds are taken again a few at a
// time on both strands; the windows around their hits are screened with the
// vector scorer and the cheapest ones aligned with traceback
// (kernels/gapped_search.hpp, on the work areas of work_areas.hpp).
#pragma once

#include "align/search_state.hpp"

enum class gapped_status {
  done,                  // the stage ran (or could not allocate its work areas and left the mate as it was)
  read_length_mismatch,  // the two strands differ in length: the mate cannot be aligned
};

// Sets up the mate's aligner and scorer for this read (marking them ready),
// then runs the seed loop. Alignments land in the mate's store; found[mate]
// tells whether one is within the allowance.
gapped_status gapped_stage(search_state_t& st, int mate);
