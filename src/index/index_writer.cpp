#include "index/index_writer.hpp"

bool write_index_genome(gzip_block_writer& out, int index_mode, long long genome_len, const bit_DNA_t& genome,
                        const std::map<std::string, long long>& chr_starts) {
  out.write_value(INDEX_MAGIC);
  out.write_value(INDEX_VERSION);
  out.write_value(INDEX_PARAM_COUNT);
  out.write_value(static_cast<int32_t>(index_mode));
  out.write_value(static_cast<int64_t>(genome_len));
  out.write_value(static_cast<uint64_t>(genome.bit_len));
  out.write_value(static_cast<uint64_t>(genome.bytes.size()));
  out.write(genome.bytes.data(), genome.bytes.size());
  out.write_value(static_cast<int64_t>(chr_starts.size()));
  for (const auto& [name, start] : chr_starts) {
    out.write_value(static_cast<int64_t>(name.size()));
    out.write(name.data(), name.size());
    out.write_value(static_cast<int64_t>(start));
  }
  return out.ok();
}

bool write_index_tables(gzip_block_writer& out, const twoint3_hash* entries, uint64_t entry_count,
                        uint64_t group_count, int window_len, const std::function<void(uint64_t)>& written) {
  constexpr uint64_t REPORT_EVERY = uint64_t{1} << 14;
  out.write_value(entry_count);
  out.write_value(static_cast<int64_t>(group_count));
  out.write_value(static_cast<int32_t>(window_len));
  out.write_value(INDEX_SEED_GAP);
  out.write_value(INDEX_HASH_BITS);
  uint64_t i = 0, reported = 0;
  while (i < entry_count) {
    if (written && i - reported >= REPORT_EVERY) {
      written(i);
      reported = i;
    }
    const uint64_t key = entries[i].key;
    uint64_t end = i + 1;
    while (end < entry_count && entries[end].key == key) ++end;
    out.write_value(key);
    out.write_value(static_cast<int32_t>(end - i));
    for (; i < end; ++i) out.write_value(static_cast<uint32_t>(entries[i].pos));
  }
  return out.ok();
}
