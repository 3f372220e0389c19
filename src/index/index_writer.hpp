// Writes an index file's fields into a gzip stream: first the header, genome
// and chromosome table, then the counts and the k-mer groups.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "index/gzip_block_writer.hpp"
#include "index/index_file.hpp"

// Magic, version, parameter count, mode, genome length, the packed genome and
// the chromosome table in name order. False when a write failed.
bool write_index_genome(gzip_block_writer& out, int index_mode, long long genome_len, const bit_DNA_t& genome,
                        const std::map<std::string, long long>& chr_starts);

// Entry and group counts, window length, gap, hash bits, then one group per
// distinct key of the sorted entries: key, count, positions. written(n) is told
// from time to time that the first n entries are no longer needed.
bool write_index_tables(gzip_block_writer& out, const twoint3_hash* entries, uint64_t entry_count,
                        uint64_t group_count, int window_len,
                        const std::function<void(uint64_t)>& written = nullptr);
