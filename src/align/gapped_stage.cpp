#include "align/gapped_stage.hpp"

#include <algorithm>

#include "align/kernels/gapped_search.hpp"
#include "align/seed_walk.hpp"
#include "align/work_areas.hpp"

namespace {

// Scores and band of the path aligner, and scores of the window scorer, for
// this read and mate. Returns 1 on a read-length mismatch, 2 when a work area
// cannot be had, else 0.
int set_up_work_areas(search_state_t& st, int m) {
  const pen_tester& pen = st.pen;
  mate_state_t& mate = st.mates[static_cast<size_t>(m)];
  const int r = set_up_aligner(st, m);
  if (r != 0) return r;
  vector_sw& v = mate.scorer;
  v.del_open = v.ins_open = pen.nw_gap;
  v.del_ext = v.ins_ext = pen.nw_ext;
  v.match = pen.nw_mat;
  v.mismatch = -pen.nw_sub;
  return set_up_scorer(st, m) ? 0 : 2;
}

}  // namespace

gapped_status gapped_stage(search_state_t& st, int m) {
  const pike_params_t* params = st.params;
  pen_tester& pen = st.pen;
  mate_state_t& mate = st.mates[static_cast<size_t>(m)];
  const int k = params->kmer_size;
  const int nk = k > 0 ? st.read_len[m] / k : 0;

  for (seen_t& starts : st.tried_starts) starts.reset();
  for (std::vector<int>& positions : mate.aligned_pos) positions.clear();
  pen.best_pen[m] = pen.max_pen[m];
  st.queue = window_queue();
  const int setup = set_up_work_areas(st, m);
  if (setup == 1) return gapped_status::read_length_mismatch;
  if (setup != 0) return gapped_status::done;

  strand_walk walk[2];
  for (strand_walk& w : walk) w.limit = params->sample_occ_nw;
  mm_gap_t& best_counts = st.best_counts;
  int cycles = 25;
  const int div = params->kmer_pen_div_nw != 0 ? params->kmer_pen_div_nw : 1;
  auto drain = [&] {
    align_priority(m, st.queue, mate.aligner, mate.store, st.found[m], best_counts, pen, *params->genome,
                   st.tried_starts, params);
  };

  while (!st.skip[m] && !(walk[0].done && walk[1].done) && cycles > 0 &&
         params->look_ahead_nw +
                 (static_cast<int64_t>(best_counts.mismatches + best_counts.gap_opens) * params->kmer_pen_nw) / div >
             std::min(walk[0].taken, walk[1].taken)) {
    for (int s = 0; s < 2; ++s) {
      strand_walk& w = walk[s];
      seed_list& seeds = st.seeds[s];
      if (w.done) continue;
      for (;;) {
        if (w.cursor == seeds.size()) {
          // Align what this pass queued before deciding whether another pass pays.
          drain();
          widen_limit(w, params->sample_occ_nw);
          if (w.fresh || !st.found[m]) {
            w.done = true;
            break;
          }
          rewind(w);
          continue;
        }
        kmer_idx_t4& seed = seeds[w.cursor];
        // No lookups here: a seed stage 1 never reached stays unlooked-up. A
        // seed without usable positions is passed over unexamined, else a
        // strand of such seeds would rewind forever.
        if (seed.hit_count <= 0 || seed.state == seed_state::used_gapped || seed.state == seed_state::absent) {
          ++w.cursor;
          continue;
        }
        if (take_seed(w, seed, params->max_occ_nw, params->sample_occ_nw, seed_state::used_gapped,
                      mate.repeat_pos[s], st.rng))
          break;
      }
    }
    for (int s = 0; s < 2; ++s) {
      strand_walk& w = walk[s];
      if (w.fresh || w.done) continue;
      const auto it = st.seeds[s].begin() + static_cast<std::ptrdiff_t>(w.cursor);
      const int read_pos = it->read_pos;
      mate.aligned_pos[s].push_back(read_pos);
      gapped_align(it, st.tried_starts[s], pen, best_counts, m, s, mate.scorer, st.nw_sw_gapped, st.nw_sw_read,
                   st.queue, params);
      jump_nearby(w, st.seeds[s], read_pos, k, nk);
    }
    if (st.found[m]) --cycles;
  }
  drain();
  st.queue = window_queue();
  return gapped_status::done;
}
