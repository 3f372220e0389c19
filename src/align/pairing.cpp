/*
 * Settles how two searched mates are reported: as a concordant pair, as independent placements, or
 * with one or neither mapped, each with its mapping quality. pair_mates runs the steps in a fixed
 * order, and each step reads what the earlier ones left in pair_state_t. Penalties are changed in
 * place when a candidate finds a partner, so recording pairs, sorting and counting must come after
 * marking and rescue. Tier counts rely on sorted lists, and the final choice and the qualities
 * rely on those counts. Ties are broken with the worker's random generator held in search_state_t.
 */
#include "align/pairing.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "align/kernels/mapq.hpp"
#include "align/mate_rescue.hpp"
#include "align/search_state.hpp"

// Clearing the vectors keeps their capacity, so one state can serve pair after pair without
// allocating afresh.
void pair_state_t::reset() {
  for (int m = 0; m < 2; ++m) {
    n_best[m] = 0;
    candidates[m].clear();
    rescued[m].clear();
    H0[m] = H1[m] = rest[m] = diff[m] = 0;
  }
  concordant.clear();
  no_conc = true;
  shortcut = independent = mixed = false;
  pair_top = pair_second = pair_rest = 0;
}

// The chromosome of a position is the entry before the first start beyond it. With starts 1 and
// 1001, position 1000 finds 1001 and belongs to the entry at 1.
bool same_chromosome(const pike_params_t* params, unsigned int a, unsigned int b) {
  const auto& chroms = *params->chr_by_start;
  const auto ia = chroms.upper_bound(static_cast<long long>(a));
  const auto ib = chroms.upper_bound(static_cast<long long>(b));
  // A position before the first start has no entry to step back to, and std::prev on begin() would
  // be undefined.
  if (ia == chroms.begin() || ib == chroms.begin()) return false;
  // Chromosome names are unique, so the same entry means the same name.
  return ia == ib || std::prev(ia)->second == std::prev(ib)->second;
}

// The span runs from the leftmost mate's position to the end of the other. With reads of 100,
// forward, p1 = 1000 and p2 = 1200 give 300; swapped positions need forward false for the same
// 300. The 64-bit cast lets mates in the wrong order give a negative length instead of wrapping
// around.
int64_t template_length(const int read_len[2], uint32_t p1, uint32_t p2, bool forward) {
  return forward ? read_len[1] + static_cast<int64_t>(p2) - p1 : read_len[0] + static_cast<int64_t>(p1) - p2;
}

bool is_concordant(const pike_params_t* params, const int read_len[2], const align_loc_pair_t& c1,
                   const align_loc_pair_t& c2) {
  if (c1.forward != c2.forward) return false;
  const int64_t t = template_length(read_len, c1.pos, c2.pos, c1.forward);
  // The lower bounds reject mates in the wrong order as well as templates shorter than a read. The
  // upper bound keeps every accepted length within int32_t, so callers may narrow it.
  return t >= read_len[0] && t >= read_len[1] && t <= params->max_tlen && same_chromosome(params, c1.pos, c2.pos);
}

namespace {

using candidate_list = std::vector<align_loc_pair_t>;

// Candidates with equal penalty keep their order: runs stay repeatable.
void sort_by_penalty(candidate_list& list) { std::stable_sort(list.begin(), list.end()); }

// The best penalty a mate could have on its own: the first candidate's, with
// the prior given back when it is paired, unless an unpaired candidate beats that.
int32_t lone_penalty(const candidate_list& list, int32_t prior, bool& mixed) {
  // The list must be sorted and not empty. Sorting makes the first unpaired candidate the cheapest
  // one, so the loop can stop there. With a prior of 80, a paired head at 20 counts as 100; an
  // unpaired candidate at 60 beats it, sets mixed and is returned.
  const align_loc_pair_t& first = list.front();
  if (!first.paired) return first.penalty;
  const int32_t b = first.penalty + prior;
  for (const align_loc_pair_t& c : list)
    if (!c.paired && c.penalty < b) {
      mixed = true;
      return c.penalty;
    }
  return b;
}

struct tiers_t {
  int32_t top = 0;   // tied at the best value
  int32_t near = 0;  // within the tier width of it
  int32_t rest = 0;  // the others
  int32_t diff = 0;  // mismatches of the first one beyond the tier minus the first one's
};

// Walks a sorted list: the ties at its head, then those within width of the
// head, then the rest. value(i) is the sort key, mismatches(i) the error count.
template <class Value, class Mismatches>
tiers_t walk_tiers(size_t n, int32_t width, Value value, Mismatches mismatches) {
  // Keys 10, 10, 30, 90 with width 40 give a limit of 50, hence top 2, near 1 and rest 1.
  tiers_t t;
  if (n == 0) return t;
  const int64_t top = value(0);
  t.top = 1;
  size_t i = 1;
  while (i < n && value(i) == top) {
    ++t.top;
    ++i;
  }
  if (i < n) {
    // Computed in 64 bits, so a large key plus the width cannot overflow.
    const int64_t limit = top + width;
    if (value(i) <= limit) ++t.near;
    for (++i; i < n; ++i) {
      if (value(i) <= limit) {
        ++t.near;
        continue;
      }
      t.diff = std::max(0, mismatches(i) - mismatches(0));
      break;
    }
  }
  t.rest = static_cast<int32_t>(n) - t.top - t.near;
  return t;
}

// trunc(x + 0.5) of a natural logarithm.
int rounded_log(int32_t n) { return static_cast<int>(std::log(static_cast<double>(n)) + 0.5); }

int strand_of(const align_loc_pair_t& c) { return c.forward ? 0 : 1; }

}  // namespace

