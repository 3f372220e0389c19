#include "align/kernels/nw_pruned.hpp"

#include <algorithm>
#include <new>

namespace dp {
namespace {

// Costs up to 2^24 keep every sum of a bound (below 2^28) and two costs in 32 bits.
constexpr uint32_t max_cost = uint32_t{1} << 24;

// Bounds tried before the caller's limit; most alignments the gapped stage
// asks for cost a few mismatches and one gap.
constexpr uint32_t first_bounds[] = {100, 220};

struct problem {
  const uint8_t* read;
  int n;
  const uint8_t* ref;
  int M;
  int real_cols;
  const scores& s;
  int band;
  bool fixed_start, fixed_end;
  int end_len;
};

// H and I of columns from..to of a row from the row above (hp, ip, dp), with
// their directions in the low four bits of drow. The rows never overlap.
void h_and_i(const uint32_t* __restrict hp, const uint32_t* __restrict ip, const uint32_t* __restrict dp,
             const uint32_t* __restrict sub, uint32_t* __restrict hc, uint32_t* __restrict ic,
             uint8_t* __restrict drow, int64_t from, int64_t to, uint32_t open_i, uint32_t ext_i, uint32_t dead) {
  for (int64_t c = from; c <= to; ++c) {
    const uint32_t dh = hp[c - 1], di = ip[c - 1], dd = dp[c - 1];
    // Ties: the insertion state beats the aligned state, both beat the deletion state.
    const bool from_h = (dh < di) & (dh <= dd);
    const bool from_i = (di <= dh) & (di <= dd);
    const uint32_t hmin = from_h ? dh : (from_i ? di : dd);
    const uint32_t hv = std::min(hmin + sub[c], dead);
    const uint32_t ia = hp[c] + open_i, ib = ip[c] + ext_i;
    const uint32_t iv = std::min(ib <= ia ? ib : ia, dead);
    hc[c] = hv;
    ic[c] = iv;
    drow[c] = static_cast<uint8_t>((from_h ? 0u : (from_i ? 1u : 2u)) | (ib <= ia ? 4u : 0u));
  }
}

// One pass that takes every value above bound as unreachable. Returns the
// penalty and fills path, or -1 when every alignment costs more than bound.
int bounded_pass(nw_pruned_workspace& ws, const problem& p, uint32_t bound, std::string& path) {
  const int n = p.n, M = p.M;
  const size_t W = static_cast<size_t>(M) + 1;
  // Values above bound are stored as dead: still above bound, and small
  // enough that dead plus any cost fits.
  const uint32_t dead = bound + 1;
  std::fill(ws.rows.begin(), ws.rows.end(), dead);
  uint32_t* H[2] = {ws.rows.data(), ws.rows.data() + 3 * W};
  uint32_t* I[2] = {H[0] + W, H[1] + W};
  uint32_t* D[2] = {H[0] + 2 * W, H[1] + 2 * W};
  uint8_t* dirs = ws.dirs.get();
  const uint32_t match = static_cast<uint32_t>(p.s.match), open = static_cast<uint32_t>(p.s.open);
  const uint32_t extend = static_cast<uint32_t>(p.s.extend);

  // Row 0: every column is a free (or paid) start.
  H[0][0] = I[0][0] = D[0][0] = 0;
  int64_t live_lo = 0, live_hi = 0;  // live column span of the previous row
  for (int c = 1; c <= M; ++c) {
    const uint64_t d = p.fixed_start ? open + static_cast<uint64_t>(c - 1) * extend : 0;
    D[0][c] = static_cast<uint32_t>(std::min<uint64_t>(d, dead));
    if (d <= bound) live_hi = c;
  }
  // Columns each buffer computed last; everything else in it is dead.
  int64_t done_lo[2] = {0, 1}, done_hi[2] = {M, 0};

  for (int r = 1; r <= n; ++r) {
    const int b = r & 1;
    uint32_t *hc = H[b], *ic = I[b], *dc = D[b];
    const uint32_t *hp = H[b ^ 1], *ip = I[b ^ 1], *dp_ = D[b ^ 1];
    for (int64_t c = done_lo[b]; c <= done_hi[b]; ++c) hc[c] = ic[c] = dc[c] = dead;
    const uint64_t lead = static_cast<uint64_t>(open) + match + static_cast<uint64_t>(r - 1) * (match + extend);
    hc[0] = dc[0] = dead;
    ic[0] = static_cast<uint32_t>(std::min<uint64_t>(lead, dead));

    const bool near_start = !p.fixed_start && r <= p.end_len;
    const bool near_end = !p.fixed_end && r >= n - p.end_len;
    const uint32_t x = (near_start || near_end) ? static_cast<uint32_t>(p.s.mismatch) : extend;
    const bool free_end_row = r == n && !p.fixed_end;
    const uint32_t open_d = free_end_row ? 0 : open, ext_d = free_end_row ? 0 : x;
    const uint32_t open_i = open + match, ext_i = x + match;
    const int64_t lo = std::max<int64_t>(1, static_cast<int64_t>(r) - p.band);
    const int64_t hi = std::min<int64_t>(M, static_cast<int64_t>(r) - n + M + p.band);

    // H and I need a live cell above or up-left; past that only D runs on.
    const int64_t start = std::max({lo, live_lo, int64_t{1}});
    const int64_t full_end = std::min({hi, live_hi + 1, static_cast<int64_t>(p.real_cols)});
    int64_t first_live = ic[0] <= bound ? 0 : -1, last_live = first_live;
    uint32_t left_h = dead, left_d = dead;
    uint8_t* drow = dirs + static_cast<size_t>(r) * W;
    const uint32_t* sub = ws.profile.data() + static_cast<size_t>(p.read[r - 1]) * W;
    // H and I come from the row above alone, so they run first over the span.
    h_and_i(hp, ip, dp_, sub, hc, ic, drow, start, full_end, open_i, ext_i, dead);
    int64_t c = start;
    for (; c <= full_end; ++c) {
      const uint32_t da = left_h + open_d, db = left_d + ext_d;
      const uint32_t dv = std::min(db <= da ? db : da, dead);
      dc[c] = dv;
      drow[c] = static_cast<uint8_t>(drow[c] | (db <= da ? 2u << 4 : 0u));
      left_h = hc[c];
      left_d = dv;
      const bool live = std::min({left_h, ic[c], dv}) <= bound;
      first_live = (first_live < 0 && live) ? c : first_live;
      last_live = live ? c : last_live;
    }
    // D alone: beyond the live span above, or over window columns without a base.
    for (; c <= hi; ++c) {
      if (c > p.real_cols && !free_end_row) break;
      const uint32_t da = left_h + open_d, db = left_d + ext_d;
      const uint32_t dv = std::min(db <= da ? db : da, dead);
      hc[c] = ic[c] = dead;
      dc[c] = dv;
      drow[c] = static_cast<uint8_t>(db <= da ? 2 << 4 : 0);
      left_h = dead;
      left_d = dv;
      if (dv > bound) {
        ++c;
        break;
      }
      if (first_live < 0) first_live = c;
      last_live = c;
    }
    done_lo[b] = start;
    done_hi[b] = c - 1;
    // A row without a live value: every alignment costs more than bound.
    if (first_live < 0) return -1;
    live_lo = first_live;
    live_hi = last_live;
  }

  const int b = n & 1;
  const uint32_t eh = H[b][M], ei = I[b][M], ed = D[b][M];
  int state = eh < ei ? 0 : 1;
  uint32_t best = state == 0 ? eh : ei;
  if (ed < best) {
    state = 2;
    best = ed;
  }
  if (best > bound) return -1;

  path.reserve(static_cast<size_t>(n) + static_cast<size_t>(M));
  int r = n, c = M;
  while (r > 0 || c > 0) {
    if (r == 0) {
      path += '\2';
      --c;
      continue;
    }
    if (c == 0) {
      path += '\1';
      --r;
      continue;
    }
    const uint8_t d = dirs[static_cast<size_t>(r) * W + static_cast<size_t>(c)];
    if (state == 1) {
      path += '\1';
      state = (d >> 2) & 3;
      --r;
    } else if (state == 2) {
      path += '\2';
      state = (d >> 4) & 3;
      --c;
    } else {
      path += p.read[r - 1] == p.ref[c - 1] ? '\0' : '\3';
      state = d & 3;
      --r;
      --c;
    }
  }
  return static_cast<int>(best);
}

}  // namespace

bool nw_pruned_applies(const scores& s, int n, int M) {
  auto fits = [](int32_t v) { return v >= 0 && static_cast<uint32_t>(v) <= max_cost; };
  return n > 0 && M > 0 && fits(s.match) && fits(s.mismatch) && fits(s.open) && fits(s.extend);
}

bool nw_pruned_reserve(nw_pruned_workspace& ws, int n, int M) {
  const size_t cells = (static_cast<size_t>(n) + 1) * (static_cast<size_t>(M) + 1);
  if (cells <= ws.dir_capacity && ws.dirs) return true;
  ws.dirs.reset();
  ws.dir_capacity = 0;
  ws.dirs.reset(new (std::nothrow) uint8_t[cells]);
  if (!ws.dirs) return false;
  ws.dir_capacity = cells;
  return true;
}

int nw_align_pruned(nw_pruned_workspace& ws, const uint8_t* read, int n, const uint8_t* ref, int M,
                    int real_cols, const scores& s, int band, bool fixed_start, bool fixed_end,
                    unsigned int limit, int end_len, std::string& path) {
  path.clear();
  if (!in_band(n, M, n, M, band)) return -1;
  ws.rows.resize(6 * (static_cast<size_t>(M) + 1));
  // Substitution cost of each read base against each window column.
  const size_t W = static_cast<size_t>(M) + 1;
  ws.profile.resize(4 * W);
  for (uint8_t base = 0; base < 4; ++base) {
    uint32_t* row = ws.profile.data() + base * W;
    row[0] = 0;
    for (int c = 1; c <= M; ++c) row[c] = ref[c - 1] == base ? 0 : static_cast<uint32_t>(s.match + s.mismatch);
  }
  const problem p{read, n, ref, M, real_cols, s, band, fixed_start, fixed_end, end_len};
  // Penalties from nw_saturated on count as unreachable.
  const uint32_t final_bound = std::min<uint32_t>(limit, nw_saturated - 1);
  for (const uint32_t bound : first_bounds) {
    if (bound >= final_bound) break;
    const int got = bounded_pass(ws, p, bound, path);
    if (got >= 0) return got;
  }
  return bounded_pass(ws, p, final_bound, path);
}

}  // namespace dp
