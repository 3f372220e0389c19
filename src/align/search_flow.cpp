#include "align/search_flow.hpp"

#include <algorithm>
#include <climits>

#include "align/gapped_stage.hpp"
#include "align/kernels/cigar.hpp"
#include "align/kernels/mapq.hpp"
#include "align/seed_walk.hpp"

namespace search_detail {

bool ungapped_stage(search_state_t& st, int m) {
  const pike_params_t* params = st.params;
  pen_tester& pen = st.pen;
  const int k = params->kmer_size;
  const int nk = k > 0 ? st.read_len[m] / k : 0;
  strand_walk walk[2];
  for (strand_walk& w : walk) w.limit = params->sample_occ;
  pen.best_pen[m] = pen.mm_pen[m];
  mm_gap_t& best_counts = st.best_counts = mm_gap_t{pen.max_mm[m], 0, 0, 0};
  bool any_taken = false;
  int cycles = 25;
  const int div = params->kmer_pen_div != 0 ? params->kmer_pen_div : 1;
  mate_state_t& mate = st.mates[m];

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
          if (w.fresh) {
            w.done = true;
            break;
          }
          widen_limit(w, params->sample_occ);
          rewind(w);
          continue;
        }
        kmer_idx_t4& seed = seeds[w.cursor];
        if (seed.hit_count == -1) {
          // The seed this strand will most likely look up next: past the
          // jump that follows taking this one.
          const int step = static_cast<int>(k / ((w.taken + 1.0) / nk + 1.0));
          size_t next = w.cursor + 1;
          while (next < seeds.size() && seeds[next].read_pos <= seed.read_pos + step) ++next;
          if (next < seeds.size()) prefetch_entries(seeds[next], params);
        }
        if (seed.hit_count == -1 &&
            !hash_search(seeds.begin() + static_cast<std::ptrdiff_t>(w.cursor), mate.repeat_pos[s], params)) {
          seed.state = 3;
          w.has_hits = false;
          const double denom = w.taken / nk + 1.0;
          jump_nearby(w, seeds, seed.read_pos, k, nk);
          w.taken += 1.0 / denom;
          w.fresh = false;
          break;
        }
        // A seed without usable positions offers nothing in any pass; counting
        // it as examined would make a strand of such seeds rewind forever.
        if (seed.state > 0 || seed.hit_count <= 0) {
          ++w.cursor;
          continue;
        }
        if (!take_seed(w, seed, params->max_occ, params->sample_occ, 1, mate.repeat_pos[s], st.rng)) continue;
        any_taken = true;
        break;
      }
    }
    for (int s = 0; s < 2; ++s) {
      strand_walk& w = walk[s];
      if (w.fresh || w.done || !w.has_hits) continue;
      const auto it = st.seeds[s].begin() + static_cast<std::ptrdiff_t>(w.cursor);
      const int read_pos = it->read_pos;
      mate.aligned_pos[s].push_back(read_pos);
      ungapped_align(it, st.tried_starts[s], st.tried[s], pen, st.packed[m][s], mate.store, st.found[m],
                     best_counts, st.read_len[m], m, s, params);
      jump_nearby(w, st.seeds[s], read_pos, k, nk);
    }
    if (st.found[m]) --cycles;
  }
  return any_taken;
}

