// What a random memory access costs on this machine, the figures that decide
// the aligner's per-pair cost on a large genome: each candidate placement is
// one random genome window, each seed lookup one or two random index lines.
//
//   latency   one load after another, each to a fresh 4 KiB page of a buffer
//             of the given size (a pointer chase): the full cost of a miss,
//             address translation included
//   burst     independent random prefetches over 1 GiB, back to back: the
//             most misses per second one core keeps in flight
//   isolated  a random prefetch between ~100 ns of dependent arithmetic, over
//             1 GiB less the same over 4 MiB: what one prefetch holds up the
//             core when there is no other miss to overlap it with
//
// The buffers ask for transparent huge pages. When latency at 16 MiB (data in
// the last-level cache, 4096 pages) is well above latency at 4 MiB (1024
// pages), translations are being cached per 4 KiB page: the host of a virtual
// machine backs the guest's memory with small pages, and every random access
// to a large index pays a nested page walk.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t MiB = size_t{1} << 20;
constexpr size_t page = 4096;

struct buffer {
  uint8_t* data = nullptr;
  size_t size = 0;
  explicit buffer(size_t bytes) : size(bytes) {
    void* p = nullptr;
    if (posix_memalign(&p, 2 * MiB, bytes) != 0) {
      std::fprintf(stderr, "memory_probe_bench: cannot allocate %zu MiB\n", bytes / MiB);
      std::exit(1);
    }
    data = static_cast<uint8_t*>(p);
    madvise(data, bytes, MADV_HUGEPAGE);
    std::fill(data, data + bytes, uint8_t{1});
  }
  ~buffer() { std::free(data); }
  buffer(const buffer&) = delete;
  buffer& operator=(const buffer&) = delete;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Nanoseconds per hop of a random cycle through one line of every page.
double chase_ns(size_t bytes, size_t hops) {
  buffer b(bytes);
  const size_t n = bytes / page;
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::shuffle(order.begin(), order.end(), std::mt19937_64(1));
  for (size_t i = 0; i < n; ++i) {
    // A different line of each page, so that the cache sets are all used.
    uint8_t* from = b.data + order[i] * page + (order[i] % 64) * 64;
    uint8_t* to = b.data + order[(i + 1) % n] * page + (order[(i + 1) % n] % 64) * 64;
    *reinterpret_cast<uint8_t**>(from) = to;
  }
  uint8_t* at = b.data + order[0] * page + (order[0] % 64) * 64;
  for (size_t i = 0; i < n; ++i) at = *reinterpret_cast<uint8_t**>(at);  // warm the caches and TLB
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < hops; ++i) at = *reinterpret_cast<uint8_t**>(at);
  const double s = seconds_since(t0);
  if (at == nullptr) std::puts("");  // keeps the chase
  return 1e9 * s / static_cast<double>(hops);
}

// Nanoseconds per random prefetch, with work steps of dependent arithmetic
// after each.
double prefetch_ns(size_t bytes, size_t count, int work) {
  buffer b(bytes);
  std::vector<uint32_t> at(count);
  std::mt19937_64 rng(2);
  for (uint32_t& a : at) a = static_cast<uint32_t>(rng() % (bytes / 64));
  uint64_t acc = 1;
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < count; ++i) {
    __builtin_prefetch(b.data + static_cast<size_t>(at[i]) * 64);
    for (int w = 0; w < work; ++w) {
      acc = acc * 6364136223846793005ull + 1442695040888963407ull;
      asm volatile("" : "+r"(acc));
    }
  }
  const double s = seconds_since(t0);
  if (acc == 0) std::puts("");
  return 1e9 * s / static_cast<double>(count);
}

// Transparent huge pages of this process now, from its smaps rollup.
std::string huge_pages_now() {
  std::ifstream in("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("AnonHugePages:", 0) == 0) return line.substr(line.find_first_not_of(' ', 14));
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  const size_t hops = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4000000;
  if (hops == 0) {
    std::fprintf(stderr, "usage: memory_probe_bench [hops per measurement, default 4000000]\n");
    return 2;
  }
  std::printf("%-34s %10s\n", "measure", "ns");
  for (const size_t mib : {4, 16, 64, 1024}) {
    char label[64];
    std::snprintf(label, sizeof label, "latency, %zu MiB, a page per hop", mib);
    std::printf("%-34s %10.1f\n", label, chase_ns(mib * MiB, hops));
  }
  std::printf("%-34s %10.1f\n", "burst, 1 GiB, per prefetch", prefetch_ns(1024 * MiB, hops, 0));
  const double far = prefetch_ns(1024 * MiB, hops / 4, 100), near = prefetch_ns(4 * MiB, hops / 4, 100);
  std::printf("%-34s %10.1f\n", "isolated prefetch, held up", far - near);
  {
    buffer probe(64 * MiB);
    std::printf("transparent huge pages with a 64 MiB buffer: %s\n", huge_pages_now().c_str());
  }
  return 0;
}
