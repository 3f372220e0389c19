// The gapped search of one read: reference windows around seed hits screened
// with the vector scorer and queued by penalty, then aligned with traceback
// from the cheapest upwards while the penalty cap allows.
#pragma once

#include <cstdint>
#include <queue>
#include <vector>

#include "align/kernels/align_store.hpp"
#include "align/kernels/pen_tester.hpp"
#include "align/kernels/seeds.hpp"
#include "align/kernels/sw_nw.hpp"
#include "align/kernels/vector_sw.hpp"
#include "seq/bit_dna.hpp"

// The run record; the functions below read its settings and index tables.
struct pike_params_t;

// One screened window waiting for its full alignment.
struct score_loc_t {
  int32_t score = 0;   // penalty of the read against the window from the vector scorer
  uint32_t pos = 0;    // 1-based genome position where the seed hit places the read start
  int32_t back = 0;    // bases before pos where the scored window begins
  int32_t strand = 0;  // 0 the read as given, 1 its reverse complement

  // Queue order: the cheapest window comes out first.
  bool operator<(const score_loc_t& other) const { return score > other.score; }
};

using window_queue = std::priority_queue<score_loc_t>;

// Screens a window around every new read start the seed at it points to and
// queues those within the mate's penalty cap. tried_starts is the strand's set
// of starts already tried (ungapped or gapped); scorer must be set up for this
// read and mate. Both counters grow by one per window scored. Lowers
// best_counts.mismatches to what a queued score allows. Returns whether any
// window was queued.
bool gapped_align(seed_list::iterator it, seen_t& tried_starts, pen_tester& pen, mm_gap_t& best_counts, int mate,
                  int strand, vector_sw& scorer, int64_t& nw_total, int64_t& nw_read, window_queue& queue,
                  const pike_params_t* params);

// Aligns queued windows, cheapest first, until the queue is empty or the next
// window costs more than the cap (that window is dropped, the rest stay).
// Alignments with a gap too close to a read end are not stored but still
// lower best_pen; found is set by a stored alignment within the mismatch
// allowance. aligner must be set up for this read.
void align_priority(int mate, window_queue& queue, sw_nw& aligner, align_store_t& store, bool& found,
                    mm_gap_t& best_counts, pen_tester& pen, const bit_DNA_t& genome, seen_t tried_starts[2],
                    const pike_params_t* params);
