// Whether an index build fits the memory it may use: the entries it is about
// to allocate against physical memory, the memory available now (on a shared
// machine other programs hold part of it), the address space limit (ulimit -v)
// and the memory limit of the process's control group. A build that does not fit
// is refused with what it needs before it allocates, instead of being pushed
// into swap or ended by the kernel halfway through.
#pragma once

#include <cstdint>
#include <string>

class kmer_table;

// What the process may use and what it uses now, in bytes; UINT64_MAX where
// there is no limit (or it cannot be read).
struct memory_limits {
  uint64_t physical = UINT64_MAX;       // physical memory of the machine
  uint64_t address_space = UINT64_MAX;  // RLIMIT_AS
  uint64_t cgroup = UINT64_MAX;         // memory.max (v2) or memory.limit_in_bytes (v1)
  uint64_t resident = 0;                // resident set of the process now
  uint64_t mapped = 0;                  // address space the process maps now
  uint64_t available = UINT64_MAX;      // memory the system could give now without swapping (MemAvailable)
};

memory_limits usable_memory();

// The memory the rest of a build needs beyond what it holds already (the
// packed genome): the entries of the counted table, the sorting scratch of
// threads threads and the writer's buffers.
uint64_t build_memory_need(const kmer_table& table, unsigned threads);

// "" when additional bytes fit every limit; otherwise the reason, as "more
// than the 7.8 GB of physical memory" (the text ends a message that states
// the need).
std::string memory_refusal(uint64_t additional, const memory_limits& limits);

// 1536 -> "1.5 kB", powers of 1000 like the rest of the messages (B, kB, MB, GB, TB).
std::string format_bytes(uint64_t bytes);
