#include "align/kernels/ungapped.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "align/kernels/window_compare.hpp"
#include "align/params.hpp"

namespace {

[[gnu::always_inline]] inline bool align_hits(seed_list::iterator it, seen_t& tried_starts, tried_list& tried,
                                              pen_tester& pen, const bit_DNA_t& read, align_store_t& store,
                                              bool& found, mm_gap_t& best_counts, int read_len, int mate,
                                              int strand, const pike_params_t* params) {
  const kmer_idx_t4& seed = *it;
  const bit_DNA_t& genome = *params->genome;
  const unsigned unit = static_cast<unsigned>(pen.mismatch_unit());
  std::string path;  // the CIGAR of every placement here, made for the first one stored
  bool stored_found = false;
  // Counted a word at a time, a window past the cap is known to be so
  // without its partial sum. That sum never mattered: being above the cap,
  // which is never below best_pen, it neither lowers best_pen nor is stored.
  // A unit large enough to wrap the 32-bit sum keeps the exact count.
  const read_words words(read);
  const uint64_t reach = unit > 0 && unit <= (1u << 20) ? window_reach(genome, words) : 0;
  // Copies, as the stores below could otherwise alias them for the compiler.
  const int32_t hit_count = seed.hit_count;
  const int read_pos = seed.read_pos;
  const twoint3_search* const hits = seed.hits;
  if (hit_count > 0) {
    tried_starts.reserve(static_cast<size_t>(hit_count));
    const size_t want = tried.size() + static_cast<size_t>(hit_count);
    if (want > tried.capacity()) tried.reserve(std::max(want, 2 * tried.capacity()));
  }
  // The hits come in chunks: the starts of a chunk are filtered and their
  // genome windows fetched, and the chunk is compared, in the same order,
  // after the next chunk has been filtered and sent for. Which starts are
  // tried does not depend on any comparison, so this gives the answers of
  // trying them one by one, while the windows of a repetitive seed (hundreds
  // of random genome places) arrive during the comparisons of the chunk
  // before instead of one memory wait after another.
  constexpr int32_t chunk = 32;  // the fastest of 8, 16, 32 and 64 on a 400 Mb genome
  unsigned int starts[2][chunk];
  int counts[2] = {0, 0};
  int cap_for = INT32_MIN, cap = 0;
  bool by_words = false;
  unsigned most = 0;
  // The values the filter reads are copies, and the set is entered through a
  // run: read through references, each would be loaded again after every
  // store into the set.
  const uint8_t* const genome_bytes = genome.bytes.data();
  const uint64_t genome_size = genome.bytes.size();
  const uint64_t window = static_cast<uint64_t>(read_len);
  auto filter = [&tried_starts, &tried, hits, hit_count, read_pos, genome_bytes, genome_size, window](
                    int32_t from, unsigned int* out) {
    const int32_t to = std::min(hit_count, from + chunk);
    int n = 0;
    {
      seen_t::run fresh(tried_starts, static_cast<size_t>(to - from));
      for (int32_t e = from; e < to; ++e) {
        const int64_t start = static_cast<int64_t>(hits[e].pos) - read_pos + 1;
        if (start <= 0) continue;
        const unsigned int ustart = static_cast<unsigned int>(start);
        if (!fresh.insert(ustart)) continue;
        prefetch_genome_window(genome_bytes, genome_size, ustart, window);
        out[n++] = ustart;
      }
    }
    const size_t old = tried.size();
    tried.resize(old + static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) tried[old + static_cast<size_t>(i)] = {out[i], read_pos};
    return n;
  };
  if (hit_count > 0) counts[0] = filter(0, starts[0]);
  for (int32_t from = 0, side = 0; from < hit_count; from += chunk, side ^= 1) {
    if (from + chunk < hit_count) counts[side ^ 1] = filter(from + chunk, starts[side ^ 1]);
    const int n = counts[side];
    for (int i = 0; i < n; ++i) {
      const unsigned int ustart = starts[side][i];
      // The cap and its mismatch count follow best_pen: worked out again only
      // when it has moved, as the count takes a division.
      if (pen.best_pen[mate] != cap_for) {
        cap_for = pen.best_pen[mate];
        cap = pen.cap(mate, pen.mm_pen[mate]);
        by_words = reach > 0 && cap >= 0 && cap >= cap_for;  // reach > 0: a usable unit
        most = by_words ? static_cast<unsigned>(cap) / unit : 0;
      }
      uint32_t sum;
      if (by_words && ustart - 1u < reach) {
        const unsigned count = window_mismatches(genome, ustart - 1u, words, most);
        // Too many, wherever it lies: no chromosome test needed.
        if (count > most) continue;
        sum = unit * count;
      } else {
        sum = genome.compare_mm(read, ustart, unit, static_cast<unsigned>(cap));
      }
      if (sum == bit_DNA_t::OUTSIDE_GENOME) continue;
      // A placement running into the next chromosome is no alignment: it must
      // not lower the penalty bar for the real ones either.
      if (!store.within_chromosome(ustart, static_cast<uint64_t>(read_len))) continue;
      // Past the cap the sum only says "too many": keep it from wrapping negative.
      const int penalty = sum > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(sum);
      // The mismatch count only for a placement that is kept: most are past
      // the cap, and a division costs as much as the rest of the test.
      if (penalty < pen.best_pen[mate]) {
        pen.best_pen[mate] = penalty;
        best_counts = mm_gap_t{penalty / static_cast<int>(unit), 0, 0, 0};
      }
      if (penalty > pen.cap(mate, pen.mm_pen[mate])) continue;
      const int mm = penalty / static_cast<int>(unit);
      if (path.empty()) path = std::to_string(read_len) + "M";
      const store_result r = store.offer(penalty, strand == 0, ustart, path, mm_gap_t{mm, 0, 0, 0}, 'N');
      if (r != store_result::off_chromosome && mm <= pen.max_mm[mate]) {
        found = true;
        stored_found = true;
      }
    }
  }
  return stored_found;
}

[[gnu::target("popcnt")]] bool align_hits_popcnt(seed_list::iterator it, seen_t& tried_starts, tried_list& tried,
                                                 pen_tester& pen, const bit_DNA_t& read, align_store_t& store,
                                                 bool& found, mm_gap_t& best_counts, int read_len, int mate,
                                                 int strand, const pike_params_t* params) {
  return align_hits(it, tried_starts, tried, pen, read, store, found, best_counts, read_len, mate, strand, params);
}

bool align_hits_plain(seed_list::iterator it, seen_t& tried_starts, tried_list& tried, pen_tester& pen,
                      const bit_DNA_t& read, align_store_t& store, bool& found, mm_gap_t& best_counts, int read_len,
                      int mate, int strand, const pike_params_t* params) {
  return align_hits(it, tried_starts, tried, pen, read, store, found, best_counts, read_len, mate, strand, params);
}

}  // namespace

