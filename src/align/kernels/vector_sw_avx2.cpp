// Sixteen-lane AVX2 kernels, chosen at run time on processors that have it.
// The same anti-diagonal scheme as the SSE2 kernels with twice the rows per
// pass; the global kernel still checks its early stop on every eighth row, so
// both engines answer alike. Only these functions are compiled for AVX2.
#include <immintrin.h>

#include "align/kernels/vector_sw_kernels.hpp"

// Intrinsics can only be inlined into functions built for the same instruction set, so every
// helper needs this attribute as well as the kernels.
#define DUNMERE_AVX2 __attribute__((target("avx2")))

namespace vsw {

namespace {

constexpr int lanes = 16;

DUNMERE_AVX2 inline __m256i load(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// v moved up one lane, lane 0 taken from feed_row[7] (the lower half's top
// lane of a load that ends at the fed value).
DUNMERE_AVX2 inline __m256i shift_in(__m256i v, const int16_t* feed_row) {
  const __m256i feed = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(feed_row)));
  const __m256i carry = _mm256_permute2x128_si256(v, feed, 0x02);  // low: feed, high: v's low half
  // The byte shift works within each 128-bit half, so carry supplies the lane that crosses into
  // each: feed_row[7] for the low half and v's lane 7 for the high one.
  return _mm256_alignr_epi8(v, carry, 14);
}

DUNMERE_AVX2 inline __m256i pick(__m256i mask, __m256i yes, __m256i no) {
  return _mm256_blendv_epi8(no, yes, mask);
}

// Goes through memory because the extract instructions need a constant index. top_lane has one,
// and so can stay in registers for its use on every step.
DUNMERE_AVX2 inline int16_t lane_of(__m256i v, int t) {
  alignas(32) int16_t out[lanes];
  _mm256_store_si256(reinterpret_cast<__m256i*>(out), v);
  return out[t];
}

DUNMERE_AVX2 inline int16_t top_lane(__m256i v) {
  return static_cast<int16_t>(_mm_extract_epi16(_mm256_extracti128_si256(v, 1), 7));
}

}  // namespace

