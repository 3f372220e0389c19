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
    if (mate.aligner_ready) mate.aligner.clear();
    if (mate.scorer_ready) mate.scorer.release();
    mate.aligner_ready = mate.scorer_ready = false;
  }
  skip[0] = skip[1] = false;
  found[0] = found[1] = false;
  nw_sw_read = 0;
}

int set_up_aligner(search_state_t& st, int mate) {
  const pen_tester& pen = st.pen;
  const pike_params_t* params = st.params;
  mate_state_t& ms = st.mates[static_cast<size_t>(mate)];
  sw_nw& a = ms.aligner;
  a.nw_match = pen.nw_mat;
  a.nw_mismatch = pen.nw_sub;
  a.nw_open = pen.nw_gap + pen.nw_ext;
  a.nw_extend = pen.nw_ext;
  a.sw_match = params->sw_mat;
  a.sw_mismatch = params->sw_sub;
  a.sw_open = params->sw_gap;
  a.sw_extend = params->sw_ext;
  const int64_t g = pen.gap_slack(mate);
  const int cols = slack_window(st.read_len[mate], g, 20);
  const int r = a.setup_read_reference(st.packed[mate][0], st.packed[mate][1], cols,
                                       cols < 0 ? 0 : static_cast<int>(g) + 5);
  ms.aligner_ready = r == 0;
  return r;
}

int slack_window(int read_len, int64_t slack, int extra) {
  const int64_t cols = static_cast<int64_t>(read_len) + 2 * slack + extra;
  return cols > INT32_MAX ? -1 : static_cast<int>(cols);
}
