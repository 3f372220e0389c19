#include "index/kmer_table.hpp"

#include <sys/mman.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "cli/program.hpp"
#include "index/work_pool.hpp"

namespace {

// Partitions of tens of thousands of entries sort in the caches. At most
// 8192 of them keep each lane's write-combining lines (64 bytes per
// partition) and counts within the second level cache while it stores.
constexpr uint64_t ENTRIES_PER_PARTITION = uint64_t{1} << 15;
constexpr unsigned MAX_SIZED_PARTITION_BITS = 12;  // from the number of entries
constexpr unsigned MAX_PARTITION_BITS = 13;        // to make the entries compact
// Partitions a sorting task takes at a time.
constexpr size_t PARTITIONS_PER_TASK = 8;

void add_group(kmer_table_summary& summary, uint64_t occurrences) {
  ++summary.group_count;
  summary.largest_group = std::max(summary.largest_group, occurrences);
  ++summary.histogram[static_cast<size_t>(histogram_bucket(occurrences))];
}

// Adds the groups of a sorted run of entries.
template <typename Entry>
void summarise_sorted(const Entry* begin, const Entry* end, kmer_table_summary& summary) {
  if (begin == end) return;
  uint64_t run = 1;
  uint64_t key = sort_key(*begin);
  for (const Entry* e = begin + 1; e != end; ++e) {
    const uint64_t next = sort_key(*e);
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

void merge_summary(kmer_table_summary& total, const kmer_table_summary& part) {
  total.group_count += part.group_count;
  total.largest_group = std::max(total.largest_group, part.largest_group);
  for (size_t b = 0; b < total.histogram.size(); ++b) total.histogram[b] += part.histogram[b];
}

// Sorts one partition with the radix sort, or (when its scratch copy cannot
// be had) in place by comparison.
template <typename Entry>
void sort_entries(Entry* first, size_t n, unsigned key_bits, std::vector<uint8_t>& scratch) {
  bool have_scratch = true;
  try {
    if (scratch.size() < n * sizeof(Entry)) scratch.resize(n * sizeof(Entry));
  } catch (const std::bad_alloc&) {
    have_scratch = false;
  }
  if (have_scratch) {
    radix_sort_by_key(first, reinterpret_cast<Entry*>(scratch.data()), n, key_bits);
    return;
  }
  std::sort(first, first + n, [](const Entry& a, const Entry& b) {
    const uint64_t ka = sort_key(a), kb = sort_key(b);
    return ka != kb ? ka < kb : a.pos < b.pos;
  });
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
  while (partition_bits < MAX_SIZED_PARTITION_BITS && partition_bits < range_bits &&
         (expected_entries / ENTRIES_PER_PARTITION) >> partition_bits != 0)
    ++partition_bits;
  // More partitions where that leaves 32 key bits below them.
  if (range_bits > 32 && range_bits - 32 <= MAX_PARTITION_BITS)
    partition_bits = std::max(partition_bits, range_bits - 32);
  shift_ = range_bits - partition_bits;
  low_mask_ = shift_ >= 64 ? ~uint64_t{0} : (uint64_t{1} << shift_) - 1;
  compact_ = shift_ <= 32;
  line_entries_ = compact_ ? sizeof(combine_line) / sizeof(compact_entry)
                           : sizeof(combine_line) / sizeof(twoint3_hash);
  partitions_ = size_t{1} << partition_bits;
  slots_.assign(partitions_ * lanes_, 0);
}

uint64_t kmer_table::counted() const {
  uint64_t total = 0;
  for (uint64_t n : slots_) total += n;
  return total;
}

uint64_t kmer_table::largest_partition() const {
  uint64_t largest = 0;
  for (size_t p = 0; p < partitions_; ++p) {
    uint64_t n = 0;
    for (unsigned lane = 0; lane < lanes_; ++lane) n += slots_[lane * partitions_ + p];
    largest = std::max(largest, n);
  }
  return largest;
}

bool kmer_table::allocate() {
  size_ = counted();
  // Fresh anonymous pages, left uninitialised: the storing pass writes every
  // slot, and pages untouched so far cost nothing.
  mapped_bytes_ = std::max<size_t>(size_ * entry_bytes(), 1);
  void* pages = mmap(nullptr, mapped_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) {
    mapped_bytes_ = 0;
    return false;
  }
  entries_ = pages;
  try {
    combine_ = std::make_unique<combine_line[]>(partitions_ * lanes_);
    combine_count_ = std::make_unique<uint8_t[]>(partitions_ * lanes_);
  } catch (const std::bad_alloc&) {
    release();
    return false;
  }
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
  if (compact_)
    for (size_t at = 0; at < partitions_ * lanes_; ++at)
      combine_count_[at] = static_cast<uint8_t>(slots_[at] % line_entries_);
  return true;
}

void kmer_table::flush_line(size_t at, size_t partition) {
  const unsigned filled = combine_count_[at];
  uint64_t& slot = slots_[at];
  const size_t bytes = entry_bytes();
  // Compact lines start where the list's cache line does.
  const unsigned first = compact_ ? static_cast<unsigned>(slot % line_entries_) : 0;
  const unsigned n = filled - first;
  combine_count_[at] = 0;
  // A lane that stores more than it counted must not write past its partition.
  if (slot + n > ends_[partition]) {
    overflowed_.store(true, std::memory_order_relaxed);
    return;
  }
  uint8_t* to = static_cast<uint8_t*>(entries_) + slot * bytes;
#ifdef __SSE2__
  if (compact_ && n == line_entries_) {
    // A whole cache line of the list: written past the caches, so that it is
    // not first read in only to be overwritten.
    const auto* from = reinterpret_cast<const __m128i*>(combine_[at].bytes);
    auto* line = reinterpret_cast<__m128i*>(to);
    for (int i = 0; i < 4; ++i) _mm_stream_si128(line + i, _mm_load_si128(from + i));
    slot += n;
    return;
  }
#endif
  std::memcpy(to, combine_[at].bytes + first * bytes, n * bytes);
  slot += n;
  if (compact_) combine_count_[at] = static_cast<uint8_t>(slot % line_entries_);
}

void kmer_table::finish_lane(unsigned lane) {
  if (!combine_) return;
  for (size_t p = 0; p < partitions_; ++p) {
    const size_t at = lane * partitions_ + p;
    const unsigned first = compact_ ? static_cast<unsigned>(slots_[at] % line_entries_) : 0;
    if (combine_count_[at] > first) flush_line(at, p);
  }
#ifdef __SSE2__
  _mm_sfence();  // the streamed lines are seen by whoever sorts them
#endif
}

bool kmer_table::complete() {
  for (unsigned lane = 0; lane < lanes_; ++lane) finish_lane(lane);
  combine_.reset();
  combine_count_.reset();
  if (overflowed_.load()) return false;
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

void kmer_table::sort_partition(size_t p, std::vector<uint8_t>& scratch, kmer_table_summary& summary) {
  const uint64_t begin = p == 0 ? 0 : ends_[p - 1];
  const size_t n = static_cast<size_t>(ends_[p] - begin);
  if (compact_) {
    compact_entry* first = static_cast<compact_entry*>(entries_) + begin;
    sort_entries(first, n, shift_, scratch);
    summarise_sorted(first, first + n, summary);
  } else {
    twoint3_hash* first = static_cast<twoint3_hash*>(entries_) + begin;
    sort_entries(first, n, shift_, scratch);
    summarise_sorted(first, first + n, summary);
  }
}

kmer_table_summary kmer_table::sort(work_pool& pool) {
  const size_t tasks = (partitions_ + PARTITIONS_PER_TASK - 1) / PARTITIONS_PER_TASK;
  std::mutex merge_lock;
  kmer_table_summary total;
  parallel_for(pool, tasks, [&](size_t task) {
    kmer_table_summary mine;
    std::vector<uint8_t> scratch;
    const size_t last = std::min(partitions_, (task + 1) * PARTITIONS_PER_TASK);
    for (size_t p = task * PARTITIONS_PER_TASK; p < last; ++p) sort_partition(p, scratch, mine);
    const std::lock_guard<std::mutex> guard(merge_lock);
    merge_summary(total, mine);
  });
  return total;
}

kmer_table_summary kmer_table::sort(unsigned threads) {
  work_pool pool(threads > 1 ? threads : 0);
  return sort(pool);
}

twoint3_hash kmer_table::entry(uint64_t i) const {
  const size_t p = static_cast<size_t>(std::upper_bound(ends_.begin(), ends_.end(), i) - ends_.begin());
  if (compact_) {
    const compact_entry& e = static_cast<const compact_entry*>(entries_)[i];
    return {entry_key(partition_base(p), e), e.pos};
  }
  return static_cast<const twoint3_hash*>(entries_)[i];
}

void kmer_table::release_written(uint64_t count) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t bytes = std::min<size_t>(count * entry_bytes(), mapped_bytes_) / page * page;
  if (bytes > 0) madvise(entries_, bytes, MADV_DONTNEED);
}

void kmer_table::release() {
  if (entries_) munmap(entries_, mapped_bytes_);
  entries_ = nullptr;
  mapped_bytes_ = 0;
  size_ = 0;
  combine_.reset();
  combine_count_.reset();
  std::vector<uint64_t>().swap(slots_);
  std::vector<uint64_t>().swap(ends_);
}
