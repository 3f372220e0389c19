// The binary position map of a mutated genome. For every reference base it
// holds the next free position of the mutated chromosome after that base was
// written (so a kept base at mutated position p has p + 1), and 0 for a
// deleted base. On disk, in native byte order with no padding:
//   u64 chromosome count, then per chromosome: u64 name length, the name's
//   bytes, u64 n, then pairs (u32 index, u32 value) in run form: the first
//   index of every run of consecutive values and the last index of every run
//   longer than one.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// v[1..n] of one chromosome; v[i] is stored at index i - 1.
using position_list_t = std::vector<uint32_t>;

// Chromosome name -> its position list.
using position_map_t = std::map<std::string, position_list_t>;

void write_map_count(std::ostream& out, uint64_t chromosomes);
void write_map_name(std::ostream& out, const std::string& name);
void write_position_runs(std::ostream& out, const position_list_t& v);

// Reads one run-form list (n, then pairs). False with a reason in error when
// the data end early or break the run form.
bool read_position_runs(std::istream& in, position_list_t& v, std::string& error);

// Reads a whole map file. False with a reason in error when the file is
// truncated or damaged; map then holds the chromosomes read before.
bool read_position_map(std::istream& in, position_map_t& map, std::string& error);
