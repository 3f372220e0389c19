/*
 * Walks the seeds of both strands in rounds: each round looks for one seed per strand, then places
 * the read without gaps at the hits of the seeds taken. Each strand_walk keeps its own cursor,
 * count of seeds and hit limit, while the best counts are shared, so a good placement on one
 * strand shortens the work on both. The rounds end when both strands are done, enough seeds were
 * taken or the cycles run out.
 */
#include "align/ungapped_stage.hpp"

#include <algorithm>

#include "align/kernels/seeds.hpp"
#include "align/kernels/ungapped.hpp"
#include "align/seed_walk.hpp"

bool ungapped_stage(search_state_t& st, int m) {
  const pike_params_t* params = st.params;
  pen_tester& pen = st.pen;
  const int k = params->kmer_size;
  const int nk = k > 0 ? st.read_len[m] / k : 0;
  strand_walk walk[2];
  for (strand_walk& w : walk) w.limit = params->sample_occ;
  pen.best_pen[m] = pen.mm_pen[m];
  // Starts at the mismatch cap, so the seed target is high until a better placement lowers it. The
  // reference into st leaves the result there for the next stage.
  mm_gap_t& best_counts = st.best_counts = mm_gap_t{pen.max_mm[m], 0, 0, 0};
  bool any_taken = false;
  int cycles = 25;
  const int div = params->kmer_pen_div != 0 ? params->kmer_pen_div : 1;
  mate_state_t& mate = st.mates[m];

  // The strand with fewer seeds decides. With look_ahead 4, kmer_pen 3, a divisor of 2 and 2
  // errors the target is 4 + 6 / 2 = 7, and rounds go on while that strand is below 7.
  while (!st.skip[m] && !(walk[0].done && walk[1].done) && cycles > 0 &&
         params->look_ahead +
                 (static_cast<int64_t>(best_counts.mismatches + best_counts.gap_opens) * params->kmer_pen) / div >
             std::min(walk[0].taken, walk[1].taken)) {
    walk[0].has_hits = walk[1].has_hits = true;
    for (int s = 0; s < 2; ++s) {
      strand_walk& w = walk[s];
      seed_list& seeds = st.seeds[s];
      if (w.done) continue;
      for (;;) {
        if (w.cursor == seeds.size()) {
          // A pass that ends with fresh still set has nothing more to offer; otherwise the strand
          // gets another pass with a wider limit.
          if (w.fresh) {
            w.done = true;
            break;
          }
          widen_limit(w, params->sample_occ);
          rewind(w);
          continue;
        }
        kmer_idx_t4& seed = seeds[w.cursor];
        // A hit_count of -1 marks a seed not looked up yet, so later passes do not repeat the
        // search.
        if (seed.hit_count == -1) {
          // The seeds this strand most likely looks up next: past the jump
          // that follows taking this one, and past the longer one that
          // follows finding it absent, as more than half of all lookups do.
          const size_t if_taken = first_seed_past(seeds, w.cursor, seed.read_pos + jump_step(w.taken + 1.0, k, nk));
          const size_t if_absent = first_seed_past(seeds, if_taken, seed.read_pos + jump_step(w.taken, k, nk));
          if (if_taken < seeds.size()) prefetch_entries(seeds[if_taken], params);
          if (if_absent != if_taken && if_absent < seeds.size()) prefetch_entries(seeds[if_absent], params);
        }
        if (seed.hit_count == -1 &&
            !hash_search(seeds.begin() + static_cast<std::ptrdiff_t>(w.cursor), mate.repeat_pos[s], params)) {
          seed.state = seed_state::absent;
          w.has_hits = false;
          // An absent seed counts as part of a taken one, less as the count grows: with nk 10 and
          // 5 taken it adds 1 / 1.5, about 0.67.
          const double denom = w.taken / nk + 1.0;
          jump_nearby(w, seeds, seed.read_pos, k, nk);
          w.taken += 1.0 / denom;
          w.fresh = false;
          break;
        }
        // A seed without usable positions offers nothing in any pass; counting
        // it as examined would make a strand of such seeds rewind forever.
        if (seed.state != seed_state::fresh || seed.hit_count <= 0) {
          ++w.cursor;
          continue;
        }
        if (!take_seed(w, seed, params->max_occ, params->sample_occ, seed_state::used_ungapped, mate.repeat_pos[s],
                       st.rng))
          continue;
        any_taken = true;
        break;
      }
    }
    for (int s = 0; s < 2; ++s) {
      strand_walk& w = walk[s];
      // has_hits is false when this round's lookup was absent; there is then no seed under the
      // cursor to align.
      if (w.fresh || w.done || !w.has_hits) continue;
      const auto it = st.seeds[s].begin() + static_cast<std::ptrdiff_t>(w.cursor);
      const int read_pos = it->read_pos;
      mate.aligned_pos[s].push_back(read_pos);
      ungapped_align(it, st.tried_starts[s], st.tried[s], pen, st.packed[m][s], mate.store, st.found[m],
                     best_counts, st.read_len[m], m, s, params);
      jump_nearby(w, st.seeds[s], read_pos, k, nk);
    }
    // Only rounds that end with the mate found use up cycles, so an unplaced mate is not cut short
    // by this count.
    if (st.found[m]) --cycles;
  }
  return any_taken;
}
