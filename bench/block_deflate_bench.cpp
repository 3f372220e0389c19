// Speed, size and repeatability of the index writer's block compression on
// the uncompressed stream of an index (or any file): each 64 KiB block
// through our block_deflater and through zlib's level 1 alone, then every
// block compressed again on several threads, counting blocks whose bytes
// differ from the first pass. Built and run by bench/block_deflate.sh.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "index/block_deflater.hpp"

namespace {

constexpr size_t BLOCK = size_t{1} << 16;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

size_t block_count(const std::vector<uint8_t>& data) { return (data.size() + BLOCK - 1) / BLOCK; }

size_t block_len(const std::vector<uint8_t>& data, size_t b) { return std::min(BLOCK, data.size() - b * BLOCK); }

// zlib level 1, raw deflate with a sync flush per block: what the writer did before.
size_t zlib_block(z_stream& z, const uint8_t* in, size_t len, std::vector<uint8_t>& out) {
  deflateReset(&z);
  out.resize(deflateBound(&z, len) + 64);
  z.next_in = const_cast<uint8_t*>(in);
  z.avail_in = static_cast<uInt>(len);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_SYNC_FLUSH);
  return out.size() - z.avail_out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: block_deflate_bench <uncompressed file> [threads] [passes]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), {});
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 8;
  const int passes = argc > 3 ? std::atoi(argv[3]) : 3;
  const size_t blocks = block_count(data);
  if (blocks == 0) {
    std::fprintf(stderr, "block_deflate_bench: %s is empty or unreadable\n", argv[1]);
    return 1;
  }

  // One thread, every block: ours, then zlib's.
  std::vector<std::vector<uint8_t>> first(blocks);
  auto ours = block_deflater::make(1, Z_DEFAULT_STRATEGY);
  size_t ours_bytes = 0;
  double t0 = now();
  for (size_t b = 0; b < blocks; ++b) {
    size_t len = 0;
    if (!ours->compress(data.data() + b * BLOCK, block_len(data, b), b + 1 == blocks, first[b], len)) return 1;
    first[b].resize(len);
    ours_bytes += len;
  }
  const double ours_s = now() - t0;

  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out;
  size_t zlib_bytes = 0;
  t0 = now();
  for (size_t b = 0; b < blocks; ++b) zlib_bytes += zlib_block(z, data.data() + b * BLOCK, block_len(data, b), out);
  const double zlib_s = now() - t0;
  deflateEnd(&z);

  const double mb = static_cast<double>(data.size()) / 1e6;
  std::printf("%zu blocks of %zu KiB, %.0f MB\n", blocks, BLOCK >> 10, mb);
  std::printf("%-22s %8s %8s\n", "compressor", "MB/s", "ratio");
  std::printf("%-22s %8.0f %8.4f\n", "ours (level 1)", mb / ours_s, static_cast<double>(ours_bytes) / data.size());
  std::printf("%-22s %8.0f %8.4f\n", "zlib level 1", mb / zlib_s, static_cast<double>(zlib_bytes) / data.size());
  std::printf("speed ours / zlib: %.2f\n", zlib_s / ours_s);

  // Every block again on the threads, each with a compressor of its own.
  std::atomic<size_t> differing{0};
  for (int pass = 0; pass < passes; ++pass) {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        auto d = block_deflater::make(1, Z_DEFAULT_STRATEGY);
        std::vector<uint8_t> again;
        for (size_t b = t; b < blocks; b += threads) {
          size_t len = 0;
          if (!d->compress(data.data() + b * BLOCK, block_len(data, b), b + 1 == blocks, again, len) ||
              len != first[b].size() || !std::equal(first[b].begin(), first[b].end(), again.begin()))
            ++differing;
        }
      });
    for (auto& t : pool) t.join();
  }
  std::printf("repeat on %u threads, %d passes: %zu of %zu blocks differ\n", threads, passes, differing.load(),
              blocks * static_cast<size_t>(passes));
  return differing.load() == 0 ? 0 : 3;
}
