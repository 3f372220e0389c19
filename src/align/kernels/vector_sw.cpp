#include "align/kernels/vector_sw.hpp"

#include <new>

namespace {

constexpr int pad_bytes = 7;

void unpack_padded(const bit_DNA_t& seq, std::vector<int8_t>& out) {
  const uint64_t n = seq.size();
  out.assign(n + 2 * pad_bytes, static_cast<int8_t>(vsw::nw_pad));
  for (uint64_t i = 0; i < n; ++i) out[pad_bytes + i] = static_cast<int8_t>(seq.base(i));
}

}  // namespace

int vector_sw::sw_vector_setup(int window, const bit_DNA_t& fwd, const bit_DNA_t& rc) {
  release();
  if (window < 0 || fwd.size() > static_cast<uint64_t>(INT32_MAX / 2) || rc.size() != fwd.size()) return 1;
  try {
    win_len = window;
    read_len = static_cast<int32_t>(fwd.size());
    ref_buf.assign(static_cast<size_t>(win_len) + 2 * pad_bytes, static_cast<int8_t>(vsw::nw_pad));
    unpack_padded(fwd, read_fwd);
    unpack_padded(rc, read_rc);
    work.h_row.assign(static_cast<size_t>(win_len) + 32, 0);
    work.e_row.assign(static_cast<size_t>(win_len) + 32, 0);
  } catch (const std::bad_alloc&) {
    release();
    return 1;
  }
  set_up_ = true;
  return 0;
}

void vector_sw::release() {
  set_up_ = false;
  win_len = read_len = 0;
  std::vector<int8_t>().swap(ref_buf);
  std::vector<int8_t>().swap(read_fwd);
  std::vector<int8_t>().swap(read_rc);
  work = vsw::workspace();
}

int vector_sw::load_window(const bit_DNA_t& genome, unsigned int start, int8_t pad) {
  int8_t* out = ref_buf.data() + pad_bytes;
  const uint64_t g = genome.size();
  const uint64_t first = static_cast<uint64_t>(start) - 1;
  int real = 0;
  for (; real < win_len && first + static_cast<uint64_t>(real) < g; ++real)
    out[real] = static_cast<int8_t>(genome.base(first + static_cast<uint64_t>(real)));
  for (int c = real; c < win_len; ++c) out[c] = pad;
  return real;
}

vsw::costs vector_sw::kernel_costs() const {
  return {del_open, del_ext, ins_open, ins_ext, match, mismatch};
}

int vector_sw::get_nw_score(const bit_DNA_t& genome, unsigned int start, bool rc, int limit) {
  if (!set_up_ || start == 0) return -1;
  load_window(genome, start, static_cast<int8_t>(vsw::nw_pad));
  const int8_t* read = (rc ? read_rc : read_fwd).data() + pad_bytes;
  return vect_nw_diff_gap(ref_buf.data() + pad_bytes, win_len, read, read_len, limit);
}

int vector_sw::get_sw_score(const bit_DNA_t& genome, unsigned int start, bool rc) {
  if (!set_up_ || start == 0) return -1;
  load_window(genome, start, static_cast<int8_t>(vsw::sw_pad));
  const int8_t* read = (rc ? read_rc : read_fwd).data() + pad_bytes;
  return vect_sw_diff_gap(ref_buf.data() + pad_bytes, win_len, read, read_len);
}

int vector_sw::vect_nw_diff_gap(const int8_t* ref, int ref_len, const int8_t* read, int n, int limit) {
  return vsw::nw_penalty(vsw::engine::automatic, work, ref, ref_len, read, n, limit, kernel_costs());
}

int vector_sw::vect_sw_diff_gap(const int8_t* ref, int ref_len, const int8_t* read, int n) {
  return vsw::sw_score(vsw::engine::automatic, work, ref, ref_len, read, n, kernel_costs());
}
