// Eight-lane SSE2 kernels: lane t holds read row 8p + t of pass p and, at step
// k, works on window column k - t, so each step is one anti-diagonal and needs
// no fix-up inside the vector. Moving one lane up gives the cell above; the
// previous step's shifted vector is the diagonal predecessor.
#include <emmintrin.h>

#include "align/kernels/vector_sw_kernels.hpp"

namespace vsw {

namespace {

// Scores a prepared lane_job eight read rows per pass, the global kernel keeping the least penalty
// and the local one the highest score. Lane 7 leaves its H and I (or E) for each column in h_row
// and e_row, and lane 0 of the next pass picks them up as its upper neighbours, so passes must run
// in order. Both kernels set these rows to their starting values first, whatever an earlier call
// left there. Only the global kernel can stop between passes.
constexpr int lanes = 8;

// The cast to uint16_t keeps a negative value from sign-extending into lane 1, where the OR in
// shift_in would turn that lane into all ones.
inline __m128i lane0(int16_t v) { return _mm_cvtsi32_si128(static_cast<uint16_t>(v)); }

// v moved up one lane, lane 0 taken from feed.
inline __m128i shift_in(__m128i v, int16_t feed) { return _mm_or_si128(_mm_slli_si128(v, 2), lane0(feed)); }

inline __m128i pick(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Goes through memory because t is a run-time value, while _mm_extract_epi16 needs a constant
// index.
inline int16_t lane_of(__m128i v, int t) {
  alignas(16) int16_t out[lanes];
  _mm_store_si128(reinterpret_cast<__m128i*>(out), v);
  return out[t];
}

inline __m128i load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

}  // namespace

int nw_sse2(const lane_job& job, int limit, bool has_pad) {
  const int w = job.w, n = job.n;
  const costs& c = job.c;
  const __m128i unr = _mm_set1_epi16(unreachable);
  const __m128i sub = _mm_set1_epi16(static_cast<int16_t>(c.match - c.mismatch));
  const __m128i ins_ext = _mm_set1_epi16(static_cast<int16_t>(c.match + c.ins_ext));
  const __m128i ins_open = _mm_set1_epi16(static_cast<int16_t>(c.ins_open + c.match + c.ins_ext));
  const __m128i del_ext = _mm_set1_epi16(static_cast<int16_t>(c.del_ext));
  const __m128i del_open = _mm_set1_epi16(static_cast<int16_t>(c.del_open + c.del_ext));
  const __m128i pad = _mm_set1_epi16(nw_pad);

  // Lane k alone, and the lanes above k (still left of the window at step k).
  __m128i only[lanes], above[lanes];
  for (int t = 0; t < lanes; ++t) {
    alignas(16) int16_t a[lanes], b[lanes];
    for (int u = 0; u < lanes; ++u) {
      a[u] = u == t ? -1 : 0;
      b[u] = u > t ? -1 : 0;
    }
    only[t] = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
    above[t] = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
  }

  const int rows_end = w + 2 * lanes;
  for (int i = 0; i < rows_end; ++i) {
    job.h_row[i] = 0;
    job.e_row[i] = unreachable;
  }
  const int result_lane = (n - 1) % lanes;
  const int passes = (n + lanes - 1) / lanes;
  // The step at which the result lane reaches the last column. With n = 20 and w = 100 the lane is
  // 3 and the step 102; earlier passes run on to step 106, where lane 7 reaches column 99.
  const int track_end = w - 1 + result_lane;

  for (int p = 0; p < passes; ++p) {
    const bool last = p == passes - 1;
    const int steps_end = last ? track_end : w + lanes - 2;
    const __m128i read = load(job.read + lanes * p);
    // The first row cannot open an insertion from above.
    const __m128i open_i = p == 0 ? _mm_insert_epi16(ins_open, unreachable, 0) : ins_open;
    // H(8p + t - 1, -1): the diagonal predecessor of lane t at column 0.
    alignas(16) int16_t left[lanes];
    for (int t = 0; t < lanes; ++t) {
      const int r = lanes * p + t - 1;
      left[t] = static_cast<int16_t>(r < 0 ? 0 : c.del_open + (c.match + c.del_ext) * (r + 1));
    }
    const __m128i boundary = _mm_load_si128(reinterpret_cast<const __m128i*>(left));

    __m128i h = unr, in = unr, d = unr, diag = unr, best = unr;
    for (int k = 0; k <= steps_end; ++k) {
      const __m128i ref = load(job.ref + (w - 1 - k));
      const __m128i s = _mm_andnot_si128(_mm_cmpeq_epi16(ref, read), sub);
      // Lane 7 reached column k at step k + 7 of the previous pass, hence the offset. At step 10
      // this reads entry 17, while entry 10, written below, was already read at step 3, so one
      // buffer can serve both passes.
      const __m128i up_h = shift_in(h, job.h_row[k + lanes - 1]);
      const __m128i up_i = shift_in(in, job.e_row[k + lanes - 1]);
      // Lane k enters column 0 at step k, and its diagonal predecessor is then the boundary rather
      // than a cell computed earlier.
      if (k < lanes) diag = pick(only[k], boundary, diag);
      in = _mm_min_epi16(_mm_add_epi16(up_i, ins_ext), _mm_add_epi16(up_h, open_i));
      // Needs h from the previous step, the same row one column to the left, so it must come
      // before h is replaced.
      d = _mm_min_epi16(_mm_add_epi16(d, del_ext), _mm_add_epi16(h, del_open));
      h = _mm_min_epi16(_mm_min_epi16(_mm_add_epi16(diag, s), d), in);
      if (k < lanes - 1) {
        // Lanes above k are still at negative columns; resetting them stops a deletion from
        // opening out of column -1.
        h = pick(above[k], unr, h);
        in = pick(above[k], unr, in);
        d = pick(above[k], unr, d);
      }
      // Without padding inside the window this can be skipped: the columns past its right edge
      // also hold padding, but values move only down and to the right, so they never reach a real
      // column.
      if (has_pad) {
        const __m128i none = _mm_cmpeq_epi16(ref, pad);
        h = pick(none, unr, h);
        in = pick(none, unr, in);
        d = pick(none, unr, d);
      }
      job.h_row[k] = static_cast<int16_t>(_mm_extract_epi16(h, lanes - 1));
      job.e_row[k] = static_cast<int16_t>(_mm_extract_epi16(in, lanes - 1));
      // Past track_end the result lane would be in columns beyond the window, whose values must
      // not count.
      if (k <= track_end) best = _mm_min_epi16(best, h);
      diag = up_h;
    }
    const int row_best = lane_of(best, result_lane);
    if (!last && row_best > limit) return -1;
    if (last) return row_best <= limit && row_best < unreachable ? row_best : -1;
  }
  // The last pass returns from inside the loop, so this is reached only when there is no pass to
  // run.
  return -1;
}

int sw_sse2(const lane_job& job) {
  const int w = job.w, n = job.n;
  const costs& c = job.c;
  const __m128i zero = _mm_setzero_si128();
  const __m128i gain = _mm_set1_epi16(static_cast<int16_t>(c.match - c.mismatch));
  const __m128i mis = _mm_set1_epi16(static_cast<int16_t>(c.mismatch));
  const __m128i ins_open = _mm_set1_epi16(static_cast<int16_t>(c.ins_open + c.ins_ext));
  const __m128i ins_ext = _mm_set1_epi16(static_cast<int16_t>(c.ins_ext));
  const __m128i del_open = _mm_set1_epi16(static_cast<int16_t>(c.del_open + c.del_ext));
  const __m128i del_ext = _mm_set1_epi16(static_cast<int16_t>(c.del_ext));

  const int rows_end = w + 2 * lanes;
  for (int i = 0; i < rows_end; ++i) {
    job.h_row[i] = 0;
    job.e_row[i] = static_cast<int16_t>(-c.ins_open);
  }
  const int passes = (n + lanes - 1) / lanes;
  __m128i best = zero;
  for (int p = 0; p < passes; ++p) {
    const bool last = p == passes - 1;
    const int steps_end = last ? w - 1 + (n - 1) % lanes : w + lanes - 2;
    const __m128i read = load(job.read + lanes * p);
    __m128i h = zero, e = _mm_set1_epi16(static_cast<int16_t>(-c.ins_open));
    __m128i f = _mm_set1_epi16(static_cast<int16_t>(-c.del_open)), diag = zero;
    for (int k = 0; k <= steps_end; ++k) {
      const __m128i ref = load(job.ref + (w - 1 - k));
      // Equal lanes get mismatch + (match - mismatch): with match 1 and mismatch -4 that is -4 + 5
      // = 1.
      const __m128i score = _mm_add_epi16(mis, _mm_and_si128(_mm_cmpeq_epi16(ref, read), gain));
      const __m128i up_h = shift_in(h, job.h_row[k + lanes - 1]);
      const __m128i up_e = shift_in(e, job.e_row[k + lanes - 1]);
      e = _mm_max_epi16(_mm_sub_epi16(up_h, ins_open), _mm_sub_epi16(up_e, ins_ext));
      f = _mm_max_epi16(_mm_sub_epi16(h, del_open), _mm_sub_epi16(f, del_ext));
      h = _mm_max_epi16(_mm_max_epi16(_mm_add_epi16(diag, score), zero), _mm_max_epi16(e, f));
      job.h_row[k] = static_cast<int16_t>(_mm_extract_epi16(h, lanes - 1));
      job.e_row[k] = static_cast<int16_t>(_mm_extract_epi16(e, lanes - 1));
      // All lanes may count here, even rows past the read's end and columns outside the window:
      // padding never matches, so with the cost signs sw_score requires such cells cannot exceed
      // the best real one.
      best = _mm_max_epi16(best, h);
      diag = up_h;
    }
  }
  int top = 0;
  for (int t = 0; t < lanes; ++t) top = lane_of(best, t) > top ? lane_of(best, t) : top;
  return top;
}

}  // namespace vsw
