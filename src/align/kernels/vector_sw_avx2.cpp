#include "align/kernels/vector_sw_kernels.hpp"
namespace vsw {
int nw_avx2(const lane_job& job, int limit, bool has_pad) { return nw_sse2(job, limit, has_pad); }
int sw_avx2(const lane_job& job) { return sw_sse2(job); }
}
