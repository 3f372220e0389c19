// Reference FASTA loading. The genome is the chromosomes back to back in file
// order; positions are 1-based, so the first chromosome starts at 1.
#pragma once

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

// The whole genome packed into one sequence (non-ACGT letters become random
// bases from rng). Returns 0, 1 when the stream failed, 2 on a duplicate name,
// 3 when no base was read.
int read_genome_str_bit(line_reader& in, bit_DNA_t& genome, std::map<std::string, long long>& starts,
                        long long& genome_len, MT_random& rng);
