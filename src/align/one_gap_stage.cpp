/*
 * Joins two nearby ungapped placements of a mate into one alignment with a single indel,
 * separately for each strand. The tried starts are sorted, neighbours close enough for an
 * affordable gap are paired, and ordered_align scores each pair. A better score lowers the mate's
 * best penalty at once, which tightens the budget for later pairs and for the other strand.
 */
#include "align/one_gap_stage.hpp"

#include <algorithm>
#include <climits>
#include <string>

#include "align/kernels/single_indel.hpp"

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
    sort_tried(tried, st.tried_scratch);
    const size_t n = tried.size();
    auto t = [&](size_t i) { return tried[i].first; };
    auto try_pair = [&](size_t i, size_t j) {
      // The entry with the smaller second value supplies the start and the other the end, so shift
      // is negative when b lies before a. With starts 1000 and 1003 and len 100, the span is 1000
      // to 1102 and shift is 3.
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
      // Inner pairs need a wide distance on both sides. With g 7 and starts 100, 103, 200, 204,
      // 300, the check above takes the first two and i = 1 takes 200 and 204.
      for (size_t i = 0; i + 3 < n; ++i)
        if (t(i + 2) - t(i + 1) <= g && t(i + 1) - t(i) > g && t(i + 3) - t(i + 2) > g) try_pair(i + 1, i + 2);
      if (t(n - 1) - t(n - 2) <= g && t(n - 2) - t(n - 3) > g) try_pair(n - 2, n - 1);
    }
  }
}