void one_gap_stage(search_state_t& st, int m) {
  const pike_params_t* params = st.params;
  pen_tester& pen = st.pen;
  if (!st.found[m] || pen.best_pen[m] < pen.nw_gap || st.skip[m]) return;
  const unsigned int len = static_cast<unsigned int>(st.read_len[m]);
  align_store_t& store = st.mates[m].store;
  for (int s = 0; s < 2; ++s) {
    // The largest difference of read starts one gap within the budget can explain.
    const uint32_t g = pen.nw_ext > 0 ? static_cast<uint32_t>((pen.best_pen[m] - pen.nw_gap) / pen.nw_ext + 1)
                                      : UINT32_MAX;
    tried_list& tried = st.tried[s];
    std::sort(tried.begin(), tried.end());
    const size_t n = tried.size();
    auto t = [&](size_t i) { return tried[i].first; };
    auto try_pair = [&](size_t i, size_t j) {
      const auto& a = tried[i].second <= tried[j].second ? tried[i] : tried[j];
      const auto& b = tried[i].second <= tried[j].second ? tried[j] : tried[i];
      std::string cigar;
      mm_gap_t counts;
      const int shift = static_cast<int>(static_cast<int64_t>(b.first) - a.first);
      const int r = ordered_align(st.packed[m][s], *params->genome, a.first, b.first + len - 1, shift, cigar,
                                  counts, pen.best_pen[m], pen.nw_mat, pen.nw_sub, pen.nw_gap + pen.nw_ext,
                                  pen.nw_ext);
      if (r < 0) return;
      if (r < pen.best_pen[m]) pen.best_pen[m] = r;
      if (r > pen.cap(m, pen.max_pen[m])) return;
      if (store.offer(r, s == 0, a.first, cigar, counts, 'N') != store_result::off_chromosome)
        st.found[m] = true;
    };
    if (n == 2) {
      if (t(1) - t(0) <= g) try_pair(0, 1);
    } else if (n >= 3) {
      // Only isolated pairs: two starts within g whose other neighbours are farther.
      if (t(1) - t(0) <= g && t(2) - t(1) > g) try_pair(0, 1);
      for (size_t i = 0; i + 3 < n; ++i)
        if (t(i + 2) - t(i + 1) <= g && t(i + 1) - t(i) > g && t(i + 3) - t(i + 2) > g) try_pair(i + 1, i + 2);
      if (t(n - 1) - t(n - 2) <= g && t(n - 2) - t(n - 3) > g) try_pair(n - 2, n - 1);
    }
  }
}

}  // namespace search_detail

search_status search_mate(search_state_t& st, int m) {
  const pike_params_t* params = st.params;
  for (int s = 0; s < 2; ++s) {
    bit_DNA_t& p = st.packed[m][s];
    p.clear();
    p.bytes.reserve(st.reads[m][s].seq.size() / 4 + 1);
    p.append(st.reads[m][s].seq, st.rng);
  }
  for (int s = 0; s < 2; ++s) {
    st.seeds[s].clear();
    st.tried_starts[s].reset();
    st.tried[s].clear();
  }
  if (st.read_len[m] < params->kmer_size || st.read_len[m] < params->min_len) st.skip[m] = true;
  switch (params->index_mode) {
    case 0: case 1: case 2: case 4:
      gen_kmers_one(params, m, st.read_len, st.skip, st.reads, st.packed, st.masks, st.seeds, st.pen);
      break;
    case 3:
      gen_kmers_both(params, m, st.read_len, st.skip, st.reads, st.packed, st.masks, st.seeds, st.pen);
      break;
    default:
      break;
  }
  for (const seed_list& seeds : st.seeds) prefetch_buckets(seeds, params);
  const bool any_taken = search_detail::ungapped_stage(st, m);
  search_detail::one_gap_stage(st, m);
  // The two strands are made from one read, so their lengths agree unless
  // the caller filled them by hand; the gapped stage needs them equal.
  if (any_taken && !st.found[m] && !st.skip[m] && !params->ungapped &&
      gapped_stage(st, m) == gapped_status::read_length_mismatch)
    return search_status::strands_differ;
  return search_status::done;
}

single_hit_t select_single_hit(search_state_t& st) {
  single_hit_t hit;
  align_store_t& store = st.mates[0].store;
  if (st.skip[0] || !st.found[0] || store.best.empty()) return hit;
  hit.mapped = true;
  const int h0 = static_cast<int>(store.best.size());
  const int h1 = static_cast<int>(store.second.size());
  if (h0 > 1) {
    hit.chosen = static_cast<int>(st.rng.uniform() * h0 + 1.0) - 1;
    return hit;
  }
  const align_loc_t& chosen = store.best[0];
  const int strand = chosen.forward ? 0 : 1;
  hit.mapq = calc_mapq(&chosen, h1 > 0 ? &store.second[0] : nullptr, st.mates[0].aligned_pos[strand],
                       st.mates[0].repeat_pos[strand], hit.xl, hit.xr, hit.xd, st.read_len[0], h1, st.params, 0,
                       st.pen);
  return hit;
}
