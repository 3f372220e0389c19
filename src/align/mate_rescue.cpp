#include "align/mate_rescue.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "align/kernels/cigar.hpp"
#include "align/kernels/window_compare.hpp"
#include "align/search_state.hpp"
#include "align/work_areas.hpp"

namespace {

using rescue_detail::window_t;

// The mate lies after its anchor on the genome: mate 2 of a forward anchor, or
// mate 1 of a reverse one.
bool lies_after(int target, const align_loc_pair_t& a) { return target == 1 ? a.forward : !a.forward; }

// How many anchors of a mate serve: all of them, or only the best tier when
// there are more than cutoff.
size_t anchor_count(const pair_state_t& ps, int mate, int32_t cutoff) {
  const size_t n = ps.candidates[mate].size();
  return n > static_cast<size_t>(std::max(cutoff, 0)) ? ps.n_best[mate] : n;
}

bool prepare_aligner(search_state_t& st, int mate) {
  mate_state_t& ms = st.mates[static_cast<size_t>(mate)];
  if (ms.aligner_ready) return true;
  return set_up_aligner(st, mate) == 0;
}

bool prepare_scorer(search_state_t& st, int mate) {
  mate_state_t& ms = st.mates[static_cast<size_t>(mate)];
  const pike_params_t* params = st.params;
  vector_sw& v = ms.scorer;
  v.del_open = v.ins_open = params->sw_gap;
  v.del_ext = v.ins_ext = params->sw_ext;
  v.match = params->sw_mat;
  v.mismatch = -params->sw_sub;
  if (ms.scorer_ready) return true;
  return set_up_scorer(st, mate);
}

// The best local score over a window, stepping by half a read, and the first
// start that reached it. Starts past the genome end hold no alignment.
using scan_result_t = vector_sw::window_best;

scan_result_t scan_local(search_state_t& st, int target, const window_t& w, bool reverse) {
  const int len = st.read_len[target];
  const int64_t step = len < 2 ? 1 : len / 2;
  vector_sw& scorer = st.mates[static_cast<size_t>(target)].scorer;
  return scorer.best_sw_window(*st.params->genome, w.first, w.end, step, reverse);
}

}  // namespace

namespace rescue_detail {

int64_t read_start_in_window(const std::string& path, int64_t first_col, int64_t read_before) {
  // Walk in alignment order (the path is stored end first), keeping the
  // longest ungapped block and where the read's first base lies on it.
  int64_t col = first_col, row = read_before;
  int64_t best_len = 0, best_start = first_col - read_before;
  int64_t run_len = 0, run_start = 0;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (*it == 0 || *it == 3) {
      if (run_len == 0) run_start = col - row;
      if (++run_len > best_len) {
        best_len = run_len;
        best_start = run_start;
      }
      ++col;
      ++row;
      continue;
    }
    run_len = 0;
    if (*it == 1) ++row;
    if (*it == 2) ++col;
  }
  return best_start;
}

bool read_leaves_window(int64_t read_start, int read_len, int cols) {
  return read_start < 0 || read_start + read_len > cols;
}

bool cigar_end_gap(const std::string& cigar) {
  const size_t first = cigar.find_first_not_of("0123456789");
  if (first == std::string::npos) return false;
  const char last = cigar.back();
  return cigar[first] == 'I' || cigar[first] == 'D' || last == 'I' || last == 'D';
}

}  // namespace rescue_detail

