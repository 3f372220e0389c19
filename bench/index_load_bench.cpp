// Where the load of an index goes: the bare inflate of its stream (at a few
// gzip buffer sizes), then the three load steps of the aligner; the best of
// several runs of each. Built and run by bench/index_load.sh.
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "index/index_file.hpp"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds to gzread the whole stream, in 1 MiB pieces, with the given gzip buffer (0: zlib's default).
double inflate_only(const std::string& path, unsigned gz_buffer, size_t& bytes) {
  const double t0 = now();
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) return -1;
  if (gz_buffer) gzbuffer(in, gz_buffer);
  std::vector<char> sink(1 << 20);
  bytes = 0;
  for (int got; (got = gzread(in, sink.data(), static_cast<unsigned>(sink.size()))) > 0;) bytes += got;
  gzclose(in);
  return now() - t0;
}

struct step_times {
  double genome = 0, header = 0, tables = 0;
  double total() const { return genome + header + tables; }
};

// The aligner's three load steps, their messages swallowed.
bool load(const std::string& path, step_times& t, bucket_table& buckets, size_t& entry_count) {
  unsigned char table[256];
  build_mm_table(table);
  int mode = 0, shift = 0;
  long long genome_len = 0;
  bit_DNA_t genome;
  std::map<std::string, long long> chr_starts;
  index_table_header header;
  std::vector<twoint3_search> entries;
  uint64_t mask = 0;
  uint32_t count = 0;
  std::ostringstream quiet;
  std::streambuf* old = std::cerr.rdbuf(quiet.rdbuf());
  const double t0 = now();
  gzFile in = gzopen(path.c_str(), "rb");
  bool ok = in && load_index_genome(in, path, table, mode, genome_len, genome, chr_starts) == 0;
  const double t1 = now();
  ok = ok && load_index_table_header(in, path, header) == 0;
  const double t2 = now();
  ok = ok && load_index_tables(in, path, mode, header, entries, buckets, shift, mask, count, genome_len) == 0;
  if (in) gzclose(in);
  const double t3 = now();
  std::cerr.rdbuf(old);
  t = {t1 - t0, t2 - t1, t3 - t2};
  entry_count = entries.size();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: index_load_bench INDEX [runs [inflate runs]]\n");
    return 1;
  }
  const std::string path = argv[1];
  const int runs = argc > 2 ? std::stoi(argv[2]) : 5;
  // The bare zlib inflate of a multi-gigabyte index takes half a minute a run.
  const int inflate_runs = argc > 3 ? std::stoi(argv[3]) : runs;
  size_t bytes = 0;
  for (unsigned buffer : {0u, 1u << 17, 1u << 20}) {
    if (inflate_runs == 0) break;
    double best = 1e9;
    for (int r = 0; r < inflate_runs; ++r) best = std::min(best, inflate_only(path, buffer, bytes));
    std::printf("inflate only, gzbuffer %-8s %8.3f s  (%zu bytes, %.0f MB/s)\n",
                buffer ? std::to_string(buffer).c_str() : "default", best, bytes, bytes / best / 1e6);
  }
  step_times best{1e9, 1e9, 1e9};
  bucket_table buckets;
  size_t entries = 0;
  for (int r = 0; r < runs; ++r) {
    step_times t;
    if (!load(path, t, buckets, entries)) {
      std::fprintf(stderr, "load failed\n");
      return 1;
    }
    if (t.total() < best.total()) best = t;
  }
  std::printf("load: genome %.3f s, table header %.3f s, k-mer tables %.3f s, total %.3f s\n", best.genome,
              best.header, best.tables, best.total());
  std::printf("entries %zu (%.1f MiB), buckets %zu, non-empty %zu, %s form, %.1f MiB\n", entries,
              entries * sizeof(twoint3_search) / 1048576.0, buckets.size(), buckets.filled(),
              buckets.dense() ? "dense" : "lines", buckets.memory_bytes() / 1048576.0);
  return 0;
}
