/*
 * Carries one mate from text to stored alignments, then picks the one a single-end read reports.
 * Seeds and tried starts sit in per-strand lists that both mates reuse, so one mate's stages must
 * finish before the next search begins. Results are kept per mate, where the selection reads them.
 */
#include "align/search_flow.hpp"

#include "align/clip_stage.hpp"
#include "align/gapped_stage.hpp"
#include "align/kernels/mapq.hpp"
#include "align/one_gap_stage.hpp"
#include "align/ungapped_stage.hpp"

search_status search_mate(search_state_t& st, int m) {
  const pike_params_t* params = st.params;
  for (int s = 0; s < 2; ++s) {
    bit_DNA_t& p = st.packed[m][s];
    // The buffers carry over from the previous read, so they are emptied first. The reserve counts
    // four bases to a byte plus one for a remainder: 150 bases ask for 38 bytes.
    p.clear();
    p.bytes.reserve(st.reads[m][s].seq.size() / 4 + 1);
    p.append(st.reads[m][s].seq, st.rng);
  }
  for (int s = 0; s < 2; ++s) {
    st.seeds[s].clear();
    st.tried_starts[s].reset();
    st.tried[s].clear();
  }
  // Skipping does not return here: the later calls still run and are handed the flag.
  if (st.read_len[m] < params->kmer_size || st.read_len[m] < params->min_len) st.skip[m] = true;
  if (st.read_len[m] > longest_read) {
    st.skip[m] = true;
    ++st.too_long;
  }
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
  const bool any_taken = ungapped_stage(st, m);
  one_gap_stage(st, m);
  // The two strands are made from one read, so their lengths agree unless
  // the caller filled them by hand; the gapped stage needs them equal.
  if (any_taken && !st.found[m] && !st.skip[m] && !params->ungapped &&
      gapped_stage(st, m) == gapped_status::read_length_mismatch)
    return search_status::strands_differ;
  if (params->clip_ends) clip_stage(st, m);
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
    // With three best hits, a draw of 0.5 gives 2.5, cut to 2, so index 1. Returning here leaves
    // mapq, xl, xr and xd at 0.
    hit.chosen = static_cast<int>(st.rng.uniform() * h0 + 1.0) - 1;
    return hit;
  }
  const align_loc_t& chosen = store.best[0];
  const int strand = chosen.forward ? 0 : 1;
  hit.mapq = calc_mapq(&chosen, h1 > 0 ? &store.second[0] : nullptr, st.mates[0].aligned_pos[strand],
                       st.mates[0].repeat_pos[strand], hit.xl, hit.xr, hit.xd, st.read_len[0], h1, st.params, 0,
                       st.pen);
  if (st.params->clip_ends) hit.mapq = clipped_mapq(hit.mapq, chosen, st.read_len[0], st.params);
  return hit;
}
