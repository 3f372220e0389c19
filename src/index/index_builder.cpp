#include "index/index_builder.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <new>
#include <thread>

#include "index/gzip_block_writer.hpp"
#include "index/index_file.hpp"
#include "index/index_writer.hpp"
#include "index/kmer_scan.hpp"
#include "index/kmer_table.hpp"
#include "seq/genome_reader.hpp"
#include "seq/line_reader.hpp"
#include "seq/output_file.hpp"
#include "seq/mt_random.hpp"

namespace {

// More threads than this gain little on a shared machine: the group writing
// stays on one thread and feeds the compressors.
constexpr unsigned MAX_BUILD_THREADS = 8;

// About 26% of all keys pass the sampling predicate.
uint64_t expected_entries(int mode, long long genome_len) {
  const uint64_t windows = static_cast<uint64_t>(genome_len) * (mode == 3 ? 2 : 1);
  return mode_samples(mode) ? windows * 27 / 100 : windows;
}

// The reference as the index stores it: packed in file order, non-ACGT
// letters as random bases from a generator seeded 0 (what a second reading of
// the file with the packing reader gives), and a mask of those letters so that
// no window spans them. A quarter plus an eighth of a byte per base, against
// the byte per base of the text.
struct packed_reference {
  bit_DNA_t genome;
  std::vector<uint64_t> unknown;                           // bit i: base i was not A, C, G or T
  std::vector<std::pair<uint64_t, uint64_t>> chromosomes;  // 0-based [first, end) in file order
  std::vector<std::string> empty_chromosomes;              // in file order, for the warnings
};

// Chromosomes in file order: by start (a zero-length one shares the start of
// the next and packs to nothing, so ties do not matter).
std::vector<std::pair<std::string, long long>> file_order(const std::map<std::string, long long>& starts) {
  std::vector<std::pair<std::string, long long>> order(starts.begin(), starts.end());
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  return order;
}

// Packs the chromosome strings, releasing each once packed, so that the text
// and the packed form never both exist in full.
packed_reference pack_reference(std::map<std::string, std::string>& seqs,
                                const std::map<std::string, long long>& starts, long long genome_len) {
  packed_reference ref;
  const auto bases = static_cast<uint64_t>(genome_len);
  ref.genome.bytes.reserve(static_cast<size_t>((bases + 3) / 4));
  ref.unknown.assign(static_cast<size_t>((bases + 63) / 64), 0);
  MT_random rng(0);
  for (const auto& [name, start] : file_order(starts)) {
    std::string& seq = seqs.at(name);
    const auto first = static_cast<uint64_t>(start - 1);
    if (seq.empty()) ref.empty_chromosomes.push_back(name);
    for (size_t i = 0; i < seq.size(); ++i) {
      if (base_code(seq[i]) < 0)
        ref.unknown[(first + i) >> 6] |= uint64_t{1} << ((first + i) & 63);
    }
    ref.genome.append(seq, rng);
    ref.chromosomes.push_back({first, first + seq.size()});
    std::string().swap(seq);
  }
  return ref;
}

// Windows that start in [from, to), inside a chromosome that ends at end.
struct scan_segment {
  uint64_t from, to, end;
};

// Each chromosome in pieces of length bases (the default, a megabase, gives
// every lane work on a genome of a few megabases, and the window each piece
// reads past its end costs nothing).
std::vector<scan_segment> cut_segments(const packed_reference& ref, uint64_t length) {
  std::vector<scan_segment> segments;
  for (const auto& [first, end] : ref.chromosomes)
    for (uint64_t from = first; from < end; from += length)
      segments.push_back({from, std::min(end, from + length), end});
  return segments;
}

// Runs on_window(key, position) for every window of the segment that the mode
// keeps; position is the 1-based genome position of its first base.
template <typename OnWindow>
void scan_segment_windows(const packed_bases& bases, const scan_segment& segment, int k, int mode,
                          OnWindow&& on_window) {
  auto keep = [&](uint64_t key, size_t start) {
    if (mode_keeps(mode, key)) on_window(key, static_cast<uint32_t>(start + 1));
  };
  auto reach = [&](int width) {
    return std::min(segment.end, segment.to + static_cast<uint64_t>(width) - 1);
  };
  if (mode_has_contiguous(mode)) for_each_contiguous_window(bases, segment.from, reach(k), k, keep);
  if (mode_has_spaced(mode))
    for_each_spaced_window(bases, segment.from, reach(k + INDEX_SEED_GAP), k, INDEX_SEED_GAP, keep);
}

// One pass over the genome with the progress lines: each lane takes a fixed,
// consecutive share of the segments (the same in every pass, so that a lane
// stores exactly what it counted) and runs on_window(lane, key, position).
template <typename OnWindow>
void scan_genome(const packed_reference& ref, const std::map<std::string, long long>& starts,
                 const std::vector<scan_segment>& segments, unsigned lanes, int k, int mode,
                 progress_meter& progress, OnWindow&& on_window) {
  for (const auto& [name, start] : starts)
    std::cerr << "Processing ... " << name << " -- " << start - 1 << "\n";
  const packed_bases bases{ref.genome.bytes.data(), ref.unknown.data()};
  auto run_lane = [&](unsigned lane) {
    const size_t first = segments.size() * lane / lanes, last = segments.size() * (lane + 1) / lanes;
    for (size_t i = first; i < last; ++i) {
      scan_segment_windows(bases, segments[i], k, mode,
                           [&](uint64_t key, uint32_t pos) { on_window(lane, key, pos); });
      progress.add(1);
    }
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

// The counting pass, the allocation and the storing pass, with their
// messages. 0, or the exit status of a failure.
int fill_table(kmer_table& table, const packed_reference& ref, const std::map<std::string, long long>& starts,
               const std::vector<scan_segment>& segments, int k, int mode, progress_meter& progress) {
  const unsigned lanes = table.lanes();
  progress.phase("counting the k-mers", "segments", segments.size());
  scan_genome(ref, starts, segments, lanes, k, mode, progress,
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
  progress.phase("storing the k-mers", "segments", segments.size());
  scan_genome(ref, starts, segments, lanes, k, mode, progress,
              [&](unsigned lane, uint64_t key, uint32_t pos) { table.store(lane, key, pos); });
  if (!table.complete()) {
    std::cerr << "ERROR: The index entries were not stored as counted\n";
    return 1;
  }
  return 0;
}

}  // namespace

unsigned index_build_threads() {
  const unsigned hw = std::thread::hardware_concurrency();
  return std::clamp(hw, 1u, MAX_BUILD_THREADS);
}

namespace {

// What the loader would refuse in the chromosome table, refused before an
// index is written: 0, or the exit status after its message.
int check_loadable(const std::map<std::string, long long>& starts, long long genome_len) {
  if (genome_len == 0) {
    // Headers only: chromosomes without a base leave nothing to index.
    std::cerr << "Did not read any chromosomes! :(\n";
    return 3;
  }
  if (genome_len > INDEX_MAX_GENOME_LENGTH) {
    std::cerr << "ERROR: Genome longer than 32-bits\n";
    return 2;
  }
  for (const auto& [name, start] : starts) {
    if (static_cast<int64_t>(name.size()) > INDEX_MAX_NAME_LENGTH) {
      std::cerr << "ERROR: Chromosome name of " << name.size() << " characters, more than an index holds ("
                << INDEX_MAX_NAME_LENGTH << "): " << name.substr(0, 40) << "...\n";
      return 2;
    }
  }
  return 0;
}

}  // namespace

int build_index(const index_build_t& build) {
  const int k = build.k, mode = build.mode;
  // The reference is opened once and read once: plain or gzip, a file, a pipe
  // or standard input.
  line_reader in;
  if (!in.open(build.genome_file)) {
    std::cerr << "Could not open genome file: " << build.genome_file << "\n";
    return 1;
  }
  output_file output(build.output_file);
  if (!output.open({in.id()})) {
    std::cerr << "Could not write hash file: " << build.output_file << output.refusal_note() << "\n";
    return 1;
  }

  progress_meter progress("[index]", build.progress);
  progress.phase("reading the reference");
  progress.start();
  std::cerr << "Reading genome...\n";
  std::map<std::string, std::string> seqs;
  std::map<std::string, long long> starts;
  long long genome_len = 0;
  if (const int status = read_genome(in, seqs, starts, genome_len); status != 0) return status;
  if (const int status = check_loadable(starts, genome_len); status != 0) return status;
  // Packed before the entry list exists: the scans read the packed form, so
  // the text never sits beside the entries.
  packed_reference ref;
  try {
    ref = pack_reference(seqs, starts, genome_len);
  } catch (const std::bad_alloc&) {
    std::cerr << "ERROR: Not enough memory for the packed genome\n";
    return 1;
  }
  std::map<std::string, std::string>().swap(seqs);

  const std::vector<scan_segment> segments = cut_segments(ref, std::max<uint64_t>(build.segment_length, 1));
  const auto lanes = static_cast<unsigned>(std::clamp<size_t>(segments.size(), 1, build.threads));
  kmer_table table(mode, k, expected_entries(mode, genome_len), lanes);
  if (const int status = fill_table(table, ref, starts, segments, k, mode, progress); status != 0) return status;
  std::vector<uint64_t>().swap(ref.unknown);

  progress.phase("sorting the entries");
  std::cerr << "Sorting list... " << table.size() << " entries\n";
  const kmer_table_summary summary = table.sort(build.threads);
  std::cerr << "Analysing hash...\n";
  print_histogram(summary);
  if (summary.largest_group > 2147483647u) {
    std::cerr << "ERROR: A key occurs " << summary.largest_group << " times, more than an index can count\n";
    return 2;
  }
  // What the second reading of the file would say.
  for (const std::string& name : ref.empty_chromosomes)
    std::cerr << "Warning: Zero length chromosome: " << name << "\n";

  gzip_block_writer out(output.fd(), build.gzip_level, build.gzip_strategy, build.threads);
  write_index_genome(out, mode, genome_len, ref.genome, starts);
  std::cerr << "Number of records: " << summary.group_count << "\n"
            << "Writing hash to disk... " << build.output_file << "\n";
  progress.phase("writing the index", "entries", table.size());
  write_index_tables(out, table.entries(), table.size(), summary.group_count, index_window_length(mode, k),
                     [&](uint64_t done) {
                       table.release_written(done);
                       progress.set(done);
                     });
  if (!out.finish() || !output.commit()) {
    const std::string why = out.finish_error().empty() ? output.error() : out.finish_error();
    std::cerr << "Could not write hash file: " << build.output_file << (why.empty() ? "" : " (" + why + ")")
              << "\n";
    return 1;
  }
  progress.finish();
  return 0;
}