// Works in penalties, where a matched read base costs 0. A mismatch therefore costs match -
// mismatch, such as 5 + 15 = 20, and an inserted base adds the lost match to its extension, 5 + 2
// = 7. The 16-bit additions wrap, so unreachable must leave headroom for the costs added to it.
DUNMERE_AVX2 int nw_avx2(const lane_job& job, int limit, bool has_pad) {
  const int w = job.w, n = job.n;
  const costs& c = job.c;
  const __m256i unr = _mm256_set1_epi16(unreachable);
  const __m256i sub = _mm256_set1_epi16(static_cast<int16_t>(c.match - c.mismatch));
  const __m256i ins_ext = _mm256_set1_epi16(static_cast<int16_t>(c.match + c.ins_ext));
  const __m256i ins_open = _mm256_set1_epi16(static_cast<int16_t>(c.ins_open + c.match + c.ins_ext));
  const __m256i del_ext = _mm256_set1_epi16(static_cast<int16_t>(c.del_ext));
  const __m256i del_open = _mm256_set1_epi16(static_cast<int16_t>(c.del_open + c.del_ext));
  const __m256i pad = _mm256_set1_epi16(nw_pad);

  __m256i only[lanes], above[lanes];
  for (int t = 0; t < lanes; ++t) {
    alignas(32) int16_t a[lanes], b[lanes];
    for (int u = 0; u < lanes; ++u) {
      a[u] = u == t ? -1 : 0;
      b[u] = u > t ? -1 : 0;
    }
    only[t] = _mm256_load_si256(reinterpret_cast<const __m256i*>(a));
    above[t] = _mm256_load_si256(reinterpret_cast<const __m256i*>(b));
  }

  const int rows_end = w + 2 * lanes;
  for (int i = 0; i < rows_end; ++i) {
    // A zero row above the read lets the alignment begin at any window column without charge.
    job.h_row[i] = 0;
    job.e_row[i] = unreachable;
  }
  // Rows checked by the early stop: (n-1) mod 8 in each half of a pass.
  const int stop_lane = (n - 1) % 8;
  // With n = 100, stop_lane is 3, last_half is 12 and there are 7 passes: rows 3, 11, 19 and so on
  // are checked, and row 99 gives the answer.
  const int last_half = (n - 1) / 8;
  const int passes = (n + lanes - 1) / lanes;
  const int track_low = w - 1 + stop_lane, track_high = track_low + 8;

  for (int p = 0; p < passes; ++p) {
    const bool last = p == passes - 1;
    // A full pass runs until lane 15 has left the last column; the last pass ends once the final
    // read row has reached it.
    const int steps_end = last ? w - 1 + (n - 1 - lanes * p) : w + lanes - 2;
    const __m256i read = load(job.read + lanes * p);
    alignas(32) int16_t open_lanes[lanes], left[lanes];
    for (int t = 0; t < lanes; ++t) {
      open_lanes[t] = static_cast<int16_t>(p == 0 && t == 0 ? unreachable : c.ins_open + c.match + c.ins_ext);
      const int r = lanes * p + t - 1;
      left[t] = static_cast<int16_t>(r < 0 ? 0 : c.del_open + (c.match + c.del_ext) * (r + 1));
    }
    const __m256i open_i = p == 0 ? _mm256_load_si256(reinterpret_cast<const __m256i*>(open_lanes)) : ins_open;
    const __m256i boundary = _mm256_load_si256(reinterpret_cast<const __m256i*>(left));

    __m256i h = unr, in = unr, d = unr, diag = unr, best_low = unr, best_high = unr;
    for (int k = 0; k <= steps_end; ++k) {
      // job.ref is stored reversed, so lane t sees column k - t at step k. The loads reach 15
      // entries beyond either end of the window, which must be readable.
      const __m256i ref = load(job.ref + (w - 1 - k));
      const __m256i s = _mm256_andnot_si256(_mm256_cmpeq_epi16(ref, read), sub);
      // Lane 0 takes the row above from h_row[k + 15], since the previous pass stored lane 15's
      // column k - 15 at index k. Writes trail reads by 15 entries, so one row can be updated in
      // place.
      const __m256i up_h = shift_in(h, job.h_row + k + 8);
      const __m256i up_i = shift_in(in, job.e_row + k + 8);
      // Lane k enters column 0 at step k, and its diagonal neighbour lies left of the window, so
      // it comes from boundary.
      if (k < lanes) diag = pick(only[k], boundary, diag);
      in = _mm256_min_epi16(_mm256_add_epi16(up_i, ins_ext), _mm256_add_epi16(up_h, open_i));
      // h still holds the column to the left here, so d must be computed before h is replaced.
      d = _mm256_min_epi16(_mm256_add_epi16(d, del_ext), _mm256_add_epi16(h, del_open));
      h = _mm256_min_epi16(_mm256_min_epi16(_mm256_add_epi16(diag, s), d), in);
      if (k < lanes - 1) {
        h = pick(above[k], unr, h);
        in = pick(above[k], unr, in);
        d = pick(above[k], unr, d);
      }
      // Only padding inside the window needs this: lanes still left of it are masked above, and
      // values right of it never flow back into it.
      if (has_pad) {
        const __m256i none = _mm256_cmpeq_epi16(ref, pad);
        h = pick(none, unr, h);
        in = pick(none, unr, in);
        d = pick(none, unr, d);
      }
      job.h_row[k] = top_lane(h);
      job.e_row[k] = top_lane(in);
      // stop_lane passes the last column at track_low and its partner in the upper half eight
      // steps later. Splitting the minimum there keeps columns beyond the window out of both
      // results.
      if (k <= track_low) {
        best_low = _mm256_min_epi16(best_low, h);
      } else if (k <= track_high) {
        best_high = _mm256_min_epi16(best_high, h);
      }
      diag = up_h;
    }
    const int high_low = lane_of(best_low, 8 + stop_lane), high_high = lane_of(best_high, 8 + stop_lane);
    const int half_best[2] = {lane_of(best_low, stop_lane), high_low < high_high ? high_low : high_high};
    for (int half = 0; half < 2; ++half) {
      const int q = 2 * p + half;
      if (q < last_half && half_best[half] > limit) return -1;
      // The second test rejects a row that was never reached even when limit is as large as
      // unreachable.
      if (q == last_half) return half_best[half] <= limit && half_best[half] < unreachable ? half_best[half] : -1;
    }
  }
  // Reached only for an empty read, which makes no passes.
  return -1;
}

