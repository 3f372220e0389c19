#include "align/kernels/gapped_search.hpp"

#include <string>

#include "align/kernels/cigar.hpp"
#include "align/params.hpp"

bool gapped_align(seed_list::iterator it, seen_t& tried_starts, pen_tester& pen, mm_gap_t& best_counts, int mate,
                  int strand, vector_sw& scorer, int64_t& nw_total, int64_t& nw_read, window_queue& queue,
                  const pike_params_t* params) {
  const kmer_idx_t4& seed = *it;
  const bit_DNA_t& genome = *params->genome;
  const int32_t unit = pen.mismatch_unit();
  // Slack before the read start: room for every gap base the mate may have.
  const int64_t slack = pen.gap_slack(mate) + 5;
  bool queued = false;
  for (int32_t e = 0; e < seed.hit_count; ++e) {
    const int64_t pos = static_cast<int64_t>(seed.hits[e].pos) - seed.read_pos + 1;
    if (pos <= 0) continue;
    if (!tried_starts.insert(static_cast<unsigned int>(pos))) continue;
    const int64_t back = pos > slack ? slack : pos - 1;
    const int cap = pen.cap(mate, pen.max_pen[mate]);
    const int score = scorer.get_nw_score(genome, static_cast<unsigned int>(pos - back), strand == 1, cap);
    ++nw_total;
    ++nw_read;
    if (score < 0) continue;
    queue.push(score_loc_t{score, static_cast<uint32_t>(pos), static_cast<int32_t>(back), strand});
    queued = true;
    const int32_t mm = unit > 0 ? score / unit : 0;
    if (mm < best_counts.mismatches) best_counts = mm_gap_t{mm, 0, 0, 0};
  }
  return queued;
}

void align_priority(int mate, window_queue& queue, sw_nw& aligner, align_store_t& store, bool& found,
                    mm_gap_t& best_counts, pen_tester& pen, const bit_DNA_t& genome, seen_t tried_starts[2],
                    const pike_params_t* params) {
  const int end_len = params->end_pen_len;
  std::string path;
  while (!queue.empty()) {
    const score_loc_t w = queue.top();
    queue.pop();
    const int cap = pen.cap(mate, pen.max_pen[mate]);
    if (w.score > cap) return;
    // The path window reaches five bases further left than the scored one.
    const int64_t left = static_cast<int64_t>(w.pos) - w.back - 5;
    unsigned int start = left > 0 ? static_cast<unsigned int>(left) : 1u;
    const int penalty =
        aligner.nw_path(path, genome, start, w.strand, false, false, static_cast<unsigned int>(cap), end_len);
    if (penalty < 0) continue;
    mm_gap_t counts;
    const std::string cigar = path2cigar(path, start, -1, counts, end_len, false);
    // A placement that runs into the next chromosome is no alignment: it must
    // not lower the bar for the real ones either.
    if (!cigar.empty() && store.within_chromosome(start, cigar_ref_length(cigar))) {
      // A gap this close to a read end is better explained by mismatches or a
      // clip: such an alignment only tightens the cap.
      if (counts.end_run >= end_len) {
        const store_result r = store.offer(penalty, w.strand == 0, start, cigar, counts, 'N');
        if (r != store_result::off_chromosome && counts.mismatches <= pen.max_mm[mate]) {
          found = true;
          if (counts.mismatches + counts.gap_opens < best_counts.mismatches + best_counts.gap_opens)
            best_counts = counts;
        }
      }
      if (penalty < pen.best_pen[mate]) pen.best_pen[mate] = penalty;
    }
    tried_starts[w.strand].insert(start);
  }
}
