// Banded global and local alignment with traceback, written once over any pair
// of sequences: the packed aligners (sw_nw) and the lab commands' string
// aligners run the same recurrences and differ only in how bases compare.
//
// Rows r = 1..n are read positions, columns c = 1..M window positions; a cell is
// computed only when n - M - band <= r - c <= band. Paths hold one code per
// alignment column (0 match, 1 insertion, 2 deletion, 3 mismatch), written from
// the alignment end backwards.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace dp {

// Global matrix cell: best penalty ending in the aligned (h), insertion (i) and
// deletion (d) state, each stored as penalty * 4 + the state it came from.
struct nw_cell {
  uint32_t h, i, d;
};

// Local matrix cell: best score (h), vertical-gap (e) and horizontal-gap (f) state.
struct sw_cell {
  int32_t h, e, f;
};

struct scores {
  int32_t match;     // match score
  int32_t mismatch;  // substitution penalty
  int32_t open;      // cost of the first gap base
  int32_t extend;    // cost of each further gap base
};

// Marks a state no alignment reaches; stored as is, so it decodes to
// nw_unreachable / 4, and every sum that reaches that value saturates there.
constexpr uint32_t nw_unreachable = 999999999;
constexpr uint32_t nw_saturated = nw_unreachable / 4;

inline bool in_band(int r, int c, int n, int M, int band) {
  const int64_t diag = static_cast<int64_t>(r) - c;
  return static_cast<int64_t>(n) - M - band <= diag && diag <= band;
}

inline uint32_t penalty_of(uint32_t stored) { return stored >> 2; }
inline uint32_t encode(uint64_t penalty, uint32_t from) {
  return static_cast<uint32_t>(std::min<uint64_t>(penalty, nw_saturated)) * 4 + from;
}

// Global in the read, free or anchored at the window ends. Columns past
// real_cols hold no base: nothing aligns to them and only the free end of the
// last row passes over them. Returns the penalty, or -1 with an empty path when
// a row's best exceeds limit, the end cell lies outside the band, or the best
// alignment costs more than limit.
template <class Equal>
int nw_align(nw_cell* m, int n, int M, int real_cols, const scores& s, int band, bool fixed_start,
             bool fixed_end, unsigned int limit, int end_len, Equal equal, std::string& path) {
  path.clear();
  if (n < 0 || M < 0 || !in_band(n, M, n, M, band)) return -1;
  const size_t W = static_cast<size_t>(M) + 1;
  auto at = [&](int r, int c) -> nw_cell& { return m[static_cast<size_t>(r) * W + static_cast<size_t>(c)]; };
  const uint64_t mis_cost = static_cast<uint64_t>(s.match) + s.mismatch;

  at(0, 0) = {0, 0, 0};
  for (int r = 1; r <= n; ++r) {
    const uint64_t lead = static_cast<uint64_t>(s.open) + s.match +
                          static_cast<uint64_t>(r - 1) * (static_cast<uint64_t>(s.match) + s.extend);
    at(r, 0) = {nw_unreachable, encode(lead, 1), nw_unreachable};
  }
  for (int c = 1; c <= M; ++c) {
    const uint64_t d = fixed_start ? s.open + static_cast<uint64_t>(c - 1) * s.extend : 0;
    at(0, c) = {nw_unreachable, nw_unreachable, encode(d, 2)};
  }

  const nw_cell unreachable_cell{nw_unreachable, nw_unreachable, nw_unreachable};
  for (int r = 1; r <= n; ++r) {
    const bool near_start = !fixed_start && r <= end_len;
    const bool near_end = !fixed_end && r >= n - end_len;
    const uint64_t x = (near_start || near_end) ? s.mismatch : s.extend;
    const bool free_end_row = r == n && !fixed_end;
    const uint64_t open_d = free_end_row ? 0 : s.open, ext_d = free_end_row ? 0 : x;
    const uint64_t open_i = static_cast<uint64_t>(s.open) + s.match, ext_i = x + s.match;
    const int64_t lo = std::max<int64_t>(1, static_cast<int64_t>(r) - band);
    const int64_t hi = std::min<int64_t>(M, static_cast<int64_t>(r) - n + M + band);
    // Sources outside the band: the cell to the left of the band's first
    // column and the cell above its last one.
    const int64_t left_from = static_cast<int64_t>(r) - band + 1;
    const int64_t up_to = static_cast<int64_t>(r) - 1 - n + M + band;
    nw_cell* cur = m + static_cast<size_t>(r) * W;
    const nw_cell* prev = cur - W;
    uint32_t row_min = penalty_of(cur[0].i);
    // The cell to the left, carried in registers.
    uint32_t left_h = nw_saturated, left_d = nw_saturated;
    if (lo <= hi && lo >= left_from) {
      left_h = penalty_of(cur[lo - 1].h);
      left_d = penalty_of(cur[lo - 1].d);
    }
    for (int64_t c64 = lo; c64 <= hi; ++c64) {
      const int c = static_cast<int>(c64);
      nw_cell& cell = cur[c];
      const uint64_t da = left_h + open_d, db = left_d + ext_d;
      const uint32_t dv = db <= da ? encode(db, 2) : encode(da, 0);
      if (c > real_cols) {
        cell.h = cell.i = nw_unreachable;
        cell.d = free_end_row ? dv : nw_unreachable;
        left_h = nw_saturated;
        left_d = penalty_of(cell.d);
        row_min = std::min(row_min, left_d);
        continue;
      }
      const nw_cell& up = c64 <= up_to ? prev[c] : unreachable_cell;
      const nw_cell& diag = prev[c - 1];
      const uint32_t dh = penalty_of(diag.h), di = penalty_of(diag.i), dd = penalty_of(diag.d);
      const uint64_t sub = equal(r - 1, c - 1) ? 0 : mis_cost;
      // Ties: the insertion state beats the aligned state, both beat the deletion state.
      const bool from_h = (dh < di) & (dh <= dd);
      const bool from_i = (di <= dh) & (di <= dd);
      const uint32_t hv = from_h ? dh : (from_i ? di : dd);
      cell.h = encode(hv + sub, from_h ? 0 : (from_i ? 1 : 2));
      const uint64_t ia = penalty_of(up.h) + open_i, ib = penalty_of(up.i) + ext_i;
      cell.i = ib <= ia ? encode(ib, 1) : encode(ia, 0);
      cell.d = dv;
      left_h = penalty_of(cell.h);
      left_d = penalty_of(dv);
      row_min = std::min({row_min, left_h, penalty_of(cell.i), left_d});
    }
    if (row_min > limit) return -1;
  }

  const nw_cell& end = at(n, M);
  int state = penalty_of(end.h) < penalty_of(end.i) ? 0 : 1;
  uint32_t best = state == 0 ? penalty_of(end.h) : penalty_of(end.i);
  if (penalty_of(end.d) < best) {
    state = 2;
    best = penalty_of(end.d);
  }
  if (best >= nw_saturated || best > limit) return -1;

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
    const nw_cell& cell = at(r, c);
    if (state == 1) {
      path += '\1';
      state = static_cast<int>(cell.i & 3);
      --r;
    } else if (state == 2) {
      path += '\2';
      state = static_cast<int>(cell.d & 3);
      --c;
    } else {
      path += equal(r - 1, c - 1) ? '\0' : '\3';
      state = static_cast<int>(cell.h & 3);
      --r;
      --c;
    }
  }
  return static_cast<int>(best);
}

