#include "index/index_writer.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "index/kmer_table.hpp"
#include "index/work_pool.hpp"

namespace {

template <typename T>
uint8_t* put(uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof value);
  return p + sizeof value;
}

}  // namespace

std::array<uint8_t, INDEX_HEAD_BYTES> index_head(int index_mode, long long genome_len, uint64_t genome_bits,
                                                 uint64_t genome_bytes) {
  std::array<uint8_t, INDEX_HEAD_BYTES> head{};
  uint8_t* p = head.data();
  p = put(p, INDEX_MAGIC);
  p = put(p, INDEX_VERSION);
  p = put(p, INDEX_PARAM_COUNT);
  p = put(p, static_cast<int32_t>(index_mode));
  p = put(p, static_cast<int64_t>(genome_len));
  p = put(p, genome_bits);
  put(p, genome_bytes);
  return head;
}

bool write_index_chromosomes(gzip_block_writer& out, const std::map<std::string, long long>& chr_starts) {
  out.write_value(static_cast<int64_t>(chr_starts.size()));
  for (const auto& [name, start] : chr_starts) {
    out.write_value(static_cast<int64_t>(name.size()));
    out.write(name.data(), name.size());
    out.write_value(static_cast<int64_t>(start));
  }
  return out.ok();
}

bool write_index_genome(gzip_block_writer& out, int index_mode, long long genome_len, const bit_DNA_t& genome,
                        const std::map<std::string, long long>& chr_starts) {
  const auto head = index_head(index_mode, genome_len, genome.bit_len, genome.bytes.size());
  out.write(head.data(), head.size());
  out.write(genome.bytes.data(), genome.bytes.size());
  return write_index_chromosomes(out, chr_starts);
}

namespace {

constexpr size_t GROUP_HEAD = sizeof(uint64_t) + sizeof(int32_t);
constexpr uint64_t RELEASE_EVERY = uint64_t{1} << 20;  // entries between returns of written memory

// The groups of [begin, end), which starts and ends on group bounds, laid out
// at out (room for GROUP_HEAD + 4 bytes an entry); the bytes laid out.
template <typename Entry>
size_t lay_out_groups(uint64_t base, const Entry* begin, const Entry* end, uint8_t* out) {
  uint8_t* p = out;
  for (const Entry* e = begin; e != end;) {
    const uint64_t key = kmer_table::entry_key(base, *e);
    const Entry* group_end = e + 1;
    while (group_end != end && kmer_table::entry_key(base, *group_end) == key) ++group_end;
    p = put(p, key);
    p = put(p, static_cast<int32_t>(group_end - e));
    for (; e != group_end; ++e) p = put(p, static_cast<uint32_t>(e->pos));
  }
  return static_cast<size_t>(p - out);
}

// One stretch of groups laid out by a pool task. Its buffer is left unset (a
// task writes every byte it hands on) and serves stretch after stretch: this
// thread hands out the work and writes the stretches in order, and clearing
// or mapping fresh memory for each would hold the tasks back.
struct laid_out {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0;
  size_t len = 0;
  uint64_t end_index = 0;  // the table's entries up to here are in it
  bool done = false;       // guarded by the shared lock
};

// What the tasks and the writing thread share (tasks may outlive a throw).
struct layout_sync {
  std::mutex lock;
  std::condition_variable done;
};

// The groups, stretch by stretch, laid out on the pool (on this thread when
// it has no workers) and handed to out in order.
bool write_groups(gzip_block_writer& out, kmer_table& table, const std::function<void(uint64_t)>& written,
                  work_pool& pool, uint64_t stretch_entries) {
  const auto stretch_len = static_cast<std::ptrdiff_t>(std::max<uint64_t>(stretch_entries, 1));
  const size_t most_in_flight = 2 * static_cast<size_t>(pool.size()) + 2;
  auto sync = std::make_shared<layout_sync>();
  std::deque<std::shared_ptr<laid_out>> in_flight;
  std::vector<std::shared_ptr<laid_out>> spare;  // written out, for the next stretches
  uint64_t released = 0;
  // Writes out the finished stretches at the front until at most keep are left.
  auto write_front = [&](size_t keep) {
    while (in_flight.size() > keep) {
      const std::shared_ptr<laid_out> front = in_flight.front();
      {
        std::unique_lock<std::mutex> guard(sync->lock);
        sync->done.wait(guard, [&] { return front->done; });
      }
      in_flight.pop_front();
      out.write(front->bytes.get(), front->len);
      spare.push_back(front);
      if (front->end_index - released >= RELEASE_EVERY) {
        table.release_written(front->end_index);
        released = front->end_index;
        if (written) written(released);
      }
    }
  };
  try {
    table.for_each_partition([&](uint64_t first_index, uint64_t base, const auto* begin, const auto* end) {
      for (auto* at = begin; at != end;) {
        auto* stop = end - at > stretch_len ? at + stretch_len : end;
        while (stop != end && kmer_table::entry_key(base, *stop) == kmer_table::entry_key(base, *(stop - 1))) ++stop;
        write_front(most_in_flight - 1);
        std::shared_ptr<laid_out> stretch;
        if (spare.empty()) {
          stretch = std::make_shared<laid_out>();
        } else {
          stretch = std::move(spare.back());
          spare.pop_back();
          stretch->done = false;
        }
        const size_t need = static_cast<size_t>(stop - at) * (GROUP_HEAD + sizeof(uint32_t));
        if (stretch->capacity < need) {
          stretch->bytes.reset(new uint8_t[need]);
          stretch->capacity = need;
        }
        stretch->end_index = first_index + static_cast<uint64_t>(stop - begin);
        in_flight.push_back(stretch);
        pool.submit([stretch, sync, base, at, stop] {
          const size_t len = lay_out_groups(base, at, stop, stretch->bytes.get());
          const std::lock_guard<std::mutex> guard(sync->lock);
          stretch->len = len;
          stretch->done = true;
          sync->done.notify_all();
        });
        at = stop;
      }
    });
    write_front(0);
  } catch (...) {
    // The tasks read the table: none may be left running when it goes.
    std::unique_lock<std::mutex> guard(sync->lock);
    sync->done.wait(guard, [&] {
      for (const auto& s : in_flight)
        if (!s->done) return false;
      return true;
    });
    throw;
  }
  return out.ok();
}

}  // namespace

bool write_index_tables(gzip_block_writer& out, kmer_table& table, uint64_t group_count, int window_len,
                        work_pool& pool, const std::function<void(uint64_t)>& written, uint64_t stretch) {
  out.write_value(table.size());
  out.write_value(static_cast<int64_t>(group_count));
  out.write_value(static_cast<int32_t>(window_len));
  out.write_value(INDEX_SEED_GAP);
  out.write_value(INDEX_HASH_BITS);
  return write_groups(out, table, written, pool, stretch);
}