namespace pairing_detail {

bool nothing_to_pair(const search_state_t& st) {
  if (st.mates[0].store.best.empty() && st.mates[1].store.best.empty()) return true;
  if (st.skip[0] && st.skip[1]) return true;
  return !st.found[0] && !st.found[1];
}

void build_candidates(const search_state_t& st, pair_state_t& ps) {
  for (int m = 0; m < 2; ++m) {
    const align_store_t& store = st.mates[m].store;
    // The second tier is appended behind the best one, so until the list is sorted n_best marks
    // where the best tier ends.
    ps.n_best[m] = store.best.size();
    candidate_list& list = ps.candidates[m];
    list.reserve(store.best.size() + store.second.size());
    for (const align_loc_t& l : store.best) list.emplace_back(l);
    for (const align_loc_t& l : store.second) list.emplace_back(l);
  }
  ps.no_conc = true;
}

// Both mates lose the prior, so the pair's score falls by twice that amount: penalties 30 and 45
// with a prior of 80 become -50 and -35, score -85. Negative penalties are therefore normal from
// here on.
bool single_candidate_shortcut(const search_state_t& st, pair_state_t& ps) {
  if (ps.candidates[0].size() != 1 || ps.candidates[1].size() != 1) return false;
  align_loc_pair_t& a = ps.candidates[0][0];
  align_loc_pair_t& b = ps.candidates[1][0];
  if (!is_concordant(st.params, st.read_len, a, b)) return false;
  const int32_t t = static_cast<int32_t>(template_length(st.read_len, a.pos, b.pos, a.forward));
  for (align_loc_pair_t* c : {&a, &b}) {
    c->penalty -= st.params->pair_prior;
    c->paired = true;
    c->tlen = t;
  }
  ps.concordant.push_back({a, b, a.penalty + b.penalty});
  // no_conc stays true on this path, so count_tiers uses the narrow tier width.
  ps.shortcut = true;
  return true;
}

void mark_concordance(const search_state_t& st, pair_state_t& ps) {
  const int32_t prior = st.params->pair_prior;
  for (align_loc_pair_t& c1 : ps.candidates[0])
    for (align_loc_pair_t& c2 : ps.candidates[1]) {
      if (!is_concordant(st.params, st.read_len, c1, c2)) continue;
      const int32_t t = static_cast<int32_t>(template_length(st.read_len, c1.pos, c2.pos, c1.forward));
      for (align_loc_pair_t* c : {&c1, &c2}) {
        // A candidate with several partners gets the prior once and keeps the template length of
        // the first partner found.
        if (c->paired) continue;
        c->paired = true;
        c->penalty -= prior;
        c->tlen = t;
      }
      ps.no_conc = false;
    }
}

void choose_placement(const search_state_t& st, pair_state_t& ps) {
  const int32_t prior = st.params->pair_prior;
  // Scores are summed only now, when marking and rescue have settled the penalties. The records
  // hold copies of the candidates, so sorting the lists below does not disturb them.
  if (!ps.shortcut && !ps.no_conc)
    for (const align_loc_pair_t& c1 : ps.candidates[0])
      for (const align_loc_pair_t& c2 : ps.candidates[1])
        if (is_concordant(st.params, st.read_len, c1, c2)) ps.concordant.push_back({c1, c2, c1.penalty + c2.penalty});
  sort_by_penalty(ps.candidates[0]);
  sort_by_penalty(ps.candidates[1]);
  std::stable_sort(ps.concordant.begin(), ps.concordant.end());

  ps.mixed = false;
  if (ps.concordant.empty()) {
    ps.independent = true;
    return;
  }
  // Both heads having a concordant partner is enough to report a pair, even if they are not each
  // other's partner.
  if (ps.candidates[0].front().paired && ps.candidates[1].front().paired) {
    ps.independent = false;
    return;
  }
  const int32_t b0 = lone_penalty(ps.candidates[0], prior, ps.mixed);
  const int32_t b1 = lone_penalty(ps.candidates[1], prior, ps.mixed);
  // A tie favours the concordant pair. With a prior of 80, mate 1 having an unpaired 10 and a
  // paired 30, and mate 2 a paired -60, the pair scores -30 against 10 + 20 = 30 and wins; a
  // paired 100 for mate 1 would score 40 and lose.
  ps.independent = static_cast<int64_t>(ps.concordant.front().score) > static_cast<int64_t>(b0) + b1;
  if (!ps.mixed) return;
  for (candidate_list& list : ps.candidates) {
    for (align_loc_pair_t& c : list)
      if (c.paired) c.penalty -= prior;
    sort_by_penalty(list);
  }
}

void count_tiers(const search_state_t& st, pair_state_t& ps) {
  int32_t width = st.pen.mismatch_unit();
  // Marking sets paired candidates pair_prior below equally good unpaired ones, so the tier is
  // widened by the same amount.
  if (!ps.mixed && !ps.no_conc) width += st.params->pair_prior;
  for (int m = 0; m < 2; ++m) {
    const candidate_list& list = ps.candidates[m];
    const tiers_t t = walk_tiers(
        list.size(), width, [&](size_t i) { return list[i].penalty; },
        [&](size_t i) { return list[i].mm_gap.mismatches; });
    ps.H0[m] = t.top;
    ps.H1[m] = t.near;
    ps.rest[m] = t.rest;
    ps.diff[m] = t.diff;
  }
  ps.pair_top = ps.pair_second = ps.pair_rest = 0;
  // The pair counts stay zero for independent mates, whose qualities do not use them.
  if (ps.independent) return;
  const auto& conc = ps.concordant;
  const tiers_t t = walk_tiers(
      conc.size(), width, [&](size_t i) { return conc[i].score; }, [](size_t) { return 0; });
  ps.pair_top = t.top;
  ps.pair_second = t.near;
  ps.pair_rest = t.rest;
}

// Expects sm, the chosen alignments and the tier counts to be filled in already.
void pair_mapq(const pair_state_t& ps, pair_result_t& r) {
  int& q1 = r.mapq[0];
  int& q2 = r.mapq[1];
  const int s1 = r.sm[0], s2 = r.sm[1];
  if (ps.independent) {
    q1 = s1;
    q2 = s2;
  } else if (ps.pair_top > 1) {
    // Several pairs tied at the best score leave the placement ambiguous, whatever each mate's own
    // quality.
    q1 = q2 = 0;
  } else {
    int bonus = 0;
    if (r.chosen[0].kind != 'S' && r.chosen[1].kind != 'S') {
      // The zero tests also keep rounded_log away from log(0). With 7 close records and 20 others
      // the bonus is 20 - 5 * 2 - 3 = 7; large counts would push it below zero, hence the clamp.
      if (ps.pair_second == 0)
        bonus = 25;
      else if (ps.pair_rest == 0)
        bonus = 20 - 5 * rounded_log(ps.pair_second);
      else
        bonus = 20 - 5 * rounded_log(ps.pair_second) - rounded_log(ps.pair_rest);
      bonus = std::max(bonus, 0);
    }
    if (s1 > 0 && s2 > 0) {
      if (s1 + s2 >= 61) {
        q1 = q2 = 60;
      } else if (bonus > 0) {
        q1 = bonus + s1 + s2 / 2;
        q2 = bonus + s2 + q1 / 2;
      } else {
        q1 = s1;
        q2 = s2;
      }
    } else if (s1 > 0) {
      q1 = bonus + s1;
      q2 = bonus + s2 + (3 * s1) / 4;
    } else if (s2 > 0) {
      q1 = bonus + s1 + (3 * s2) / 4;
      q2 = bonus + s2;
    } else {
      q1 = bonus > 0 ? bonus + s1 : s1;
      q2 = bonus > 0 ? bonus + s2 : s2;
    }
  }
  q1 = std::min(q1, 60);
  q2 = std::min(q2, 60);
}

pair_result_t decide_outcome(search_state_t& st, pair_state_t& ps) {
  pair_result_t r;
  const pike_params_t* params = st.params;
  // walk_tiers counts at least one tie in a non-empty list, so a zero H0 means the mate has no
  // candidates.
  if (ps.H0[0] == 0 && ps.H0[1] == 0) return r;

  if (ps.H0[0] == 0 || ps.H0[1] == 0) {
    const int m = ps.H0[0] > 0 ? 0 : 1;
    r.outcome = pair_outcome_t::one_mapped;
    r.mapped_mate = m;
    const int32_t h0 = ps.H0[m];
    const size_t at = h0 == 1 ? 0 : static_cast<size_t>(static_cast<int64_t>(st.rng.uniform() * h0 + 1.0) - 1);
    r.chosen_at = at;
    r.chosen[m] = ps.candidates[m][at];
    // A placement drawn among ties keeps mapping quality 0; only a unique best hit is rated.
    if (h0 == 1) {
      const align_loc_t& chosen = r.chosen[m].loc();
      mate_state_t& mate = st.mates[m];
      const align_loc_t* second = mate.store.second.empty() ? nullptr : &mate.store.second.front();
      const int s = strand_of(r.chosen[m]);
      r.mapq[m] = calc_mapq(&chosen, second, mate.aligned_pos[s], mate.repeat_pos[s], r.xl[m], r.xr[m], r.xd,
                            st.read_len[m], ps.H1[m], params, m, st.pen);
      if (params->clip_ends) r.mapq[m] = clipped_mapq(r.mapq[m], chosen, st.read_len[m], params);
    }
    return r;
  }

  r.outcome = pair_outcome_t::both_mapped;
  size_t pick = 0;
  if (ps.independent) {
    size_t at[2] = {0, 0};
    for (int m = 0; m < 2; ++m)
      if (ps.H0[m] > 1) at[m] = static_cast<size_t>(st.rng.uniform() * ps.H0[m]);
    const align_loc_pair_t& a = ps.candidates[0][at[0]];
    const align_loc_pair_t& b = ps.candidates[1][at[1]];
    // a and b refer to the candidate lists, so clearing the records leaves them valid. The single
    // new record at index 0 lets the code below treat both kinds of placement alike.
    ps.concordant.clear();
    ps.concordant.push_back({a, b, a.penalty + b.penalty});
  } else if (ps.concordant.size() > 1) {
    // Among the records tied at the best score, those whose template lies
    // closest to the expected one.
    std::vector<size_t> closest;
    int64_t best_distance = INT64_MAX;
    const size_t top = std::min(static_cast<size_t>(ps.pair_top), ps.concordant.size());
    for (size_t i = 0; i < top; ++i) {
      const concordant_store_t& c = ps.concordant[i];
      const int64_t t = template_length(st.read_len, c.mate1.pos, c.mate2.pos, c.mate1.forward);
      const int64_t d = std::llabs(t - params->avg_tlen);
      // A strictly closer template restarts the list and an equal one joins it. With an average of
      // 250, templates 240, 300 and 260 leave the first and third, and one of them is drawn.
      if (d < best_distance) {
        best_distance = d;
        closest.clear();
      }
      if (d == best_distance) closest.push_back(i);
    }
    pick = closest.size() == 1 ? closest.front()
                               : closest[static_cast<size_t>(st.rng.uniform() * static_cast<double>(closest.size()))];
  }
  const concordant_store_t& chosen = ps.concordant[pick];
  r.chosen[0] = chosen.mate1;
  r.chosen[1] = chosen.mate2;
  for (int m = 0; m < 2; ++m) {
    // sm stays 0 for a mate with tied best candidates or an alignment of kind 'S', so pair_mapq
    // gives it only what the bonus and its partner supply.
    if (ps.H0[m] != 1 || r.chosen[m].kind == 'S') continue;
    const align_loc_t& loc = r.chosen[m].loc();
    mate_state_t& mate = st.mates[m];
    const int s = strand_of(r.chosen[m]);
    r.sm[m] = calc_mapq_pair(&loc, mate.aligned_pos[s], mate.repeat_pos[s], r.xl[m], r.xr[m], ps.diff[m],
                             st.read_len[m], ps.H1[m], ps.rest[m], params, m, st.pen);
  }
  r.am = std::min(r.sm[0], r.sm[1]);
  r.concordant = !ps.independent;
  pair_mapq(ps, r);
  // Must follow pair_mapq, which overwrites both qualities.
  if (params->clip_ends)
    for (int m = 0; m < 2; ++m) r.mapq[m] = clipped_mapq(r.mapq[m], r.chosen[m].loc(), st.read_len[m], params);
  return r;
}

}  // namespace pairing_detail

pair_result_t pair_mates(search_state_t& st, pair_state_t& ps, int64_t& dp_count) {
  using namespace pairing_detail;
  ps.reset();
  if (nothing_to_pair(st)) return pair_result_t{};
  build_candidates(st, ps);
  if (!single_candidate_shortcut(st, ps)) {
    mark_concordance(st, ps);
    // Runs after marking and before choose_placement, which sorts and pairs whatever the candidate
    // lists then hold. The shortcut skips it.
    rescue_mates(st, ps, dp_count);
  }
  choose_placement(st, ps);
  count_tiers(st, ps);
  return decide_outcome(st, ps);
}
