// The walk over one strand's seeds that the ungapped and gapped stages share:
// a cursor, a hit-count limit that widens with each pass, and the random
// sampling of seeds with many hits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "align/kernels/seeds.hpp"
#include "seq/mt_random.hpp"

// Cursor and sampling state of one strand in a seed loop.
struct strand_walk {
  size_t cursor = 0;        // next seed to examine
  int32_t limit = 0;        // seeds with more hits are taken only at random
  int32_t min_passed = -1;  // smallest hit count passed over in this pass
  bool fresh = true;        // nothing examined since the last rewind
  bool done = false;        // no more seeds to offer
  bool has_hits = true;     // ungapped stage: this cycle's turn did not end on a seed missing from the index
  double taken = 0.0;       // seeds taken (the ungapped stage counts a missing seed as a fraction)
};

// At the end of a pass: triples the limit, and if that still falls short of
// the smallest hit count passed over, lifts it sample_occ above that count.
void widen_limit(strand_walk& w, int32_t sample_occ);

// Starts the next pass at the first seed.
void rewind(strand_walk& w);

// Moves the cursor past the seeds that start within the jump distance of the
// seed at from_pos: a whole seed length while few seeds were taken, less later,
// so that later cycles look between the first seeds.
void jump_nearby(strand_walk& w, const seed_list& seeds, int from_pos, int kmer_size, int nk);

// The jump distance after taken seeds.
inline int jump_step(double taken, int kmer_size, int nk) { return static_cast<int>(kmer_size / (taken / nk + 1.0)); }

// The first seed from the one at i on that starts past read position last.
inline size_t first_seed_past(const seed_list& seeds, size_t i, int last) {
  while (i < seeds.size() && seeds[i].read_pos <= last) ++i;
  return i;
}

// Examines the looked-up seed under the cursor, one with usable positions.
// Too frequent (more than max_occ hits, or at random above sample_occ): marked
// used (the stage's own mark), its read position noted in repeat_pos, the
// cursor moves on. Above the limit and not drawn: passed over, the cursor
// moves on. Otherwise taken: marked used and counted, the cursor stays on it;
// returns true.
bool take_seed(strand_walk& w, kmer_idx_t4& seed, int32_t max_occ, int32_t sample_occ, seed_state used,
               std::vector<int>& repeat_pos, MT_random& rng);
