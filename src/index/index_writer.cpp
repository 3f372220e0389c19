#include "index/index_writer.hpp"

#include <cstring>
#include <vector>

#include "index/kmer_table.hpp"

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

bool write_index_tables(gzip_block_writer& out, kmer_table& table, uint64_t group_count, int window_len,
                        const std::function<void(uint64_t)>& written) {
  out.write_value(table.size());
  out.write_value(static_cast<int64_t>(group_count));
  out.write_value(static_cast<int32_t>(window_len));
  out.write_value(INDEX_SEED_GAP);
  out.write_value(INDEX_HASH_BITS);
  // Groups are formatted into a buffer and handed over in large pieces; the
  // buffer keeps room for one whole group header and a run of positions.
  constexpr size_t BUFFER = size_t{1} << 18;
  constexpr size_t GROUP_HEAD = sizeof(uint64_t) + sizeof(int32_t);
  constexpr uint64_t RELEASE_EVERY = uint64_t{1} << 20;  // entries between returns of written memory
  std::vector<uint8_t> buffer(BUFFER);
  uint8_t* const start = buffer.data();
  uint8_t* const limit = start + BUFFER;
  uint8_t* p = start;
  auto flush = [&] {
    out.write(start, static_cast<size_t>(p - start));
    p = start;
  };
  uint64_t released = 0;
  table.for_each_partition([&](uint64_t first_index, uint64_t base, const auto* begin, const auto* end) {
    for (const auto* e = begin; e != end;) {
      const uint64_t key = kmer_table::entry_key(base, *e);
      const auto* group_end = e + 1;
      while (group_end != end && kmer_table::entry_key(base, *group_end) == key) ++group_end;
      if (limit - p < static_cast<ptrdiff_t>(GROUP_HEAD)) flush();
      p = put(p, key);
      p = put(p, static_cast<int32_t>(group_end - e));
      for (; e != group_end; ++e) {
        if (limit - p < static_cast<ptrdiff_t>(sizeof(uint32_t))) flush();
        p = put(p, static_cast<uint32_t>(e->pos));
      }
    }
    const uint64_t done = first_index + static_cast<uint64_t>(end - begin);
    if (done - released >= RELEASE_EVERY) {
      flush();  // what is released must have reached the writer
      table.release_written(done);
      released = done;
      if (written) written(done);
    }
  });
  flush();
  return out.ok();
}
