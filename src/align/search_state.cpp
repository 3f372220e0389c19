/*
 * Sets up a worker's state from the run's settings and empties it between reads. Seed lists and
 * packed reads are left for search_mate to clear, and the counters of scored windows and overlong
 * mates keep running across reads.
 */
#include "align/search_state.hpp"

#include <cstdint>

search_state_t::search_state_t(const pike_params_t* run)
    : params(run),
      pen(run->pen->fresh_copy()),
      masks(spaced_masks::for_index(run->index_mode, run->kmer_size, run->seed_gap)) {
  for (auto& mate : packed)
    for (bit_DNA_t& strand : mate) strand.mm_table = run->mm_table;
  std::vector<uint64_t> starts;
  if (run->chr_by_start)
    for (const auto& [start, name] : *run->chr_by_start) starts.push_back(static_cast<uint64_t>(start));
  for (mate_state_t& mate : mates) mate.store.set_chromosomes(starts, static_cast<uint64_t>(run->genome_len));
}

void search_state_t::begin_read() {
  for (mate_state_t& mate : mates) {
    mate.store.clear();
    for (int s = 0; s < 2; ++s) {
      mate.aligned_pos[s].clear();
      mate.repeat_pos[s].clear();
    }
    // Dropping both flags below keeps a second reset from releasing the same work area twice.
    if (mate.aligner_ready) mate.aligner.clear();
    if (mate.scorer_ready) mate.scorer.release();
    mate.aligner_ready = mate.scorer_ready = false;
  }
  skip[0] = skip[1] = false;
  found[0] = found[1] = false;
  nw_sw_read = 0;
}
