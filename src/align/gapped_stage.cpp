#include "align/gapped_stage.hpp"

#include <algorithm>
#include <climits>

namespace {

// Cursor and sampling state of one strand in the gapped seed loop.
struct strand_walk {
  size_t cursor = 0;        // next seed to examine
  int32_t limit = 0;        // seeds with more hits are taken only at random
  int32_t min_passed = -1;  // smallest hit count passed over in this pass
  bool fresh = true;        // nothing examined since the last rewind
  bool done = false;        // no more seeds to offer
  double taken = 0.0;       // number of seeds taken
};

int32_t tripled(int32_t limit) {
  const int64_t t = 3 * static_cast<int64_t>(limit);
  return t > INT32_MAX ? INT32_MAX : static_cast<int32_t>(t);
}

// Moves the cursor past the seeds that start within the jump distance of the
// seed at from_pos, shorter as more seeds are taken.
void jump_nearby(strand_walk& w, const seed_list& seeds, int from_pos, int kmer_size, int nk) {
  const int step = static_cast<int>(kmer_size / (w.taken / nk + 1.0));
  while (w.cursor < seeds.size() && seeds[w.cursor].read_pos <= from_pos + step) ++w.cursor;
}

// Scores and band of the path aligner, and scores of the window scorer, for
// this read and mate. Returns 1 on a read-length mismatch, 2 when a work area
// cannot be had, else 0.
int set_up_work_areas(search_state_t& st, int m) {
  const pen_tester& pen = st.pen;
  const pike_params_t* params = st.params;
  mate_state_t& mate = st.mates[static_cast<size_t>(m)];
  const int g = pen.max_gaps[m] * pen.ext_len;
  sw_nw& a = mate.aligner;
  a.nw_match = pen.nw_mat;
  a.nw_mismatch = pen.nw_sub;
  a.nw_open = pen.nw_gap + pen.nw_ext;
  a.nw_extend = pen.nw_ext;
  a.sw_match = params->sw_mat;
  a.sw_mismatch = params->sw_sub;
  a.sw_open = params->sw_gap;
  a.sw_extend = params->sw_ext;
  const int r = a.setup_read_reference(st.packed[m][0], st.packed[m][1], st.read_len[m] + 2 * g + 20, g + 5);
  mate.aligner_ready = r == 0;
  if (r != 0) return r;
  vector_sw& v = mate.scorer;
  v.del_open = v.ins_open = pen.nw_gap;
  v.del_ext = v.ins_ext = pen.nw_ext;
  v.match = pen.nw_mat;
  v.mismatch = -pen.nw_sub;
  mate.scorer_ready = v.sw_vector_setup(st.read_len[m] + 2 * g + 10, st.packed[m][0], st.packed[m][1]) == 0;
  return mate.scorer_ready ? 0 : 2;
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
         params->look_ahead_nw + ((best_counts.mismatches + best_counts.gap_opens) * params->kmer_pen_nw) / div >
             std::min(walk[0].taken, walk[1].taken)) {
    for (int s = 0; s < 2; ++s) {
      strand_walk& w = walk[s];
      seed_list& seeds = st.seeds[s];
      if (w.done) continue;
      for (;;) {
        if (w.cursor == seeds.size()) {
          // Align what this pass queued before deciding whether another pass pays.
          drain();
          w.limit = tripled(w.limit);
          if (w.limit < w.min_passed) w.limit = w.min_passed + params->sample_occ_nw;
          if (w.fresh || !st.found[m]) {
            w.done = true;
            break;
          }
          w.cursor = 0;
          w.fresh = true;
          w.min_passed = -1;
          continue;
        }
        kmer_idx_t4& seed = seeds[w.cursor];
        // No lookups here: a seed stage 1 never reached stays unlooked-up. A
        // seed without usable positions is passed over unexamined, else a
        // strand of such seeds would rewind forever.
        if (seed.hit_count <= 0 || seed.state >= 2) {
          ++w.cursor;
          continue;
        }
        w.fresh = false;
        const int32_t x = seed.hit_count;
        if (x > params->max_occ_nw ||
            (x > params->sample_occ_nw && static_cast<double>(x) / params->max_occ_nw >= st.rng.uniform())) {
          seed.state = 2;
          mate.repeat_pos[s].push_back(seed.read_pos);
          ++w.cursor;
          continue;
        }
        if (x > w.limit && static_cast<double>(w.limit) / x < st.rng.uniform()) {
          if (w.min_passed < 0 || x < w.min_passed) w.min_passed = x;
          ++w.cursor;
          continue;
        }
        w.taken += 1.0;
        seed.state = 2;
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
