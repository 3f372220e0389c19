#include "align/clip_stage.hpp"

#include <algorithm>
#include <cstdint>

#include "align/kernels/cigar.hpp"
#include "align/work_areas.hpp"

namespace {

// The least a local placement must score: that many matching bases. Fewer
// say little about where a read lies.
constexpr int MIN_CLIPPED_SCORE_BASES = 25;

struct cigar_run {
  int64_t length;
  char op;
};

std::vector<cigar_run> runs_of(const std::string& cigar) {
  std::vector<cigar_run> runs;
  int64_t n = 0;
  for (char c : cigar) {
    if (c >= '0' && c <= '9') {
      n = n * 10 + (c - '0');
      continue;
    }
    runs.push_back({n, c});
    n = 0;
  }
  return runs;
}

bool is_gap(char op) { return op == 'I' || op == 'D'; }

// Mismatches of read bases [from, from + n) against the genome from ref_pos (1-based).
int mismatches_at(const bit_DNA_t& read, uint64_t from, const bit_DNA_t& genome, uint64_t ref_pos, int n) {
  int mm = 0;
  for (int i = 0; i < n; ++i) {
    const uint64_t g = ref_pos - 1 + static_cast<uint64_t>(i);
    if (from + static_cast<uint64_t>(i) >= read.size() || g >= genome.size()) break;
    mm += read.base(from + static_cast<uint64_t>(i)) != genome.base(g);
  }
  return mm;
}

// Read bases inserted before the first aligned base (a start folded into an insertion).
int64_t leading_insertion(const std::string& cigar) {
  const auto runs = runs_of(cigar);
  return !runs.empty() && runs.front().op == 'I' ? runs.front().length : 0;
}

// A local placement of mate m on strand s for a read starting near start,
// within the chromosome that holds anchor. False when none is acceptable.
bool local_placement(search_state_t& st, int m, int s, int64_t start, uint64_t anchor, align_loc_t& out) {
  const pike_params_t* params = st.params;
  mate_state_t& ms = st.mates[static_cast<size_t>(m)];
  if (!ms.aligner_ready && set_up_aligner(st, m) != 0) return false;
  const align_store_t::span_t chrom = ms.store.chromosome_of(anchor);
  if (chrom.first == 0) return false;
  // The same five bases of margin as the rescue windows; a read hanging over
  // the chromosome's start begins its window there.
  const int64_t first = std::max<int64_t>(static_cast<int64_t>(chrom.first), start - 5);
  if (first > static_cast<int64_t>(chrom.last) || first > UINT32_MAX) return false;
  unsigned int at = static_cast<unsigned int>(first), first_row = 0, last_row = 0;
  std::string path;
  // A read hanging far over the chromosome's start lies off the usual band.
  const int band = ms.aligner.band;
  ms.aligner.band = static_cast<int>(std::max<int64_t>(band, std::min<int64_t>(first - start + 5, INT32_MAX)));
  const int score = ms.aligner.sw_path(path, at, first_row, last_row, s, *params->genome, chrom.last);
  ms.aligner.band = band;
  const int len = st.read_len[m];
  if (score < MIN_CLIPPED_SCORE_BASES * params->sw_mat || score <= 0 || path.empty()) return false;
  mm_gap_t counts;
  const std::string cigar = path2cigar_local(path, static_cast<int>(first_row), len, counts, false);
  if (cigar.empty() || counts.mismatches > st.pen.max_mm[m]) return false;
  const uint64_t pos = static_cast<uint64_t>(at) + 1;
  if (!ms.store.within_chromosome(pos, cigar_ref_length(cigar))) return false;
  out = align_loc_t{};
  out.penalty = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(len) * params->sw_mat - score,
                                                       pen_tester::budget_ceiling));
  out.mm_gap = counts;
  out.forward = s == 0;
  out.pos = static_cast<uint32_t>(pos);
  out.path = cigar;
  out.kind = 'N';
  return true;
}

}  // namespace

