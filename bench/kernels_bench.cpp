// Cell updates per second of the vector scorer, the path aligner and the plain
// evaluation, beside parasail's 16-bit striped kernels on the same windows.
// Built and run by bench/kernels.sh.
#include <parasail.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "align/kernels/sw_nw.hpp"
#include "align/kernels/vector_sw.hpp"
#include "align/kernels/vector_sw_kernels.hpp"
#include "seq/bit_dna.hpp"

namespace {

// One window size to measure, in bases; read_len times win_len is the number of cells a kernel is
// credited with per call.
struct task {
  int read_len, win_len;
};

// Seconds on a clock that never steps back, so only differences between two calls mean anything.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs work(i) over the windows until at least min_seconds have passed;
// returns millions of cell updates per second.
double rate(const std::function<long long(int)>& work, int windows, double cells_per_window,
            double min_seconds, long long& checksum) {
  // The clock is read only after a full sweep, so its cost is spread over every window and each
  // window weighs the same. At least one sweep runs, even with min_seconds 0. For example, 1000
  // sweeps of 200 windows of 22000 cells in 0.5 s give 8800 Mcells/s.
  long long calls = 0;
  const double t0 = now();
  double t = t0;
  do {
    // Summing every result into the checksum, which main prints, keeps the compiler from dropping
    // the work being timed.
    for (int i = 0; i < windows; ++i) checksum += work(i);
    calls += windows;
    t = now();
  } while (t - t0 < min_seconds);
  return calls * cells_per_window / (t - t0) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  // The time is spent per measurement, not per run: with AVX2 there are 16 measurements for each
  // of the two window sizes, so the default takes at least 16 s. An argument that is not a number
  // makes std::stod throw.
  const double min_seconds = argc > 1 ? std::stod(argv[1]) : 0.5;
  unsigned char table[256];
  build_mm_table(table);
  // A fixed seed gives the same genome and windows on every run, so figures from two builds can be
  // compared. Packing the genome has a generator of its own, so it cannot shift the draws that
  // pick the windows.
  MT_random rng(0);
  std::string genome_text(2000000, 'A');
  for (auto& c : genome_text) c = "ACGT"[rng.genrand64_int64() & 3];
  MT_random pack_rng(0);
  const bit_DNA_t genome(genome_text, pack_rng, table);
  // Match 5 and mismatch -15, the same as the last two values of costs below, so that parasail
  // scores the same problem.
  parasail_matrix_t* matrix = parasail_matrix_create("ACGT", 5, -15);

  long long checksum = 0;
  std::printf("%-10s %-34s %12s %10s\n", "window", "kernel", "Mcells/s", "vs scalar");
  for (const task t : {task{100, 220}, task{250, 370}}) {
    const int windows = 200;
    // Full matrix size, 22000 cells for 100x220. It is credited even to kernels that compute only
    // a band or stop early, so their rates are effective speeds, not cells really touched.
    const double cells = static_cast<double>(t.read_len) * t.win_len;
    // Each read comes from the middle of its window with two substitutions and a 3-base deletion.
    std::vector<unsigned> starts(windows);
    std::vector<std::string> reads(windows), read_rcs(windows), window_text(windows);
    std::vector<std::vector<int8_t>> window_codes(windows), read_codes(windows);
    for (int i = 0; i < windows; ++i) {
      // Starts are 1-based, hence the -1 in each substr. Keeping 1000 bases clear of the genome's
      // end means that neither the window (at most 370) nor the read cut from it is ever
      // shortened.
      starts[i] = 1 + static_cast<unsigned>(rng.genrand64_int64() % (genome_text.size() - 1000));
      window_text[i] = genome_text.substr(starts[i] - 1, static_cast<size_t>(t.win_len));
      // Both sizes give 60 spare bases on each side: (220 - 100) / 2 and (370 - 250) / 2.
      const int slack = (t.win_len - t.read_len) / 2;
      // Three bases more than the read length are taken because the erase below removes three: 103
      // become 100, with the gap after base 50.
      std::string r = genome_text.substr(starts[i] - 1 + slack, static_cast<size_t>(t.read_len) + 3);
      r.erase(static_cast<size_t>(t.read_len / 2), 3);
      r[10] = r[10] == 'A' ? 'C' : 'A';
      r[static_cast<size_t>(t.read_len) - 20] = 'G';
      reads[i] = r;
      // Reverse complement: the text is reversed here and each base swapped on the next line,
      // where the last branch can take T for granted because the reads hold only A, C, G and T.
      read_rcs[i] = std::string(r.rbegin(), r.rend());
      for (auto& c : read_rcs[i]) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
      // The kernels called directly take one code per byte, while vector_sw and sw_nw take the
      // packed forms made below; both come from the same text.
      for (char c : window_text[i]) window_codes[i].push_back(static_cast<int8_t>(base_code(c)));
      for (char c : r) read_codes[i].push_back(static_cast<int8_t>(base_code(c)));
    }
    std::vector<bit_DNA_t> packed(windows), packed_rc(windows);
    for (int i = 0; i < windows; ++i) {
      MT_random u(0);
      packed[i] = bit_DNA_t(reads[i], u, table);
      packed_rc[i] = bit_DNA_t(read_rcs[i], u, table);
    }
    const vsw::costs costs{40, 2, 40, 2, 5, -15};
    // Shared by all the direct kernel calls, which is fine only because they run one after another
    // on this thread.
    vsw::workspace ws;
    const std::string label = std::to_string(t.read_len) + "x" + std::to_string(t.win_len);
    auto row = [&](const char* name, double mcells, double scalar) {
      if (scalar > 0)
        std::printf("%-10s %-34s %12.0f %9.1fx\n", label.c_str(), name, mcells, mcells / scalar);
      else
        std::printf("%-10s %-34s %12.0f %10s\n", label.c_str(), name, mcells, "");
    };

    auto nw_engine = [&](vsw::engine e, int limit) {
      // e and limit are copied because they are parameters that end when this outer call returns;
      // the rest is captured by reference and lives as long as the loop body.
      return [&, e, limit](int i) {
        return static_cast<long long>(vsw::nw_penalty(e, ws, window_codes[i].data(), t.win_len,
                                                      read_codes[i].data(), t.read_len, limit, costs));
      };
    };
    auto sw_engine = [&](vsw::engine e) {
      return [&, e](int i) {
        return static_cast<long long>(
            vsw::sw_score(e, ws, window_codes[i].data(), t.win_len, read_codes[i].data(), t.read_len, costs));
      };
    };
    // The scalar rates come first as they are the divisors of the last column: nw_scalar for the
    // global and path rows, sw_scalar for the local ones.
    const double nw_scalar = rate(nw_engine(vsw::engine::scalar, 30000), windows, cells, min_seconds, checksum);
    const double sw_scalar = rate(sw_engine(vsw::engine::scalar), windows, cells, min_seconds, checksum);

    // get_nw_score / get_sw_score: one setup per read, as the aligner does.
    vector_sw v;
    std::vector<vector_sw> per_read(windows);
    // Setup is done before rate starts its clock, so the get_* figures cover scoring alone.
    for (int i = 0; i < windows; ++i) per_read[i].sw_vector_setup(t.win_len, packed[i], packed_rc[i]);
    const double get_nw = rate(
        [&](int i) { return static_cast<long long>(per_read[i].get_nw_score(genome, starts[i], false, 30000)); },
        windows, cells, min_seconds, checksum);
    const double get_nw_cap = rate(
        [&](int i) { return static_cast<long long>(per_read[i].get_nw_score(genome, starts[i], false, 50)); },
        windows, cells, min_seconds, checksum);
    const double get_sw = rate(
        [&](int i) { return static_cast<long long>(per_read[i].get_sw_score(genome, starts[i], false)); },
        windows, cells, min_seconds, checksum);
    const double nw_sse2 = rate(nw_engine(vsw::engine::sse2, 30000), windows, cells, min_seconds, checksum);
    const double sw_sse2 = rate(sw_engine(vsw::engine::sse2), windows, cells, min_seconds, checksum);
    // Zero marks a kernel that was not run, and its row is then left out. The check must come
    // before the calls, since AVX2 instructions fault on a processor without them.
    double nw_avx2 = 0, sw_avx2 = 0;
    if (vsw::avx2_available()) {
      nw_avx2 = rate(nw_engine(vsw::engine::avx2, 30000), windows, cells, min_seconds, checksum);
      sw_avx2 = rate(sw_engine(vsw::engine::avx2), windows, cells, min_seconds, checksum);
    }

    // nw_path with the worker's band (the window minus the read, halved, minus 5).
    std::vector<sw_nw> paths(windows);
    // Gives 55 for both sizes: (220 - 100 - 20) / 2 + 5 and (370 - 250 - 20) / 2 + 5.
    const int band = (t.win_len - t.read_len - 20) / 2 + 5;
    for (int i = 0; i < windows; ++i) paths[i].setup_read_reference(packed[i], packed_rc[i], t.win_len, band);
    std::string path;
    const double nw_path = rate(
        [&](int i) {
          // A fresh copy for each call, so that starts[i] still holds the window start on the next
          // sweep whatever nw_path does with its argument.
          unsigned start = starts[i];
          return static_cast<long long>(paths[i].nw_path(path, genome, start, 0, false, false, 100000, 5));
        },
        windows, cells, min_seconds, checksum);
    // The same reads with a substitution every 8 bases: too dear for the cheap
    // first bounds, so every penalty bound up to the limit is tried.
    std::vector<sw_nw> dear(windows);
    for (int i = 0; i < windows; ++i) {
      std::string r = reads[i];
      // Positions 4, 12, 20 and so on always change, as A becomes C and anything else A: 12
      // substitutions in a read of 100 and 31 in one of 250, on top of the edits made before. The
      // reverse complement has to be rebuilt from the altered read.
      for (size_t k = 4; k < r.size(); k += 8) r[k] = r[k] == 'A' ? 'C' : 'A';
      std::string rc(r.rbegin(), r.rend());
      for (auto& c : rc) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
      MT_random u(0);
      dear[i].setup_read_reference(bit_DNA_t(r, u, table), bit_DNA_t(rc, u, table), t.win_len, band);
    }
    const double nw_path_dear = rate(
        [&](int i) {
          unsigned start = starts[i];
          return static_cast<long long>(dear[i].nw_path(path, genome, start, 0, false, false, 100000, 5));
        },
        windows, cells, min_seconds, checksum);

    // parasail: profile per read, then the window; semi-global with free window ends (sg_dx),
    // global (nw) and local (sw), best instruction set and SSE4.1.
    std::vector<parasail_profile_t*> prof(windows), prof_sse(windows);
    for (int i = 0; i < windows; ++i) {
      // A striped profile is laid out for one vector width, so the SSE4.1 kernels need their own
      // and cannot share the one made for the best instruction set.
      prof[i] = parasail_profile_create_16(reads[i].c_str(), t.read_len, matrix);
      prof_sse[i] = parasail_profile_create_sse_128_16(reads[i].c_str(), t.read_len, matrix);
    }
    using pfn = parasail_result_t* (*)(const parasail_profile_t*, const char*, int, int, int);
    auto para = [&](pfn f, std::vector<parasail_profile_t*>& p) {
      return [&, f](int i) {
        // parasail charges the first gap base 42 and each further one 2, so a gap of k bases costs
        // 40 + 2k, or 46 for the 3-base deletion. Each call allocates a result that must be freed
        // here; that cost is part of the measured time.
        parasail_result_t* r = f(p[i], window_text[i].c_str(), t.win_len, 42, 2);
        const long long s = parasail_result_get_score(r);
        parasail_result_free(r);
        return s;
      };
    };
    const double p_sg = rate(para(parasail_sg_dx_striped_profile_16, prof), windows, cells, min_seconds, checksum);
    const double p_nw = rate(para(parasail_nw_striped_profile_16, prof), windows, cells, min_seconds, checksum);
    const double p_sw = rate(para(parasail_sw_striped_profile_16, prof), windows, cells, min_seconds, checksum);
    const double p_sg_sse =
        rate(para(parasail_sg_dx_striped_profile_sse41_128_16, prof_sse), windows, cells, min_seconds, checksum);
    const double p_sw_sse =
        rate(para(parasail_sw_striped_profile_sse41_128_16, prof_sse), windows, cells, min_seconds, checksum);
    for (int i = 0; i < windows; ++i) {
      parasail_profile_free(prof[i]);
      parasail_profile_free(prof_sse[i]);
    }

    row("plain NW (scalar reference)", nw_scalar, nw_scalar);
    row("get_nw_score (auto engine)", get_nw, nw_scalar);
    row("get_nw_score, limit 50 (early stop)", get_nw_cap, nw_scalar);
    row("NW kernel SSE2 (8 lanes)", nw_sse2, nw_scalar);
    if (nw_avx2 > 0) row("NW kernel AVX2 (16 lanes)", nw_avx2, nw_scalar);
    row("parasail sg_dx striped 16 (best)", p_sg, nw_scalar);
    row("parasail sg_dx striped 16 (SSE4.1)", p_sg_sse, nw_scalar);
    row("parasail nw striped 16 (best)", p_nw, nw_scalar);
    row("plain SW (scalar reference)", sw_scalar, sw_scalar);
    row("get_sw_score (auto engine)", get_sw, sw_scalar);
    row("SW kernel SSE2 (8 lanes)", sw_sse2, sw_scalar);
    if (sw_avx2 > 0) row("SW kernel AVX2 (16 lanes)", sw_avx2, sw_scalar);
    row("parasail sw striped 16 (best)", p_sw, sw_scalar);
    row("parasail sw striped 16 (SSE4.1)", p_sw_sse, sw_scalar);
    row("nw_path (traceback, band)", nw_path, nw_scalar);
    row("nw_path, a substitution per 8 bases", nw_path_dear, nw_scalar);
  }
  parasail_matrix_free(matrix);
  // Sent to stderr so that stdout holds nothing but the table.
  std::fprintf(stderr, "checksum %lld\n", checksum);
  return 0;
}