// Outcome of a local alignment.
struct sw_result {
  int score = 0;     // best local score (0 when nothing scores)
  int stop_row = 0;  // read bases before the first aligned one
  int stop_col = 0;  // window bases before the first aligned one
  int best_row = 0;  // 1-based read position of the last aligned base
};

// Local alignment; a gap of L bases costs open + (L - 1) * extend. Columns past
// real_cols hold no base and score nothing. With diagonal_wins_ties a diagonal
// step equal to the horizontal gap (and above the vertical one) is taken.
template <bool diagonal_wins_ties, class Equal>
sw_result sw_align(sw_cell* m, uint8_t* dirs, int n, int M, int real_cols, const scores& s, int band,
                   Equal equal, std::string& path) {
  path.clear();
  sw_result out;
  if (n <= 0 || M <= 0) return out;
  const size_t W = static_cast<size_t>(M) + 1;
  auto at = [&](int r, int c) -> sw_cell& { return m[static_cast<size_t>(r) * W + static_cast<size_t>(c)]; };
  auto dir = [&](int r, int c) -> uint8_t& {
    return dirs[static_cast<size_t>(r - 1) * static_cast<size_t>(M) + static_cast<size_t>(c - 1)];
  };
  constexpr int32_t outside = -9999;
  for (int c = 0; c <= M; ++c) at(0, c) = {0, 0, 0};
  for (int r = 1; r <= n; ++r) at(r, 0) = {0, 0, 0};

  int best = 0, best_r = 0, best_c = 0;
  for (int r = 1; r <= n; ++r) {
    const int64_t lo64 = std::max<int64_t>(1, static_cast<int64_t>(r) - band);
    const int64_t hi64 = std::min<int64_t>(M, static_cast<int64_t>(r) - n + M + band);
    for (int64_t c64 = lo64; c64 <= hi64; ++c64) {
      const int c = static_cast<int>(c64);
      sw_cell& cell = at(r, c);
      if (c > real_cols) {
        cell = {0, outside, outside};
        dir(r, c) = 3;
        continue;
      }
      const bool same = equal(r - 1, c - 1);
      int32_t e = outside, f = outside;
      if (in_band(r - 1, c, n, M, band)) {
        const sw_cell& up = at(r - 1, c);
        e = std::max(up.e - s.extend, up.h - s.open);
      }
      if (in_band(r, c - 1, n, M, band)) {
        const sw_cell& left = at(r, c - 1);
        f = std::max(left.f - s.extend, left.h - s.open);
      }
      const int32_t d = at(r - 1, c - 1).h + (same ? s.match : -s.mismatch);
      int32_t h;
      uint8_t code;
      if (d <= 0 && e <= 0 && f <= 0) {
        h = 0;
        code = same ? 0 : 3;
      } else if (d > e && (diagonal_wins_ties ? d >= f : d > f)) {
        h = d;
        code = same ? 0 : 3;
      } else if (f > e && f >= d) {
        h = f;
        code = 2;
      } else {
        h = e;
        code = 1;
      }
      cell = {h, e, f};
      dir(r, c) = code;
      if (h > best) {
        best = h;
        best_r = r;
        best_c = c;
      }
    }
  }

  int r = best_r, c = best_c;
  while (r > 0 && c > 0 && at(r, c).h >= 1) {
    const uint8_t code = dir(r, c);
    path += static_cast<char>(code);
    if (code == 1) {
      --r;
    } else if (code == 2) {
      --c;
    } else {
      --r;
      --c;
    }
  }
  out.score = best;
  out.stop_row = r;
  out.stop_col = c;
  out.best_row = best_r;
  return out;
}

}  // namespace dp