// Local scores in wrapping 16-bit lanes, so the match score times the read length must stay within
// 32767. An empty read makes no passes and scores 0.
DUNMERE_AVX2 int sw_avx2(const lane_job& job) {
  const int w = job.w, n = job.n;
  const costs& c = job.c;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i gain = _mm256_set1_epi16(static_cast<int16_t>(c.match - c.mismatch));
  const __m256i mis = _mm256_set1_epi16(static_cast<int16_t>(c.mismatch));
  const __m256i ins_open = _mm256_set1_epi16(static_cast<int16_t>(c.ins_open + c.ins_ext));
  const __m256i ins_ext = _mm256_set1_epi16(static_cast<int16_t>(c.ins_ext));
  const __m256i del_open = _mm256_set1_epi16(static_cast<int16_t>(c.del_open + c.del_ext));
  const __m256i del_ext = _mm256_set1_epi16(static_cast<int16_t>(c.del_ext));

  const int rows_end = w + 2 * lanes;
  for (int i = 0; i < rows_end; ++i) {
    job.h_row[i] = 0;
    // Extending from this value costs the same as opening from a zero cell: with 40 and 2, both
    // give -42. The starting e and f below follow the same rule.
    job.e_row[i] = static_cast<int16_t>(-c.ins_open);
  }
  const int passes = (n + lanes - 1) / lanes;
  __m256i best = zero;
  for (int p = 0; p < passes; ++p) {
    const bool last = p == passes - 1;
    const int steps_end = last ? w - 1 + (n - 1) % lanes : w + lanes - 2;
    const __m256i read = load(job.read + lanes * p);
    __m256i h = zero, e = _mm256_set1_epi16(static_cast<int16_t>(-c.ins_open));
    __m256i f = _mm256_set1_epi16(static_cast<int16_t>(-c.del_open)), diag = zero;
    for (int k = 0; k <= steps_end; ++k) {
      const __m256i ref = load(job.ref + (w - 1 - k));
      const __m256i score = _mm256_add_epi16(mis, _mm256_and_si256(_mm256_cmpeq_epi16(ref, read), gain));
      const __m256i up_h = shift_in(h, job.h_row + k + 8);
      const __m256i up_e = shift_in(e, job.e_row + k + 8);
      e = _mm256_max_epi16(_mm256_sub_epi16(up_h, ins_open), _mm256_sub_epi16(up_e, ins_ext));
      f = _mm256_max_epi16(_mm256_sub_epi16(h, del_open), _mm256_sub_epi16(f, del_ext));
      h = _mm256_max_epi16(_mm256_max_epi16(_mm256_add_epi16(diag, score), zero), _mm256_max_epi16(e, f));
      job.h_row[k] = top_lane(h);
      job.e_row[k] = top_lane(e);
      // Takes in every lane, even those outside the window or past the read's end. Padding in
      // job.read and job.ref must therefore equal neither a base nor each other, or it would score
      // as matches.
      best = _mm256_max_epi16(best, h);
      diag = up_h;
    }
  }
  int top = 0;
  for (int t = 0; t < lanes; ++t) top = lane_of(best, t) > top ? lane_of(best, t) : top;
  return top;
}

}  // namespace vsw