namespace {

// Re-aligns the best window of a local scan: banded global alignment first,
// local alignment with soft clips when that fails or has too many mismatches.
// window_score is the scan's score, prior included; local_ok says whether the
// local alignment may be tried. False when neither gives a candidate.
//
// A placement that exists only because the window ended is none: the read
// lies partly outside the window, and a global path forces it in with a gap
// near the edge, a local one clips it there. A global path is then tried once
// more on a window moved to where the read lies; if the read still begins or
// ends with a gap there (a gap within the end-penalty length of a read end
// counts as one), that end matches neither window and the global path is
// none: kept, it would pair a mate whose ungapped end lies beyond -i.
bool realign(search_state_t& st, int target, const align_loc_pair_t& anchor, uint32_t best_pos, int window_score,
             bool local_ok, bool lower_best, char kind, align_loc_pair_t& out) {
  const pike_params_t* params = st.params;
  pen_tester& pen = st.pen;
  mate_state_t& ms = st.mates[static_cast<size_t>(target)];
  const int prior = params->pair_prior;
  const int len = st.read_len[target];
  const int strand = anchor.forward ? 0 : 1;
  const int max_mm = prior / pen.mismatch_unit() + pen.max_mm[target];
  const unsigned int window_start = best_pos > 5 ? best_pos - 5 : 1;

  std::string path;
  mm_gap_t counts;
  const int cols = ms.aligner.cols;
  unsigned int start = window_start;
  bool moved = false;
  auto global_path = [&] {
    return ms.aligner.nw_path(path, *params->genome, start, strand, false, false,
                              static_cast<unsigned int>(prior + pen.max_pen[target]), params->end_pen_len);
  };
  int r = global_path();
  if (r >= 0) {
    const int64_t at = rescue_detail::read_start_in_window(path, 0, 0);
    if (rescue_detail::read_leaves_window(at, len, cols)) {
      // Forced in at the edge: align once more where the read lies, with the
      // same margin as the first window.
      const int64_t shift = at < 0 ? at - 5 : at + len - cols + 5;
      start = static_cast<unsigned int>(std::max<int64_t>(1, static_cast<int64_t>(window_start) + shift));
      r = global_path();
      moved = true;
      if (r >= 0 && rescue_detail::read_leaves_window(rescue_detail::read_start_in_window(path, 0, 0), len, cols))
        r = -1;
    }
  }
  std::string global_cigar;
  if (r >= 0) global_cigar = path2cigar(path, start, -1, counts, params->end_pen_len, false);
  if (r >= 0 && !(moved && rescue_detail::cigar_end_gap(global_cigar))) {
    const int penalty = r - prior;
    if (lower_best && penalty >= 0 && penalty < pen.best_pen[target]) pen.best_pen[target] = penalty;
    if (!global_cigar.empty() && counts.mismatches <= max_mm) {
      out = align_loc_pair_t{};
      out.penalty = penalty;
      out.mm_gap = counts;
      out.forward = anchor.forward;
      out.pos = start;
      out.path = global_cigar;
      out.kind = kind;
      out.paired = true;
      return true;
    }
  }
  if (!local_ok) return false;
  unsigned int s = window_start, q0 = 0, q1 = 0;
  ms.aligner.sw_path(path, s, q0, q1, strand, *params->genome);
  if (static_cast<double>(q1) - q0 < static_cast<double>(params->min_unclipped) * len / 100.0) return false;
  if (rescue_detail::read_leaves_window(
          rescue_detail::read_start_in_window(path, static_cast<int64_t>(s) + 1 - window_start, q0), len, cols))
    return false;
  counts = mm_gap_t{};
  const std::string cigar = path2cigar_local(path, static_cast<int>(q0), len, counts, false);
  if (cigar.empty() || counts.mismatches > max_mm) return false;
  out = align_loc_pair_t{};
  // Widened: the product grows with the read; clamped like every budget.
  out.penalty = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(len) * params->sw_mat - window_score,
                                                       pen_tester::budget_ceiling));
  out.mm_gap = counts;
  out.forward = anchor.forward;
  out.pos = s + 1;
  out.path = cigar;
  out.kind = kind;
  out.paired = true;
  return true;
}

// A rescued placement must stay on one chromosome, like every stored one.
bool on_one_chromosome(const search_state_t& st, int target, const align_loc_pair_t& c) {
  return st.mates[static_cast<size_t>(target)].store.within_chromosome(c.pos, cigar_ref_length(c.path));
}

// A rescued placement that does not pair with its anchor and that the mate
// already has is no new placement: keeping it would make the mate look
// placed twice.
bool repeats_unpaired(const align_loc_pair_t& r, const std::vector<align_loc_pair_t>& have,
                      const std::vector<align_loc_pair_t>& rescued) {
  if (r.paired) return false;
  auto same = [&](const align_loc_pair_t& c) { return c.pos == r.pos && c.forward == r.forward; };
  return std::any_of(have.begin(), have.end(), same) || std::any_of(rescued.begin(), rescued.end(), same);
}

void append_rescued(pair_state_t& ps) {
  for (int m = 0; m < 2; ++m) {
    auto& from = ps.rescued[m];
    auto& to = ps.candidates[m];
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
  }
}

}  // namespace

