#include "index/index_builder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <thread>
#include <zlib.h>

#include "index/gzip_block_writer.hpp"
#include "index/index_file.hpp"
#include "index/index_writer.hpp"
#include "index/kmer_scan.hpp"
#include "index/kmer_table.hpp"
#include "index/staged_file.hpp"
#include "seq/genome_reader.hpp"
#include "seq/mt_random.hpp"

namespace {

// More threads than this gain little: compression and sorting are split in
// blocks, and the scan and the group writing stay on one thread.
constexpr unsigned MAX_BUILD_THREADS = 8;

// About 26% of all keys pass the sampling predicate.
uint64_t expected_entries(int mode, long long genome_len) {
  const uint64_t windows = static_cast<uint64_t>(genome_len) * (mode == 3 ? 2 : 1);
  return mode_samples(mode) ? windows * 27 / 100 : windows;
}

// A piece of one chromosome: the windows that start in [from, to).
struct scan_segment {
  const std::string* seq;
  uint32_t offset;  // chromosome start - 1
  size_t from, to;
};

// Windows per segment: large enough that a lane's share is a few segments.
constexpr size_t SEGMENT_LENGTH = size_t{1} << 20;

// The chromosomes in name order, cut into segments.
std::vector<scan_segment> cut_segments(const std::map<std::string, std::string>& seqs,
                                       const std::map<std::string, long long>& starts) {
  std::vector<scan_segment> segments;
  for (const auto& [name, seq] : seqs) {
    const auto offset = static_cast<uint32_t>(starts.at(name) - 1);
    for (size_t from = 0; from < seq.size(); from += SEGMENT_LENGTH)
      segments.push_back({&seq, offset, from, std::min(seq.size(), from + SEGMENT_LENGTH)});
  }
  return segments;
}

// Runs on_window(key, position) for every window of the segment that the mode
// keeps; position is the 1-based genome position of its first base.
template <typename OnWindow>
void scan_segment_windows(const scan_segment& segment, int k, int mode, OnWindow&& on_window) {
  auto scan = [&](int width, auto&& enumerate) {
    const size_t end = std::min(segment.seq->size(), segment.to + static_cast<size_t>(width) - 1);
    const uint32_t base = segment.offset + static_cast<uint32_t>(segment.from) + 1;
    enumerate(segment.seq->data() + segment.from, end - segment.from, [&](uint64_t key, size_t start) {
      if (mode_keeps(mode, key)) on_window(key, base + static_cast<uint32_t>(start));
    });
  };
  if (mode_has_contiguous(mode))
    scan(k, [&](const char* s, size_t n, auto&& f) { for_each_contiguous_window(s, n, k, f); });
  if (mode_has_spaced(mode))
    scan(k + INDEX_SEED_GAP,
         [&](const char* s, size_t n, auto&& f) { for_each_spaced_window(s, n, k, INDEX_SEED_GAP, f); });
}

// One pass over the genome with the progress lines: each lane takes a fixed,
// consecutive share of the segments (the same in every pass, so that a lane
// stores exactly what it counted) and runs on_window(lane, key, position).
template <typename OnWindow>
void scan_genome(const std::map<std::string, std::string>& seqs, const std::map<std::string, long long>& starts,
                 const std::vector<scan_segment>& segments, unsigned lanes, int k, int mode,
                 OnWindow&& on_window) {
  for (const auto& entry : seqs)
    std::cerr << "Processing ... " << entry.first << " -- " << starts.at(entry.first) - 1 << "\n";
  auto run_lane = [&](unsigned lane) {
    const size_t first = segments.size() * lane / lanes, last = segments.size() * (lane + 1) / lanes;
    for (size_t i = first; i < last; ++i)
      scan_segment_windows(segments[i], k, mode,
                           [&](uint64_t key, uint32_t pos) { on_window(lane, key, pos); });
  };
  std::vector<std::thread> helpers;
  for (unsigned lane = 1; lane < lanes; ++lane) helpers.emplace_back(run_lane, lane);
  run_lane(0);
  for (auto& t : helpers) t.join();
}

void print_histogram(const kmer_table_summary& summary) {
  size_t rows = 0;
  for (int64_t keys : summary.histogram) rows += keys != 0;
  std::cerr << "Length: " << rows << "\n";
  for (size_t b = 0; b < summary.histogram.size(); ++b) {
    if (summary.histogram[b] == 0) continue;
    std::cerr << b << ":" << static_cast<double>(uint64_t{1} << b) << "," << summary.histogram[b] << "\n";
  }
}

// Chromosomes in file order: by start (a zero-length one shares the start of
// the next and packs to nothing, so ties do not matter).
std::vector<std::pair<std::string, long long>> file_order(const std::map<std::string, long long>& starts) {
  std::vector<std::pair<std::string, long long>> order(starts.begin(), starts.end());
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return order;
}

// The genome packed in file order with random bases from a generator seeded
// 0, as reading the file again would give; each string is released once
// packed, so the strings and the packed genome never both exist in full.
bit_DNA_t pack_genome(std::map<std::string, std::string>& seqs, const std::map<std::string, long long>& starts,
                      long long genome_len) {
  bit_DNA_t genome;
  genome.bytes.reserve(static_cast<size_t>((genome_len + 3) / 4));
  MT_random rng(0);
  for (const auto& entry : file_order(starts)) {
    std::string& seq = seqs.at(entry.first);
    genome.append(seq, rng);
    std::string().swap(seq);
  }
  return genome;
}

bool is_directory(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

unsigned index_build_threads() {
  const unsigned hw = std::thread::hardware_concurrency();
  return std::clamp(hw, 1u, MAX_BUILD_THREADS);
}

int build_index(const index_build_t& build) {
  const int k = build.k, mode = build.mode;
  std::ifstream in;
  if (!is_directory(build.genome_file)) in.open(build.genome_file);
  if (!in.is_open() || !in) {
    std::cerr << "Could not open genome file: " << build.genome_file << "\n";
    return 1;
  }
  staged_file output(build.output_file);
  if (!output.open()) {
    std::cerr << "Could not write hash file: " << build.output_file << "\n";
    return 1;
  }

  std::cerr << "Reading genome...\n";
  std::map<std::string, std::string> seqs;
  std::map<std::string, long long> starts;
  long long genome_len = 0;
  if (const int status = read_genome(in, seqs, starts, genome_len); status != 0) return status;
  if (genome_len >= 4294967295ll) {
    std::cerr << "ERROR: Genome longer than 32-bits\n";
    return 2;
  }
  // The strings grew by doubling while they were read; the entry list is
  // allocated next to them, so give the slack back first.
  for (auto& entry : seqs) entry.second.shrink_to_fit();
  const std::vector<scan_segment> segments = cut_segments(seqs, starts);
  const unsigned lanes = static_cast<unsigned>(std::clamp<size_t>(segments.size(), 1, build.threads));
  kmer_table table(mode, k, expected_entries(mode, genome_len), lanes);
  scan_genome(seqs, starts, segments, lanes, k, mode,
              [&](unsigned lane, uint64_t key, uint32_t) { table.count(lane, key); });
  const uint64_t counted = table.counted();
  std::cerr << "Allocating " << (counted + 1) * sizeof(twoint3_hash) << " Bytes\n";
  if (counted > INDEX_MAX_ENTRIES) {
    std::cerr << "ERROR: Index would hold " << counted << " entries, more than " << INDEX_MAX_ENTRIES << "\n";
    return 2;
  }
  if (!table.allocate()) {
    std::cerr << "ERROR: Not enough memory for " << counted << " index entries\n";
    return 1;
  }
  std::cerr << "Record size: " << sizeof(twoint3_hash) << " bytes\n"
            << "Scanning genome for " << k << "-mers...\n";
  scan_genome(seqs, starts, segments, lanes, k, mode,
              [&](unsigned lane, uint64_t key, uint32_t pos) { table.store(lane, key, pos); });
  if (!table.complete()) {
    std::cerr << "ERROR: The index entries were not stored as counted\n";
    return 1;
  }

  // The strings are needed no more: pack them while the entries are sorted.
  // Packing them gives the bytes a second reading of the file would (same
  // order, same random bases) without holding a chromosome twice.
  std::vector<std::string> empty_chromosomes;
  for (const auto& entry : file_order(starts))
    if (seqs.at(entry.first).empty()) empty_chromosomes.push_back(entry.first);
  bit_DNA_t genome;
  bool packed = true;
  std::thread packer([&] {
    try {
      genome = pack_genome(seqs, starts, genome_len);
    } catch (const std::bad_alloc&) {
      packed = false;
    }
  });
  std::cerr << "Sorting list... " << table.size() << " entries\n";
  const kmer_table_summary summary = table.sort(build.threads);
  packer.join();
  std::cerr << "Analysing hash...\n";
  print_histogram(summary);
  if (summary.largest_group > 2147483647u) {
    std::cerr << "ERROR: A key occurs " << summary.largest_group << " times, more than an index can count\n";
    return 2;
  }
  // What the second reading of the file says.
  for (const std::string& name : empty_chromosomes) std::cerr << "Warning: Zero length chromosome: " << name << "\n";
  if (!packed) {
    std::cerr << "ERROR: Not enough memory for the packed genome\n";
    return 1;
  }
  gzip_block_writer out(output.fd(), build.gzip_level, Z_DEFAULT_STRATEGY, build.threads);
  write_index_genome(out, mode, genome_len, genome, starts);
  std::cerr << "Number of records: " << summary.group_count << "\n"
            << "Writing hash to disk... " << build.output_file << "\n";
  write_index_tables(out, table.entries(), table.size(), summary.group_count, index_window_length(mode, k),
                     [&](uint64_t done) { table.release_written(done); });
  if (!out.finish() || !output.commit()) {
    std::cerr << "Could not write hash file: " << build.output_file << "\n";
    return 1;
  }
  return 0;
}
