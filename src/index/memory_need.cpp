#include "index/memory_need.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "index/kmer_table.hpp"

namespace {

uint64_t page_size() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

// A cgroup limit file: a number, or "max" for none.
uint64_t read_limit_file(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text == "max") return UINT64_MAX;
  try {
    return std::stoull(text);
  } catch (...) {
    return UINT64_MAX;
  }
}

// The smallest memory limit on the way from the process's control group to
// the root (version 2), or the version 1 limit.
uint64_t cgroup_limit() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  uint64_t limit = UINT64_MAX;
  while (std::getline(in, line)) {
    if (line.rfind("0::", 0) == 0) {
      std::string path = line.substr(3);
      for (;;) {
        limit = std::min(limit, read_limit_file("/sys/fs/cgroup" + path + "/memory.max"));
        if (path.empty() || path == "/") break;
        path.resize(path.rfind('/'));
      }
    }
  }
  // Version 1 reports "no limit" as a huge number.
  const uint64_t v1 = read_limit_file("/sys/fs/cgroup/memory/memory.limit_in_bytes");
  if (v1 < (uint64_t{1} << 60)) limit = std::min(limit, v1);
  return limit;
}

// MemAvailable of /proc/meminfo in bytes, or UINT64_MAX.
uint64_t available_memory() {
  std::ifstream in("/proc/meminfo");
  std::string key, unit;
  uint64_t kib = 0;
  while (in >> key >> kib) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return kib * 1024;
  }
  return UINT64_MAX;
}

}  // namespace

memory_limits usable_memory() {
  memory_limits limits;
  const long pages = sysconf(_SC_PHYS_PAGES);
  if (pages > 0) limits.physical = static_cast<uint64_t>(pages) * page_size();
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) limits.address_space = as.rlim_cur;
  limits.cgroup = cgroup_limit();
  limits.available = available_memory();
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  if (statm >> size >> resident) {
    limits.mapped = size * page_size();
    limits.resident = resident * page_size();
  }
  return limits;
}

uint64_t build_memory_need(const kmer_table& table, unsigned threads) {
  // The entries, each sorting thread's copy of the largest partition, and
  // the writer's blocks in flight (two per thread, each with its input and
  // its compressed form) with a margin.
  const uint64_t scratch = static_cast<uint64_t>(std::max(threads, 1u)) * table.largest_partition() *
                           table.entry_bytes();
  const uint64_t writer = (2 * static_cast<uint64_t>(std::max(threads, 1u)) + 4) * (uint64_t{3} << 16);
  return table.bytes_needed() + scratch + writer + (uint64_t{16} << 20);
}

std::string memory_refusal(uint64_t additional, const memory_limits& limits) {
  auto over = [&](uint64_t used, uint64_t limit) {
    return limit != UINT64_MAX && (used > limit || additional > limit - used);
  };
  if (over(limits.resident, limits.physical))
    return "more than the " + format_bytes(limits.physical) + " of physical memory";
  // What the process holds already is not in MemAvailable.
  if (limits.available != UINT64_MAX && additional > limits.available)
    return "more than the " + format_bytes(limits.available) + " of memory available now (of " +
           format_bytes(limits.physical) + " physical)";
  if (over(limits.mapped, limits.address_space))
    return "more than the address space limit (ulimit -v) of " + format_bytes(limits.address_space) +
           " allows beside the " + format_bytes(limits.mapped) + " in use";
  if (over(limits.resident, limits.cgroup))
    return "more than the memory limit of " + format_bytes(limits.cgroup) + " of its control group";
  return "";
}

std::string format_bytes(uint64_t bytes) {
  static const char* const units[] = {"B", "kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(units)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}
