// The search of one mate: seeds taken a few at a time on both strands and
// aligned without gaps, then a single indel tried between two nearby hits,
// then, when nothing acceptable was found, the gapped stage (gapped_stage.hpp);
// and the choice of the alignment a single-end read reports.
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

namespace search_detail {
// Stage 1 and stage 2 on their own, for tests; search_mate runs both.
// Stage 1 returns whether it took any seed.
bool ungapped_stage(search_state_t& st, int mate);
void one_gap_stage(search_state_t& st, int mate);
}  // namespace search_detail
