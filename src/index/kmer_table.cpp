#include "index/kmer_table.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <new>
#include <thread>

#include "cli/program.hpp"

namespace {

// A few hundred entries per partition: the partitions sort fast, and the
// per-lane slot tables stay small beside the entries. At most 2^20 of them.
constexpr uint64_t ENTRIES_PER_PARTITION = 512;
constexpr unsigned MAX_PARTITION_BITS = 20;
// Partitions a thread takes at a time while sorting.
constexpr size_t PARTITIONS_PER_TASK = 512;

const auto entry_less = [](const twoint3_hash& a, const twoint3_hash& b) {
  const uint64_t ka = a.key, kb = b.key;
  if (ka != kb) return ka < kb;
  return a.pos < b.pos;
};

void add_group(kmer_table_summary& summary, uint64_t occurrences) {
  ++summary.group_count;
  summary.largest_group = std::max(summary.largest_group, occurrences);
  ++summary.histogram[static_cast<size_t>(histogram_bucket(occurrences))];
}

// Adds the groups of a sorted run of entries.
void summarise_sorted(const twoint3_hash* begin, const twoint3_hash* end, kmer_table_summary& summary) {
  if (begin == end) return;
  uint64_t run = 1;
  uint64_t key = begin->key;
  for (const twoint3_hash* e = begin + 1; e != end; ++e) {
    const uint64_t next = e->key;
    if (next == key) {
      ++run;
      continue;
    }
    add_group(summary, run);
    key = next;
    run = 1;
  }
  add_group(summary, run);
}

// Sorts one partition. When the key bits below the partition fit 32 bits, each
// entry sorts as one 64-bit number (those bits above the position), which is
// cheaper than comparing the packed twelve-byte entries.
void sort_partition(twoint3_hash* begin, twoint3_hash* end, uint64_t partition_key, unsigned shift,
                    std::vector<uint64_t>& scratch) {
  const size_t n = static_cast<size_t>(end - begin);
  if (n < 2) return;
  if (shift > 32) {
    std::sort(begin, end, entry_less);
    return;
  }
  const uint64_t low_mask = (uint64_t{1} << shift) - 1;
  scratch.resize(n);
  for (size_t i = 0; i < n; ++i) scratch[i] = ((begin[i].key & low_mask) << 32) | begin[i].pos;
  std::sort(scratch.begin(), scratch.end());
  for (size_t i = 0; i < n; ++i)
    begin[i] = {partition_key | (scratch[i] >> 32), static_cast<uint32_t>(scratch[i])};
}

}  // namespace

int histogram_bucket(uint64_t occurrences) {
  // The bucket is floor(ln m / ln 2) as computed in double precision. Below
  // 2^20, away from powers of two, that is the position of the top bit (the
  // quotient is farther from an integer than its rounding error; the tests
  // check every such m). Powers of two, where the rounding may fall either
  // side, and the rare larger counts take the formula itself.
  constexpr uint64_t FAST_LIMIT = uint64_t{1} << 20;
  const bool power_of_two = (occurrences & (occurrences - 1)) == 0;
  if (occurrences < FAST_LIMIT && !power_of_two) return std::bit_width(occurrences) - 1;
  return static_cast<int>(std::log(static_cast<double>(occurrences)) / LOG_2);
}

kmer_table::kmer_table(int mode, int k, uint64_t expected_entries, unsigned lanes)
    : lanes_(std::max(lanes, 1u)) {
  // Contiguous keys lie below 2^2k, spaced keys in [2^2k, 2^(2k+1)).
  unsigned range_bits = 2 * static_cast<unsigned>(k);
  if (mode == 3) ++range_bits;
  if (mode == 2 || mode == 4) min_key_ = uint64_t{1} << (2 * k);
  unsigned partition_bits = 0;
  while (partition_bits < MAX_PARTITION_BITS && partition_bits < range_bits &&
         (expected_entries / ENTRIES_PER_PARTITION) >> (partition_bits + 1) != 0)
    ++partition_bits;
  shift_ = range_bits - partition_bits;
  partitions_ = size_t{1} << partition_bits;
  slots_.assign(partitions_ * lanes_, 0);
}

