// Writes an index file's fields into a gzip stream: first the head, the packed
// genome and the chromosome table, then the counts and the k-mer groups.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "index/gzip_block_writer.hpp"
#include "index/index_file.hpp"

class kmer_table;
class work_pool;

// Magic, version, parameter count, mode, genome length and the two counts of
// the serialised genome (bits, bytes): the fields in front of the genome bytes.
constexpr size_t INDEX_HEAD_BYTES = 4 * 4 + 8 + 8 + 8;
std::array<uint8_t, INDEX_HEAD_BYTES> index_head(int index_mode, long long genome_len, uint64_t genome_bits,
                                                 uint64_t genome_bytes);

// The chromosome table in name order. False when a write failed.
bool write_index_chromosomes(gzip_block_writer& out, const std::map<std::string, long long>& chr_starts);

// The head, the packed genome and the chromosome table. False when a write failed.
bool write_index_genome(gzip_block_writer& out, int index_mode, long long genome_len, const bit_DNA_t& genome,
                        const std::map<std::string, long long>& chr_starts);

// Entry and group counts, window length, gap, hash bits, then one group per
// distinct key of the sorted table: key, count, positions. The groups are
// laid out on pool, about stretch entries a task (a stretch ends on a group's
// end), and handed to out in order, so the bytes do not depend on the pool.
// The table's memory is given back as its entries are written; written(n),
// when given, hears from time to time that the first n entries are out.
bool write_index_tables(gzip_block_writer& out, kmer_table& table, uint64_t group_count, int window_len,
                        work_pool& pool, const std::function<void(uint64_t)>& written = nullptr,
                        uint64_t stretch = uint64_t{1} << 18);
