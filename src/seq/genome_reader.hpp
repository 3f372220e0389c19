// Reference FASTA loading. The genome is the chromosomes back to back in file
// order; positions are 1-based, so the first chromosome starts at 1.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "seq/bit_dna.hpp"
#include "seq/line_reader.hpp"
#include "seq/mt_random.hpp"

// Both readers take the text through a line_reader, so a reference may be
// plain or gzip-compressed and may come from a pipe. A stream that fails
// (a damaged gzip member, a read error) is reported and gives status 1.

// Chromosome name -> sequence text (as in the file) and name -> start.
// Returns 0, 1 when the stream failed, 2 on a duplicate name, 3 when no
// chromosome was read.
int read_genome(line_reader& in, std::map<std::string, std::string>& seqs,
                std::map<std::string, long long>& starts, long long& genome_len);

// read_genome without keeping the sequences: each chromosome's text goes to
// on_chromosome(name, text) as soon as it is read (in file order, after its
// start is recorded), which may take the text; false from it stops the
// reading with status 2. The same messages and statuses as read_genome.
int read_genome_chromosomes(line_reader& in, std::map<std::string, long long>& starts, long long& genome_len,
                            const std::function<bool(const std::string&, std::string&)>& on_chromosome);

// The whole genome packed into one sequence (non-ACGT letters become random
// bases from rng). Returns 0, 1 when the stream failed, 2 on a duplicate name,
// 3 when no base was read.
int read_genome_str_bit(line_reader& in, bit_DNA_t& genome, std::map<std::string, long long>& starts,
                        long long& genome_len, MT_random& rng);
