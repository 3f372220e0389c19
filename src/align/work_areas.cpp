/*
 * Prepares a mate's path aligner and window scorer for the current read, both sized by
 * slack_window and each with a ready flag that follows the outcome of its setup.
 */
#include "align/work_areas.hpp"

int set_up_aligner(search_state_t& st, int mate) {
  const pen_tester& pen = st.pen;
  const pike_params_t* params = st.params;
  mate_state_t& ms = st.mates[static_cast<size_t>(mate)];
  sw_nw& a = ms.aligner;
  a.nw_match = pen.nw_mat;
  a.nw_mismatch = pen.nw_sub;
  // The opening cost includes the first extension: gap 5 and extension 3 give 8. The local costs
  // below are passed unchanged.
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

bool set_up_scorer(search_state_t& st, int mate) {
  mate_state_t& ms = st.mates[static_cast<size_t>(mate)];
  const int window = slack_window(st.read_len[mate], st.pen.gap_slack(mate), 10);
  ms.scorer_ready = ms.scorer.sw_vector_setup(window, st.packed[mate][0], st.packed[mate][1]) == 0;
  return ms.scorer_ready;
}

int slack_window(int read_len, int64_t slack, int extra) {
  // Summed in 64 bits so that the test sees the true width: 150 bases, slack 8 and extra 20 give
  // 186.
  const int64_t cols = static_cast<int64_t>(read_len) + 2 * slack + extra;
  return cols > INT32_MAX ? -1 : static_cast<int>(cols);
}
