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
#include <initializer_list>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// v[1..n] of one chromosome; v[i] is stored at index i - 1.
using position_list_t = std::vector<uint32_t>;

// The same list kept as its runs of consecutive values, as the file stores
// it: a few dozen bytes of map may describe billions of positions, so the
// reader never expands them. Value i (0-based) is found by binary search
// over the runs. Runs are kept maximal, so two lists with the same values
// compare equal however their files split the runs.
class position_runs_t {
 public:
  position_runs_t() = default;
  position_runs_t(std::initializer_list<uint32_t> values);
  position_runs_t(const position_list_t& values);  // NOLINT: a plain list converts where a map is built

  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint32_t operator[](uint64_t i) const;
  uint64_t run_count() const { return runs_.size(); }

  // Appends count values first_value, first_value + 1, ... (count >= 1, and
  // the last of them at most UINT32_MAX).
  void append_run(uint32_t first_value, uint64_t count);
  void clear() {
    runs_.clear();
    size_ = 0;
  }
  // The run starting at index start (0-based) of each stored run, with its length.
  template <typename F>
  void for_each_run(F&& f) const {
    for (size_t r = 0; r < runs_.size(); ++r)
      f(runs_[r].start, runs_[r].value, (r + 1 < runs_.size() ? runs_[r + 1].start : size_) - runs_[r].start);
  }

  bool operator==(const position_runs_t& other) const = default;

 private:
  struct run {
    uint64_t start;  // index of the run's first value
    uint32_t value;  // its first value
    bool operator==(const run&) const = default;
  };
  std::vector<run> runs_;
  uint64_t size_ = 0;
};

// Chromosome name -> its position list.
using position_map_t = std::map<std::string, position_runs_t>;

void write_map_count(std::ostream& out, uint64_t chromosomes);
void write_map_name(std::ostream& out, const std::string& name);
void write_position_runs(std::ostream& out, const position_runs_t& v);

// Reads one run-form list (n, then pairs). False with a reason in error when
// the data end early or break the run form.
bool read_position_runs(std::istream& in, position_runs_t& v, std::string& error);

// Reads a whole map file. False with a reason in error when the file is
// truncated or damaged; map then holds the chromosomes read before.
bool read_position_map(std::istream& in, position_map_t& map, std::string& error);
