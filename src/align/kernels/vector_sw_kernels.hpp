// The scoring kernels behind vector_sw, on plain buffers: SSE2 (eight 16-bit
// lanes), AVX2 (sixteen, chosen at run time) and a scalar evaluation of the
// same recurrences that takes over when 16 bits cannot hold the scores.
//
// Global penalty (rows r are read bases, columns c window bases, costs >= 0):
//   H(-1, c) = 0, H(r, -1) = del_open + (match + del_ext)(r + 1), no gap opens
//   from row -1 or column -1;
//   I(r, c) = min(I(r-1, c), H(r-1, c) + ins_open) + match + ins_ext
//   D(r, c) = min(D(r, c-1) + del_ext, H(r, c-1) + del_open + del_ext)
//   H(r, c) = min(H(r-1, c-1) + s, I(r, c), D(r, c)), s = 0 or match - mismatch
// A padding column holds no alignment. The result is the least H of the last
// row; the rows are taken in passes of eight, and after every pass but the last
// whose row (n-1) mod 8 already exceeds limit the work ends with -1 (wider
// engines apply the same rule, so every engine gives the same answer).
//
// Local score: E and F are the vertical and horizontal gap states, a gap of L
// bases costs open + L * ext, H = max(0, E, F, H(r-1, c-1) + match or
// mismatch); padding never matches. The result is the largest H.
#pragma once

#include <cstdint>
#include <vector>

namespace vsw {

constexpr int16_t unreachable = 31000;  // H, I and D of a cell no alignment reaches
constexpr int16_t nw_pad = 254;         // reference padding of the global kernel, read padding of both
constexpr int16_t sw_pad = 255;         // reference padding of the local kernel

struct costs {
  int32_t del_open, del_ext, ins_open, ins_ext;
  int32_t match;     // match score
  int32_t mismatch;  // minus the substitution penalty
};

enum class engine { automatic, scalar, sse2, avx2 };

bool avx2_available();

// Whether every value of the recurrences stays inside 16-bit lanes for reads
// of n bases (and every cost is non-negative, which the early stop needs).
bool nw_fits_16bit(const costs& c, int n);
bool sw_fits_16bit(const costs& c, int n);

// Lane buffers of the SIMD kernels, kept between calls.
struct workspace {
  std::vector<int16_t> ref;    // the window reversed, padded on both sides
  std::vector<int16_t> read;   // the read, padded after its end
  std::vector<int16_t> h_row;  // H of the last row of the previous pass, per column
  std::vector<int16_t> e_row;  // I (or E) of the last row of the previous pass, per column
};

// ref holds w bytes (0-3 bases, anything else padding), read n base codes.
// The scalar engine and any case that does not fit 16 bits use plain arithmetic.
int nw_penalty(engine e, workspace& ws, const int8_t* ref, int w, const int8_t* read, int n, int limit,
               const costs& c);
int sw_score(engine e, workspace& ws, const int8_t* ref, int w, const int8_t* read, int n,
             const costs& c);

// Longest genome stretch a local alignment of a positive score can span for a
// read of n bases, or -1 when the costs set no bound (a free deletion base).
int64_t sw_span_bound(const costs& c, int n);
// best[i] = the largest local score of an alignment ending at column i of ref
// (w bases), for every i. Same recurrences as sw_score.
void sw_column_best(const int8_t* ref, int w, const int8_t* read, int n, const costs& c, std::vector<int32_t>& best);

// Kernel entry points on prepared lanes (see vector_sw_kernels.cpp).
struct lane_job {
  const int16_t* ref;  // ref[i] = window base w-1-i, padded for 16 lanes on both sides
  int w;               // window length (last column not padding)
  const int16_t* read;  // read bases, padded with nw_pad for 16 lanes past the end
  int n;                // read length, at least 1
  int16_t* h_row;       // w + 32 entries
  int16_t* e_row;       // w + 32 entries
  costs c;
};
int nw_sse2(const lane_job& job, int limit, bool has_pad);
int sw_sse2(const lane_job& job);
int nw_avx2(const lane_job& job, int limit, bool has_pad);
int sw_avx2(const lane_job& job);
int nw_scalar(const int8_t* ref, int w, const int8_t* read, int n, int limit, const costs& c);
int sw_scalar(const int8_t* ref, int w, const int8_t* read, int n, const costs& c);

}  // namespace vsw