namespace clip_detail {

bool loose_end(const align_loc_t& a, const bit_DNA_t& read, const bit_DNA_t& genome, int end_len) {
  const auto runs = runs_of(a.path);
  if (runs.empty()) return false;
  if (is_gap(runs.front().op) || is_gap(runs.back().op)) return true;
  // Read bases before the first gap and after the last one.
  int64_t head = 0, tail = 0;
  size_t i = 0;
  for (; i < runs.size() && !is_gap(runs[i].op); ++i) head += runs[i].op == 'M' ? runs[i].length : 0;
  const bool gapped = i < runs.size();
  for (size_t j = runs.size(); j > 0 && !is_gap(runs[j - 1].op); --j) tail += runs[j - 1].op == 'M' ? runs[j - 1].length : 0;
  if (gapped && (head < end_len || tail < end_len)) return true;
  // Junk at an end: the first or last end_len bases of an aligned end run.
  if (runs.front().op == 'M' && runs.front().length >= end_len &&
      mismatches_at(read, 0, genome, a.pos, end_len) >= 2)
    return true;
  if (runs.back().op == 'M' && runs.back().length >= end_len) {
    const uint64_t ref_end = a.pos + cigar_ref_length(a.path) - 1;
    if (read.size() >= static_cast<uint64_t>(end_len) &&
        mismatches_at(read, read.size() - static_cast<uint64_t>(end_len), genome, ref_end + 1 - end_len, end_len) >= 2)
      return true;
  }
  return false;
}

std::vector<seed_start_t> seed_starts(const search_state_t& st, size_t n, int max_hits) {
  std::vector<seed_start_t> all;
  for (int s = 0; s < 2; ++s)
    for (const kmer_idx_t4& seed : st.seeds[s]) {
      if (seed.hit_count < 1 || seed.hit_count > max_hits) continue;
      for (int32_t e = 0; e < seed.hit_count; ++e) {
        const uint64_t hit = seed.hits[e].pos;
        all.push_back({s, static_cast<int64_t>(hit) - seed.read_pos + 1, hit, 1});
      }
    }
  std::sort(all.begin(), all.end(), [](const seed_start_t& x, const seed_start_t& y) {
    return x.strand != y.strand ? x.strand < y.strand : x.start != y.start ? x.start < y.start : x.anchor < y.anchor;
  });
  std::vector<seed_start_t> starts;
  for (const seed_start_t& x : all) {
    if (!starts.empty() && starts.back().strand == x.strand && starts.back().start == x.start)
      ++starts.back().support;
    else
      starts.push_back(x);
  }
  std::stable_sort(starts.begin(), starts.end(),
                   [](const seed_start_t& x, const seed_start_t& y) { return x.support > y.support; });
  if (starts.size() > n) starts.resize(n);
  return starts;
}

}  // namespace clip_detail

void clip_stage(search_state_t& st, int m) {
  if (st.skip[m]) return;
  const pike_params_t* params = st.params;
  align_store_t& store = st.mates[static_cast<size_t>(m)].store;
  std::vector<align_loc_t> all(store.best);
  all.insert(all.end(), store.second.begin(), store.second.end());
  bool changed = false, placed = false;
  if (st.found[m]) {
    for (size_t i = 0; i < store.best.size(); ++i) {
      align_loc_t& a = all[i];
      const int s = a.forward ? 0 : 1;
      if (!clip_detail::loose_end(a, st.packed[m][s], *params->genome, params->end_pen_len)) continue;
      align_loc_t local;
      if (!local_placement(st, m, s, static_cast<int64_t>(a.pos) - leading_insertion(a.path), a.pos, local)) continue;
      a = local;
      changed = true;
    }
  } else {
    // The search stops after a number of seeds: of a read hanging over a
    // contig's end, those were mostly the ones off the contig. The others are
    // looked up now (they count for nothing else).
    std::vector<int> ignored;
    for (seed_list& seeds : st.seeds)
      for (auto it = seeds.begin(); it != seeds.end(); ++it)
        if (it->hit_count == -1) hash_search(it, ignored, params);
    // A handful of starts: the read's own place is the one most seeds agree on.
    for (const clip_detail::seed_start_t& c : clip_detail::seed_starts(st, 4, 32)) {
      align_loc_t local;
      if (!local_placement(st, m, c.strand, c.start, c.anchor, local)) continue;
      // An alignment stored there before (not good enough) gives way.
      auto same = std::find_if(all.begin(), all.end(), [&](const align_loc_t& a) {
        return a.forward == local.forward && a.pos == local.pos;
      });
      if (same != all.end())
        *same = local;
      else
        all.push_back(local);
      changed = placed = true;
    }
  }
  if (!changed) return;
  store.clear();
  for (const align_loc_t& a : all) store.offer(a.penalty, a.forward, a.pos, a.path, a.mm_gap, a.kind);
  if (placed) st.found[m] = true;
}
