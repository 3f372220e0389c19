/*
 * Scores one read against genome windows, leaving the recurrences to the vsw kernels and doing the
 * unpacking, padding and choice of windows here. sw_vector_setup must come first: it sizes ref_buf
 * and the carried rows for one window length, and each get_ call then overwrites ref_buf with its
 * own window. best_sw_window either calls get_sw_score for every start or scores one joined
 * stretch by column and works back to the window. The scoring calls share work, so an object can
 * serve only one at a time.
 */
#include "align/kernels/vector_sw.hpp"

#include <algorithm>
#include <new>

namespace {

// One less than the eight rows scored together: a group of eight that still touches a real base
// overhangs either end by at most seven.
constexpr int pad_bytes = 7;

void unpack_padded(const bit_DNA_t& seq, std::vector<int8_t>& out) {
  const uint64_t n = seq.size();
  out.assign(n + 2 * pad_bytes, static_cast<int8_t>(vsw::nw_pad));
  for (uint64_t i = 0; i < n; ++i) out[pad_bytes + i] = static_cast<int8_t>(seq.base(i));
}

}  // namespace

int vector_sw::sw_vector_setup(int window, const bit_DNA_t& fwd, const bit_DNA_t& rc) {
  // Dropping the old state first means a refused setup leaves the object not set up. The six
  // scores are untouched, so they may be set before this call.
  release();
  if (window < 0 || fwd.size() > static_cast<uint64_t>(INT32_MAX / 2) || rc.size() != fwd.size()) return 1;
  try {
    win_len = window;
    read_len = static_cast<int32_t>(fwd.size());
    ref_buf.assign(static_cast<size_t>(win_len) + 2 * pad_bytes, static_cast<int8_t>(vsw::nw_pad));
    unpack_padded(fwd, read_fwd);
    unpack_padded(rc, read_rc);
    // The AVX2 kernels initialise w + 2 * 16 entries of each carried row, hence the 32 beyond the
    // window.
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
  // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
  // capacity.
  std::vector<int8_t>().swap(ref_buf);
  std::vector<int8_t>().swap(read_fwd);
  std::vector<int8_t>().swap(read_rc);
  work = vsw::workspace();
  std::vector<int8_t>().swap(stretch_);
  std::vector<int32_t>().swap(column_best_);
}

int vector_sw::load_window(const bit_DNA_t& genome, unsigned int start, int8_t pad) {
  int8_t* out = ref_buf.data() + pad_bytes;
  const uint64_t g = genome.size();
  const uint64_t first = static_cast<uint64_t>(start) - 1;
  int real = 0;
  for (; real < win_len && first + static_cast<uint64_t>(real) < g; ++real)
    out[real] = static_cast<int8_t>(genome.base(first + static_cast<uint64_t>(real)));
  // Overwrites what the previous window left behind. The kernels tell absent bases by this value,
  // so the get_ calls can ignore the returned count.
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

vector_sw::window_best vector_sw::best_sw_window(const bit_DNA_t& genome, int64_t first, int64_t end, int64_t step,
                                                 bool rc) {
  window_best best;
  scan_windows = scan_stretch = 0;
  const int64_t g = static_cast<int64_t>(genome.size());
  if (!set_up_ || step < 1 || first < 1) return best;
  const int64_t last_start = std::min(end - 1, g);
  if (last_start < first) return best;
  // end is exclusive. With first 1, end 100 and step 10 on a longer genome, last_start is 99,
  // there are 10 windows and the last one starts at 91.
  const int64_t windows = (last_start - first) / step + 1;
  const int64_t last = first + (windows - 1) * step;
  const int64_t stretch_end = std::min(last + win_len - 1, g);
  const int64_t span = vsw::sw_span_bound(kernel_costs(), read_len);
  // One stretch serves when every alignment a window can hold fits a window
  // that starts within a step of it, and it costs less than the windows.
  const bool one_stretch = span >= 0 && win_len >= span + step && stretch_end - first + 1 <= INT32_MAX &&
                           (stretch_end - first + 1) * 8 < windows * win_len;
  // The test charges a stretch column eight times a window column. With win_len 500, step 10 and
  // 100 windows the stretch is 1490 bases, and 11920 is below 50000, so one stretch is used if
  // span is at most 490.
  if (!one_stretch) {
    for (int64_t p = first; p <= last; p += step) {
      const int x = get_sw_score(genome, static_cast<unsigned int>(p), rc);
      ++scan_windows;
      // The strict comparison keeps the earliest start among equal scores; the column scan below
      // keeps the leftmost column in the same way.
      if (x > best.score) {
        best.score = x;
        best.pos = static_cast<uint32_t>(p);
      }
    }
    return best;
  }
  // The first window holding a best alignment is the first whose end reaches
  // the first column where a best alignment ends: the alignment's span fits
  // between that window's start and its end.
  const int w = static_cast<int>(stretch_end - first + 1);
  stretch_.resize(static_cast<size_t>(w));
  for (int i = 0; i < w; ++i) stretch_[static_cast<size_t>(i)] = static_cast<int8_t>(genome.base(static_cast<uint64_t>(first - 1 + i)));
  scan_stretch = w;
  const int8_t* read = (rc ? read_rc : read_fwd).data() + pad_bytes;
  vsw::sw_column_best(stretch_.data(), w, read, read_len, kernel_costs(), column_best_);
  int64_t at = -1;
  for (int i = 0; i < w; ++i)
    if (column_best_[static_cast<size_t>(i)] > best.score) {
      best.score = column_best_[static_cast<size_t>(i)];
      at = i;
    }
  if (at < 0) return best;
  const int64_t end_col = first + at;  // genome position of that column
  const int64_t need = end_col - win_len + 1;  // a window must start here or later to reach it
  // Rounds up to the next start on the step grid. With first 1000, win_len 500, step 150 and
  // end_col 1699, need is 1200 and k is 349 / 150 = 2: the window at 1300 reaches the column,
  // while the one at 1150 ends at 1649.
  const int64_t k = need <= first ? 0 : (need - first + step - 1) / step;
  best.pos = static_cast<uint32_t>(first + std::min(k, windows - 1) * step);
  return best;
}

int vector_sw::vect_nw_diff_gap(const int8_t* ref, int ref_len, const int8_t* read, int n, int limit) {
  return vsw::nw_penalty(vsw::engine::automatic, work, ref, ref_len, read, n, limit, kernel_costs());
}

int vector_sw::vect_sw_diff_gap(const int8_t* ref, int ref_len, const int8_t* read, int n) {
  return vsw::sw_score(vsw::engine::automatic, work, ref, ref_len, read, n, kernel_costs());
}