namespace rescue_detail {

// Window arithmetic is signed: a read longer than max_tlen gives an empty
// window instead of one that wraps around the genome.
window_t local_window(const pike_params_t* params, int target, int len, const align_loc_pair_t& a) {
  const int64_t max_tlen = params->max_tlen;
  window_t w;
  if (lies_after(target, a))
    w.first = a.pos;
  else
    w.first = a.pos > max_tlen - len ? len + 1 + static_cast<int64_t>(a.pos) - max_tlen : 1;
  w.end = max_tlen + w.first + 1 - len;
  return w;
}

window_t scan_window(const pike_params_t* params, int target, int len, const align_loc_pair_t& a) {
  const int64_t max_tlen = params->max_tlen;
  window_t w;
  if (lies_after(target, a))
    w.first = a.pos;
  else
    w.first = a.pos > max_tlen - len ? len + static_cast<int64_t>(a.pos) - max_tlen : 2;
  int64_t last = max_tlen + w.first - len;
  last = std::min(last, static_cast<int64_t>(params->genome->size()) - len);
  w.end = last + 1;
  return w;
}

bool check_rescued(const search_state_t& st, pair_state_t& ps, int target, align_loc_pair_t& r,
                   align_loc_pair_t& anchor) {
  const uint32_t p1 = target == 0 ? r.pos : anchor.pos;
  const uint32_t p2 = target == 0 ? anchor.pos : r.pos;
  if (!same_chromosome(st.params, p1, p2)) return false;
  const int prior = st.params->pair_prior;
  if (template_length(st.read_len, p1, p2, anchor.forward) > st.params->max_tlen) {
    r.paired = false;
    r.penalty += prior;
    return true;
  }
  if (!anchor.paired) {
    anchor.paired = true;
    anchor.penalty -= prior;
  }
  ps.no_conc = false;
  return true;
}

namespace {

[[gnu::always_inline]] inline void scan_for_mates(search_state_t& st, pair_state_t& ps) {
  const pike_params_t* params = st.params;
  pen_tester& pen = st.pen;
  const bit_DNA_t& genome = *params->genome;
  const int unit = pen.mismatch_unit();
  const int prior = params->pair_prior;
  for (int m = 0; m < 2; ++m) {
    if (st.skip[m] || ps.candidates[m].empty()) continue;
    const int o = 1 - m;
    const int len = st.read_len[m];
    const align_store_t& store = st.mates[static_cast<size_t>(m)].store;
    const size_t n = anchor_count(ps, o, 50);
    for (size_t i = 0; i < n; ++i) {
      align_loc_pair_t& a = ps.candidates[o][i];
      if (a.paired || a.excluded) continue;
      const window_t w = scan_window(params, m, len, a);
      if (w.end <= w.first) continue;
      const bit_DNA_t& read = st.packed[m][a.forward ? 0 : 1];
      // Only whether a window is within the limit counts here, not by how
      // much one past it is: the word count serves.
      const read_words words(read);
      const uint64_t reach = window_reach(genome, words);
      int64_t limit = pen.cap(m, pen.mm_pen[m] + prior) / unit;
      if (limit < 0) continue;
      int64_t best_x = -1;
      uint32_t best_p = 0;
      // A later position with an equal count replaces an earlier one.
      auto keep = [&](int64_t x, int64_t p) {
        best_x = x;
        best_p = static_cast<uint32_t>(p);
        limit = x;
      };
      const uint64_t ulen = static_cast<uint64_t>(len);
      for (int64_t p = w.first; p < w.end;) {
        // The positions from p on whose window stays on p's chromosome and
        // within the word count's reach go through a tight loop, each tested
        // on its first 32 bases before the rest: most have too many there.
        using span_t = align_store_t::span_t;
        const span_t span = p > 0 ? store.chromosome_of(static_cast<uint64_t>(p)) : span_t{};
        int64_t run_end = p;
        if (span.first != 0 && limit <= UINT32_MAX && span.last + 1 >= ulen) {
          // The first position whose window leaves the chromosome (none
          // without a chromosome layout).
          const uint64_t by_chromosome = span.last > UINT64_MAX - 2 ? UINT64_MAX : span.last + 2 - ulen;
          run_end = static_cast<int64_t>(std::min({static_cast<uint64_t>(w.end), by_chromosome, reach + 1}));
        }
        for (; p < run_end; ++p) {
          const uint64_t q = static_cast<uint64_t>(p) - 1;
          if (head_mismatches(genome, q, words) > limit) continue;
          const unsigned x = window_mismatches(genome, q, words, static_cast<unsigned>(limit));
          if (x <= limit) keep(x, p);
        }
        if (p >= w.end) break;
        // One position the tight loop does not take, as the scan has always
        // tried it: off the chromosome, or by the byte compare.
        if (store.within_chromosome(static_cast<uint64_t>(p), ulen)) {
          const uint32_t x =
              genome.compare_mm(read, static_cast<unsigned long long>(p), 1, static_cast<unsigned>(limit));
          if (x != bit_DNA_t::OUTSIDE_GENOME && static_cast<int64_t>(x) <= limit) keep(x, p);
        }
        ++p;
      }
      if (best_x < 0) continue;
      const int penalty = unit * static_cast<int>(best_x) - prior;
      if (penalty >= 0 && penalty < pen.best_pen[m]) pen.best_pen[m] = penalty;
      if (penalty > pen.cap(m, pen.mm_pen[m])) continue;
      align_loc_pair_t r;
      r.penalty = penalty;
      r.mm_gap = mm_gap_t{static_cast<int32_t>(best_x), 0, 0, 0};
      r.forward = a.forward;
      r.pos = best_p;
      r.path = std::to_string(len) + "M";
      r.kind = 'M';
      r.paired = true;
      if (check_rescued(st, ps, m, r, a)) ps.rescued[m].push_back(std::move(r));
    }
  }
  append_rescued(ps);
}

[[gnu::target("popcnt")]] void scan_for_mates_popcnt(search_state_t& st, pair_state_t& ps) { scan_for_mates(st, ps); }
void scan_for_mates_plain(search_state_t& st, pair_state_t& ps) { scan_for_mates(st, ps); }

}  // namespace

void mismatch_scan_rescue(search_state_t& st, pair_state_t& ps) {
  if (has_popcnt())
    scan_for_mates_popcnt(st, ps);
  else
    scan_for_mates_plain(st, ps);
}

bool unaligned_mate_rescue(search_state_t& st, pair_state_t& ps, int64_t& dp_count) {
  const pike_params_t* params = st.params;
  if (params->no_sw_pair) return false;
  int anchor_mate, target;
  if (ps.candidates[1].empty() && !st.skip[1]) {
    anchor_mate = 0;
    target = 1;
  } else if (ps.candidates[0].empty() && !st.skip[0]) {
    anchor_mate = 1;
    target = 0;
  } else {
    return false;
  }
  const int len = st.read_len[target];
  const int unit = st.pen.mismatch_unit();
  const int prior = params->pair_prior;
  const size_t n = anchor_count(ps, anchor_mate, params->sec_num);
  if (n == 0) return true;
  const bool ready = prepare_scorer(st, target) && prepare_aligner(st, target);
  int g = 0;
  for (size_t i = 0; i < n; ++i) {
    align_loc_pair_t& a = ps.candidates[anchor_mate][i];
    const window_t w = local_window(params, target, len, a);
    ++dp_count;
    if (w.end <= w.first || !ready) continue;
    const scan_result_t scan = scan_local(st, target, w, !a.forward);
    if (scan.score <= 0) continue;
    const int best = scan.score + prior;
    g = std::max(g, best);
    // Only windows within one mismatch of the best window so far are re-aligned.
    if (best < g - unit) continue;
    align_loc_pair_t r;
    if (!realign(st, target, a, scan.pos, best, true, false, 'S', r)) continue;
    if (!on_one_chromosome(st, target, r)) continue;
    if (!check_rescued(st, ps, target, r, a)) continue;
    if (repeats_unpaired(r, ps.candidates[target], {})) continue;
    ps.candidates[target].push_back(std::move(r));
  }
  return true;
}

void discordant_rescue(search_state_t& st, pair_state_t& ps, int64_t& dp_count) {
  const pike_params_t* params = st.params;
  const int prior = params->pair_prior;
  for (int target = 0; target < 2; ++target) {
    if (st.skip[target]) continue;
    const int anchor_mate = 1 - target;
    const int len = st.read_len[target];
    const size_t n = anchor_count(ps, anchor_mate, params->sec_num);
    bool ready = false, tried_setup = false;
    for (size_t i = 0; i < n; ++i) {
      align_loc_pair_t& a = ps.candidates[anchor_mate][i];
      if (a.excluded) continue;
      const window_t w = local_window(params, target, len, a);
      ++dp_count;
      if (w.end <= w.first) continue;
      if (!tried_setup) {
        ready = prepare_scorer(st, target) && prepare_aligner(st, target);
        tried_setup = true;
      }
      if (!ready) continue;
      const scan_result_t scan = scan_local(st, target, w, !a.forward);
      if (scan.score <= 0) continue;
      if (static_cast<int64_t>(params->sw_mat) * len - (static_cast<int64_t>(prior) + scan.score) >
          st.pen.cap(target, st.pen.max_pen[target]))
        continue;
      const bool local_ok =
          params->sw_mat * (static_cast<double>(params->min_unclipped) * len / 100.0) <= scan.score;
      align_loc_pair_t r;
      if (!realign(st, target, a, scan.pos, scan.score + prior, local_ok, true, 'W', r)) continue;
      if (!on_one_chromosome(st, target, r)) continue;
      if (!check_rescued(st, ps, target, r, a)) continue;
      if (repeats_unpaired(r, ps.candidates[target], ps.rescued[target])) continue;
      ps.rescued[target].push_back(std::move(r));
    }
  }
  append_rescued(ps);
}

}  // namespace rescue_detail

void rescue_mates(search_state_t& st, pair_state_t& ps, int64_t& dp_count) {
  using namespace rescue_detail;
  if (!ps.no_conc) {
    mismatch_scan_rescue(st, ps);
    return;
  }
  if (!unaligned_mate_rescue(st, ps, dp_count)) discordant_rescue(st, ps, dp_count);
}