bool ungapped_align(seed_list::iterator it, seen_t& tried_starts, tried_list& tried, pen_tester& pen,
                    const bit_DNA_t& read, align_store_t& store, bool& found, mm_gap_t& best_counts, int read_len,
                    int mate, int strand, const pike_params_t* params) {
  return has_popcnt() ? align_hits_popcnt(it, tried_starts, tried, pen, read, store, found, best_counts, read_len,
                                          mate, strand, params)
                      : align_hits_plain(it, tried_starts, tried, pen, read, store, found, best_counts, read_len,
                                         mate, strand, params);
}

void sort_tried(tried_list& tried, tried_list& scratch) {
  constexpr int most_runs = 16;  // more runs than seeds a strand takes: sort them as they come
  const size_t n = tried.size();
  size_t bounds[most_runs + 1];
  int runs = 0;
  bounds[0] = 0;
  for (size_t i = 1; i < n; ++i) {
    if (!(tried[i] < tried[i - 1])) continue;
    if (++runs == most_runs) {
      std::sort(tried.begin(), tried.end());
      return;
    }
    bounds[runs] = i;
  }
  bounds[++runs] = n;
  if (runs == 1) return;
  scratch.resize(n);
  while (runs > 1) {
    int merged = 0;
    for (int r = 0; r < runs; r += 2) {
      const auto from = tried.begin() + static_cast<std::ptrdiff_t>(bounds[r]);
      const auto mid = tried.begin() + static_cast<std::ptrdiff_t>(bounds[r + 1]);
      const auto out = scratch.begin() + static_cast<std::ptrdiff_t>(bounds[r]);
      if (r + 1 < runs)
        std::merge(from, mid, mid, tried.begin() + static_cast<std::ptrdiff_t>(bounds[r + 2]), out);
      else
        std::copy(from, mid, out);
      bounds[++merged] = bounds[std::min(r + 2, runs)];
    }
    runs = merged;
    tried.swap(scratch);
  }
}
