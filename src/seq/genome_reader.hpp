// Reference FASTA loading. The genome is the chromosomes back to back in file
// order; positions are 1-based, so the first chromosome starts at 1.
#pragma once

#include <fstream>
#include <map>
#include <string>

#include "seq/bit_dna.hpp"
#include "seq/mt_random.hpp"

// Whether the file starts with the gzip magic bytes. The reference readers take
// plain FASTA only, so callers refuse such a file instead of parsing binary text.
bool is_gzip_file(const std::string& path);

// Chromosome name -> sequence text (as in the file) and name -> start.
// Returns 0, 2 on a duplicate name, 3 when no chromosome was read.
int read_genome(std::ifstream& in, std::map<std::string, std::string>& seqs,
                std::map<std::string, long long>& starts, long long& genome_len);

// The whole genome packed into one sequence (non-ACGT letters become random
// bases from rng). Returns 0, 2 on a duplicate name, 3 when no base was read.
int read_genome_str_bit(std::ifstream& in, bit_DNA_t& genome, std::map<std::string, long long>& starts,
                        long long& genome_len, MT_random& rng);
