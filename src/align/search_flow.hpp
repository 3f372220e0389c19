// The search of one mate, in stages of growing cost, each in its own home:
//   seeds of both strands (kernels/seeds.hpp), looked up on demand;
//   ungapped_stage (ungapped_stage.hpp): the read placed without gaps at the
//     starts that seed hits imply;
//   one_gap_stage (one_gap_stage.hpp): one indel between two nearby ungapped
//     placements;
//   gapped_stage (gapped_stage.hpp), only when nothing acceptable was found:
//     windows around seed hits screened with the vector scorer, the cheapest
//     aligned with traceback.
// The ungapped and gapped stages walk the seed list the same way
// (seed_walk.hpp). Also here: the choice of the alignment a single-end read
// reports.
#pragma once

#include "align/search_state.hpp"

// How the search of a mate ended.
enum class search_status {
  done,            // the stages ran; what they found is in the mate's store
  strands_differ,  // the mate's two strands differ in length, so the gapped
                   // stage cannot align them: the run cannot go on
};

// Packs the mate, generates and looks up its seeds and runs the search stages.
// Every acceptable alignment lands in st.mates[mate].store; st.found[mate]
// tells whether one is within the allowance.
[[nodiscard]] search_status search_mate(search_state_t& st, int mate);

// The reported alignment of a single-end read and the values the output writes.
struct single_hit_t {
  bool mapped = false;  // false: report the read unmapped
  int chosen = 0;       // index into the store's best list
  int mapq = 0;
  int xl = 0;           // read bases covered by the seeds whose hits were aligned
  int xr = 0;           // read bases covered only by seeds too frequent to use
  int xd = 0;           // mismatches of the first second-best hit minus the chosen one's
};

// Picks the alignment of mate 0 (at random among equal best ones) and its
// mapping quality. Run after search_mate(st, 0).
single_hit_t select_single_hit(search_state_t& st);