uint64_t kmer_table::counted() const {
  uint64_t total = 0;
  for (uint64_t n : slots_) total += n;
  return total;
}

bool kmer_table::allocate() {
  size_ = counted();
  // Left uninitialised: the storing pass writes every slot.
  // Fresh anonymous pages: untouched until the storing pass writes them.
  mapped_bytes_ = std::max<size_t>(size_ * sizeof(twoint3_hash), 1);
  void* pages = mmap(nullptr, mapped_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) {
    mapped_bytes_ = 0;
    return false;
  }
  entries_ = static_cast<twoint3_hash*>(pages);
  // Each partition holds the runs of lane 0, lane 1, ... in turn.
  ends_.resize(partitions_);
  uint64_t start = 0;
  for (size_t p = 0; p < partitions_; ++p) {
    for (unsigned lane = 0; lane < lanes_; ++lane) {
      uint64_t& slot = slots_[lane * partitions_ + p];
      const uint64_t n = slot;
      slot = start;
      start += n;
    }
    ends_[p] = start;
  }
  return true;
}

bool kmer_table::complete() const {
  // A cheap consistency check (the run starts are gone): within a partition the
  // lanes' ends never go backwards, and the last lane closes the partition.
  for (size_t p = 0; p < partitions_; ++p) {
    uint64_t previous = p == 0 ? 0 : ends_[p - 1];
    for (unsigned lane = 0; lane < lanes_; ++lane) {
      const uint64_t end = slots_[lane * partitions_ + p];
      if (end < previous) return false;
      previous = end;
    }
    if (previous != ends_[p]) return false;
  }
  return true;
}

kmer_table_summary kmer_table::sort(unsigned threads) {
  const size_t partitions = partitions_;
  std::atomic<size_t> next_task{0};
  std::mutex merge_lock;
  kmer_table_summary total;
  auto work = [&] {
    kmer_table_summary mine;
    std::vector<uint64_t> scratch;
    for (;;) {
      const size_t first = next_task.fetch_add(PARTITIONS_PER_TASK);
      if (first >= partitions) break;
      const size_t last = std::min(partitions, first + PARTITIONS_PER_TASK);
      for (size_t p = first; p < last; ++p) {
        const uint64_t begin = p == 0 ? 0 : ends_[p - 1];
        twoint3_hash* first_entry = entries_ + begin;
        twoint3_hash* last_entry = entries_ + ends_[p];
        sort_partition(first_entry, last_entry, min_key_ + (static_cast<uint64_t>(p) << shift_), shift_,
                       scratch);
        summarise_sorted(first_entry, last_entry, mine);
      }
    }
    std::lock_guard<std::mutex> lock(merge_lock);
    total.group_count += mine.group_count;
    total.largest_group = std::max(total.largest_group, mine.largest_group);
    for (size_t b = 0; b < total.histogram.size(); ++b) total.histogram[b] += mine.histogram[b];
  };
  const size_t tasks = (partitions + PARTITIONS_PER_TASK - 1) / PARTITIONS_PER_TASK;
  const unsigned helpers = static_cast<unsigned>(std::min<size_t>(std::max(threads, 1u), tasks)) - 1;
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < helpers; ++i) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  return total;
}

void kmer_table::release_written(uint64_t count) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t bytes = std::min<size_t>(count * sizeof(twoint3_hash), mapped_bytes_) / page * page;
  if (bytes > 0) madvise(entries_, bytes, MADV_DONTNEED);
}

void kmer_table::release() {
  if (entries_) munmap(entries_, mapped_bytes_);
  entries_ = nullptr;
  mapped_bytes_ = 0;
  size_ = 0;
  std::vector<uint64_t>().swap(slots_);
  std::vector<uint64_t>().swap(ends_);
}
