// Engine choice, lane preparation and the scalar evaluation of the kernels.
#include "align/kernels/vector_sw_kernels.hpp"

#include <algorithm>

namespace vsw {

namespace {

// Picks scalar or vector arithmetic from the costs and the read length, and lays out the buffers
// the vector kernels work on. On the vector path prepare fills the workspace, job_of gathers
// pointers into it, and an SSE2 or AVX2 kernel runs on that job. Each such call overwrites the
// workspace, so two calls must not share one at the same time. The scalar functions read the raw
// bytes and sum in 64 bits in rows of their own, and so take over the costs and lengths that the
// lanes cannot hold.
constexpr int lane_slack = 16;  // room on each side for 16-lane loads
constexpr int64_t scalar_inf = int64_t{1} << 50;

bool is_base(int8_t b) { return b >= 0 && b <= 3; }

// Fills the lanes of the window and the read; returns whether padding lies
// inside the window.
bool prepare(workspace& ws, const int8_t* ref, int w, const int8_t* read, int n, int16_t pad) {
  ws.ref.assign(static_cast<size_t>(w) + 2 * lane_slack, pad);
  bool has_pad = false;
  for (int i = 0; i < w; ++i) {
    // Reversed so that a load at ref + (w - 1 - k) puts window column k - t in lane t: with w =
    // 100 and k = 10, element 89 + t is base 10 - t.
    const int8_t b = ref[w - 1 - i];
    has_pad |= !is_base(b);
    ws.ref[static_cast<size_t>(lane_slack + i)] = is_base(b) ? b : pad;
  }
  ws.read.assign(static_cast<size_t>(n) + 2 * lane_slack, nw_pad);
  for (int i = 0; i < n; ++i) ws.read[static_cast<size_t>(i)] = read[i];
  ws.h_row.resize(static_cast<size_t>(w) + 2 * lane_slack);
  ws.e_row.resize(static_cast<size_t>(w) + 2 * lane_slack);
  return has_pad;
}

// Must follow prepare, whose assign and resize may move the buffers these pointers go into.
lane_job job_of(workspace& ws, int w, int n, const costs& c) {
  return {ws.ref.data() + lane_slack, w, ws.read.data(), n, ws.h_row.data(), ws.e_row.data(), c};
}

bool use_avx2(engine e) { return e == engine::avx2 || (e == engine::automatic && avx2_available()); }

}  // namespace

bool avx2_available() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

bool nw_fits_16bit(const costs& c, int n) {
  const int64_t x = static_cast<int64_t>(c.match) - c.mismatch;
  if (c.del_open < 0 || c.del_ext < 0 || c.ins_open < 0 || c.ins_ext < 0 || c.match < 0 || x < 0)
    return false;
  const int64_t sum = static_cast<int64_t>(c.del_open) + c.del_ext + c.ins_open + c.ins_ext + c.match + x;
  // A cost sum of at most 800 added to unreachable gives at most 31800, still under the int16_t
  // limit of 32767.
  if (sum > 800) return false;
  // Largest real value: the left boundary of the last row plus a diagonal
  // run; every cost at most twice on top of it.
  const int64_t top = c.del_open + static_cast<int64_t>(n) * std::max<int64_t>(c.match + c.del_ext, x);
  // With both gap opens 6, both extensions 1, match 1 and mismatch -4, x is 5 and sum is 20. A
  // read of 6190 bases gives 30956 + 40 = 30996 and fits; 6191 bases give 31001 and do not.
  return top + 2 * sum < unreachable;
}

bool sw_fits_16bit(const costs& c, int n) {
  if (c.del_open < 0 || c.del_ext < 0 || c.ins_open < 0 || c.ins_ext < 0 || c.match < 0 || c.mismatch > 0)
    return false;
  // H is never below 0, so a gap state is at least -(open + ext); one more extension gives -(open
  // + 2 * ext), which this keeps at -2000 or above.
  if (static_cast<int64_t>(c.del_open) + 2 * c.del_ext > 2000) return false;
  if (static_cast<int64_t>(c.ins_open) + 2 * c.ins_ext > 2000) return false;
  if (c.mismatch < -2000) return false;
  // With match 5, a read of 5998 bases gives 29995 and passes; 5999 bases give 30000 and fail.
  return static_cast<int64_t>(c.match) * (n + 1) < 30000;
}

int nw_penalty(engine e, workspace& ws, const int8_t* ref, int w, const int8_t* read, int n, int limit,
               const costs& c) {
  if (n <= 0) return -1;
  // Trailing padding columns never feed a real cell.
  while (w > 0 && !is_base(ref[w - 1])) --w;
  if (w <= 0) return -1;
  if (e == engine::scalar || !nw_fits_16bit(c, n)) return nw_scalar(ref, w, read, n, limit, c);
  const bool has_pad = prepare(ws, ref, w, read, n, nw_pad);
  const lane_job job = job_of(ws, w, n, c);
  return use_avx2(e) ? nw_avx2(job, limit, has_pad) : nw_sse2(job, limit, has_pad);
}

int sw_score(engine e, workspace& ws, const int8_t* ref, int w, const int8_t* read, int n,
             const costs& c) {
  if (n <= 0 || w <= 0) return 0;
  // Must come before the trimming below, which relies on the cost signs sw_fits_16bit has checked;
  // other costs go to sw_scalar with the whole window.
  if (e == engine::scalar || !sw_fits_16bit(c, n)) return sw_scalar(ref, w, read, n, c);
  // With these costs no padding column can raise the best score.
  while (w > 0 && !is_base(ref[w - 1])) --w;
  if (w <= 0) return 0;
  // The returned flag is not needed: sw_pad differs from the base codes and from the read's
  // nw_pad, so padding just scores as a mismatch.
  prepare(ws, ref, w, read, n, sw_pad);
  const lane_job job = job_of(ws, w, n, c);
  return use_avx2(e) ? sw_avx2(job) : sw_sse2(job);
}

int nw_scalar(const int8_t* ref, int w, const int8_t* read, int n, int limit, const costs& c) {
  if (n <= 0 || w <= 0) return -1;
  const int64_t x = static_cast<int64_t>(c.match) - c.mismatch;
  std::vector<int64_t> up_h(static_cast<size_t>(w), 0), up_i(static_cast<size_t>(w), scalar_inf);
  std::vector<int64_t> h(static_cast<size_t>(w)), in(static_cast<size_t>(w));
  // The early stop looks at every eighth row, whatever the lane count of the engine.
  const int lanes = 8;
  // For n = 20 this is lane 3 and the last pass is 2, so rows 3 and 11 are tested against limit
  // and row 19 gives the result.
  const int result_lane = (n - 1) % lanes;
  const int last_pass = (n - 1) / lanes;
  int64_t row_min = scalar_inf;
  for (int r = 0; r < n; ++r) {
    // H(r-1, -1): the boundary, or 0 above the first row.
    const int64_t corner = r == 0 ? 0 : c.del_open + static_cast<int64_t>(c.match + c.del_ext) * r;
    int64_t left_h = scalar_inf, left_d = scalar_inf;
    row_min = scalar_inf;
    for (int col = 0; col < w; ++col) {
      const size_t k = static_cast<size_t>(col);
      // A padding column keeps these values, so no diagonal step or deletion can cross it cheaply.
      int64_t hv = scalar_inf, iv = scalar_inf, dv = scalar_inf;
      if (is_base(ref[col])) {
        const int64_t diag = col == 0 ? corner : (r == 0 ? 0 : up_h[k - 1]);
        const int64_t s = ref[col] == read[r] ? 0 : x;
        const int64_t open_from = r == 0 ? scalar_inf : up_h[k] + c.ins_open;
        iv = std::min(up_i[k], open_from) + c.match + c.ins_ext;
        dv = std::min(left_d + c.del_ext, left_h + c.del_open + c.del_ext);
        hv = std::min({diag + s, iv, dv});
      }
      h[k] = hv;
      in[k] = iv;
      left_h = hv;
      left_d = dv;
      row_min = std::min(row_min, hv);
    }
    if (r % lanes == result_lane && r / lanes < last_pass && row_min > limit) return -1;
    up_h.swap(h);
    up_i.swap(in);
  }
  // Costs may have been added to scalar_inf on the way, so anything from half of it up counts as
  // unreached.
  if (row_min >= scalar_inf / 2 || row_min > limit) return -1;
  return static_cast<int>(row_min);
}

int sw_scalar(const int8_t* ref, int w, const int8_t* read, int n, const costs& c) {
  if (n <= 0 || w <= 0) return 0;
  // Starting E at -ins_open makes extending cost the same as opening in row 0: with ins_open 6 and
  // ins_ext 1 both give -7. left_f does this for column 0.
  std::vector<int64_t> up_h(static_cast<size_t>(w), 0), up_e(static_cast<size_t>(w), -c.ins_open);
  std::vector<int64_t> h(static_cast<size_t>(w)), ev(static_cast<size_t>(w));
  int64_t best = 0;
  for (int r = 0; r < n; ++r) {
    int64_t left_h = 0, left_f = -c.del_open, diag = 0;
    for (int col = 0; col < w; ++col) {
      const size_t k = static_cast<size_t>(col);
      const int64_t e = std::max(up_h[k] - (c.ins_open + c.ins_ext), up_e[k] - c.ins_ext);
      const int64_t f = std::max(left_h - (c.del_open + c.del_ext), left_f - c.del_ext);
      const int64_t d = diag + (ref[col] == read[r] ? c.match : c.mismatch);
      const int64_t hv = std::max({int64_t{0}, e, f, d});
      diag = up_h[k];
      h[k] = hv;
      ev[k] = e;
      left_h = hv;
      left_f = f;
      best = std::max(best, hv);
    }
    up_h.swap(h);
    up_e.swap(ev);
  }
  return static_cast<int>(std::min<int64_t>(best, INT32_MAX));
}

int64_t sw_span_bound(const costs& c, int n) {
  if (n <= 0) return 0;
  if (c.del_ext <= 0 || c.del_open < 0 || c.ins_open < 0 || c.ins_ext < 0 || c.match < 0 || c.mismatch > 0)
    return -1;
  // A positive score needs the deletions to cost less than n matches earn;
  // every other column consumes a read base.
  return n + static_cast<int64_t>(n) * c.match / c.del_ext + 1;
}

void sw_column_best(const int8_t* ref, int w, const int8_t* read, int n, const costs& c, std::vector<int32_t>& best) {
  best.assign(static_cast<size_t>(std::max(w, 0)), 0);
  if (n <= 0 || w <= 0) return;
  std::vector<int64_t> up_h(static_cast<size_t>(w), 0), up_e(static_cast<size_t>(w), -c.ins_open);
  std::vector<int64_t> col_best(static_cast<size_t>(w), 0);
  for (int r = 0; r < n; ++r) {
    int64_t left_h = 0, left_f = -c.del_open, diag = 0;
    const int8_t base = read[r];
    for (int col = 0; col < w; ++col) {
      const size_t k = static_cast<size_t>(col);
      const int64_t e = std::max(up_h[k] - (c.ins_open + c.ins_ext), up_e[k] - c.ins_ext);
      const int64_t f = std::max(left_h - (c.del_open + c.del_ext), left_f - c.del_ext);
      const int64_t d = diag + (ref[col] == base ? c.match : c.mismatch);
      const int64_t hv = std::max({int64_t{0}, e, f, d});
      // Unlike sw_scalar, this updates the rows in place, so the old up_h[k] must be saved as the
      // next column's diagonal before hv replaces it.
      diag = up_h[k];
      up_h[k] = hv;
      up_e[k] = e;
      left_h = hv;
      left_f = f;
      col_best[k] = std::max(col_best[k], hv);
    }
  }
  for (size_t k = 0; k < best.size(); ++k) best[k] = static_cast<int32_t>(std::min<int64_t>(col_best[k], INT32_MAX));
}

}  // namespace vsw
