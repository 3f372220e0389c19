#include "index/index_builder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <thread>

#include "index/gzip_block_writer.hpp"
#include "index/index_file.hpp"
#include "index/index_writer.hpp"
#include "index/kmer_scan.hpp"
#include "index/kmer_table.hpp"
#include "index/memory_need.hpp"
#include "index/one_behind.hpp"
#include "index/work_pool.hpp"
#include "seq/bit_dna.hpp"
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
// the byte per base of the text, which is packed and let go chromosome by
// chromosome as it is read.
struct packed_reference {
  bit_DNA_t genome;
  std::vector<uint64_t> unknown;                           // bit i: base i was not A, C, G or T
  std::vector<std::pair<uint64_t, uint64_t>> chromosomes;  // 0-based [first, end) in file order
  std::vector<std::string> empty_chromosomes;              // in file order, for the warnings
  MT_random rng{0};

  // Room for up to bases bases without moving what is packed.
  void reserve(uint64_t bases) {
    genome.bytes.reserve(static_cast<size_t>(bases / 4 + 1));
    unknown.reserve(static_cast<size_t>(bases / 64 + 1));
  }

  // Packs the next chromosome in file order.
  void append(const std::string& name, const std::string& seq) {
    const uint64_t first = genome.size();
    if (seq.empty()) empty_chromosomes.push_back(name);
    const uint64_t end = first + seq.size();
    genome.bytes.resize(static_cast<size_t>((end + 3) / 4));
    unknown.resize(static_cast<size_t>((end + 63) / 64));
    uint8_t* out = genome.bytes.data();
    // Letter of genome position i (the chromosome starts at first).
    auto letter = [text = reinterpret_cast<const unsigned char*>(seq.data()), first](uint64_t i) {
      return BASE_CODES[text[i - first]];
    };
    auto pack_one = [&](uint64_t i) {
      int code = letter(i);
      if (code < 0) {
        code = static_cast<int>(4.0 * rng.uniform());
        unknown[i >> 6] |= uint64_t{1} << (i & 63);
      }
      out[i >> 2] = static_cast<uint8_t>(out[i >> 2] | (code << ((i & 3) * 2)));
    };
    uint64_t i = first;
    for (; i < end && (i & 3) != 0; ++i) pack_one(i);
    // Eight letters at once into two whole bytes (still zero); a block with
    // another letter goes base by base, so the generator's draws stay in
    // file order.
    for (; i + 8 <= end; i += 8) {
      uint16_t packed;
      if (pack_eight_bases(seq.data() + (i - first), packed)) {
        std::memcpy(out + (i >> 2), &packed, sizeof packed);
      } else {
        for (uint64_t j = i; j < i + 8; ++j) pack_one(j);
      }
    }
    for (; i < end; ++i) pack_one(i);
    genome.bit_len = 2 * end;
    chromosomes.push_back({first, end});
  }
};

// Bytes in the file at path when it is a regular file, else 0.
uint64_t text_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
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

// Runs on_window(key, position, kept) for every window of the segment, kept
// telling whether the mode keeps it (as a number, so that the passes add it
// instead of branching on a test that goes either way at random); position
// is the 1-based genome position of its first base.
template <typename OnWindow>
void scan_segment_windows(const packed_bases& bases, const scan_segment& segment, int k, int mode,
                          OnWindow&& on_window) {
  auto keep = [&](uint64_t key, size_t start) {
    on_window(key, static_cast<uint32_t>(start + 1), static_cast<unsigned>(mode_keeps(mode, key)));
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
// stores exactly what it counted) and runs on_window(lane, key, position,
// kept), then lane_done(lane). The lanes are tasks on the pool.
template <typename OnWindow, typename LaneDone>
void scan_genome(work_pool& pool, const packed_reference& ref, const std::map<std::string, long long>& starts,
                 const std::vector<scan_segment>& segments, unsigned lanes, int k, int mode,
                 progress_meter& progress, OnWindow&& on_window, LaneDone&& lane_done) {
  for (const auto& [name, start] : starts)
    std::cerr << "Processing ... " << name << " -- " << start - 1 << "\n";
  const packed_bases bases{ref.genome.bytes.data(), ref.unknown.data()};
  parallel_for(pool, lanes, [&](size_t lane_index) {
    const auto lane = static_cast<unsigned>(lane_index);
    const size_t first = segments.size() * lane / lanes, last = segments.size() * (lane + 1) / lanes;
    for (size_t i = first; i < last; ++i) {
      scan_segment_windows(bases, segments[i], k, mode,
                           [&](uint64_t key, uint32_t pos, unsigned kept) { on_window(lane, key, pos, kept); });
      progress.add(1);
    }
    lane_done(lane);
  });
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

// The counting pass, the memory check, the allocation and the storing pass,
// with their messages. 0, or the exit status of a failure.
int fill_table(work_pool& pool, kmer_table& table, const packed_reference& ref,
               const std::map<std::string, long long>& starts, const std::vector<scan_segment>& segments, int k,
               int mode, progress_meter& progress) {
  const unsigned lanes = table.lanes();
  progress.phase("counting the k-mers", "segments", segments.size());
  scan_genome(
      pool, ref, starts, segments, lanes, k, mode, progress,
      [&](unsigned lane, uint64_t key, uint32_t, unsigned kept) { table.count(lane, key, kept); },
      [](unsigned) {});
  const uint64_t counted = table.counted();
  std::cerr << "Allocating " << (counted + 1) * sizeof(twoint3_hash) << " Bytes\n";
  if (counted > INDEX_MAX_ENTRIES) {
    std::cerr << "ERROR: Index would hold " << counted << " entries, more than " << INDEX_MAX_ENTRIES << "\n";
    return 2;
  }
  // Refused before the entries exist, rather than pushed into swap or ended
  // by the kernel halfway through.
  const uint64_t need = build_memory_need(table, pool.size());
  const memory_limits limits = usable_memory();
  if (const std::string refusal = memory_refusal(need, limits); !refusal.empty()) {
    std::cerr << "ERROR: Not enough memory to build this index: it needs about "
              << format_bytes(limits.resident + need) << " (" << counted << " entries of " << table.entry_bytes()
              << " bytes beside the packed genome), " << refusal << "\n";
    return 1;
  }
  if (!table.allocate()) {
    std::cerr << "ERROR: Not enough memory for " << counted << " index entries\n";
    return 1;
  }
  std::cerr << "Record size: " << sizeof(twoint3_hash) << " bytes\n"
            << "Scanning genome for " << k << "-mers...\n";
  progress.phase("storing the k-mers", "segments", segments.size());
  scan_genome(
      pool, ref, starts, segments, lanes, k, mode, progress,
      // Here a branch: storing every window would touch a line per base.
      [&](unsigned lane, uint64_t key, uint32_t pos, unsigned kept) {
        if (kept) table.store(lane, key, pos);
      },
      [&](unsigned lane) { table.finish_lane(lane); });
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

  // One pool for the scans, the sort and the compression. The packed genome
  // is compressed while the rest of the reference is still being read; its
  // head (which holds the genome length) is filled in once reading is done,
  // and nothing reaches the output before that.
  work_pool pool(build.threads > 1 ? build.threads : 0);
  gzip_block_writer out(output.fd(), build.gzip_level, build.gzip_strategy, pool, build.gzip_block_size);
  out.reserve_head(INDEX_HEAD_BYTES);

  progress_meter progress("[index]", build.progress);
  progress.phase("reading the reference");
  progress.start();
  std::cerr << "Reading genome...\n";
  std::map<std::string, long long> starts;
  long long genome_len = 0;
  packed_reference ref;
  uint64_t genome_bytes_written = 0;
  // Each chromosome is packed (and its bytes sent to the writer) on a thread
  // of its own while the text of the next is read, the two text buffers
  // taking turns; the packing keeps file order, as the draws for unknown
  // letters must. Not a task on the pool: the writer hands its blocks to the
  // pool to compress and may wait for them, which a pool worker must not.
  std::string packing;
  one_behind packer;
  try {
    // Room for the bases of a plain file from its size, so the packed genome
    // is not copied again each time a chromosome outgrows it (of a gzip file
    // this is too little, and it grows as it would).
    ref.reserve(text_size(build.genome_file));
    const int status = read_genome_chromosomes(in, starts, genome_len, [&](const std::string& name, std::string& seq) {
      packer.wait();
      packing.swap(seq);
      packer.run([&ref, &packing, &out, &genome_bytes_written, name] {
        ref.append(name, packing);
        // Bytes that the next chromosome no longer changes.
        const uint64_t whole = ref.genome.size() / 4;
        out.write(ref.genome.bytes.data() + genome_bytes_written, whole - genome_bytes_written);
        genome_bytes_written = whole;
      });
      return true;
    });
    packer.wait();
    std::string().swap(packing);
    if (status != 0) return status;
  } catch (const std::bad_alloc&) {
    std::cerr << "ERROR: Not enough memory for the packed genome\n";
    return 1;
  }
  if (const int status = check_loadable(starts, genome_len); status != 0) return status;
  out.write(ref.genome.bytes.data() + genome_bytes_written, ref.genome.bytes.size() - genome_bytes_written);
  write_index_chromosomes(out, starts);
  const auto head = index_head(mode, genome_len, ref.genome.bit_len, ref.genome.bytes.size());
  out.fill_head(head.data(), head.size());

  const std::vector<scan_segment> segments = cut_segments(ref, std::max<uint64_t>(build.segment_length, 1));
  // Several lanes per thread, so that the compression of the genome finds
  // turns on the pool between them.
  const auto lanes = static_cast<unsigned>(std::clamp<size_t>(segments.size(), 1, 4 * build.threads));
  kmer_table table(mode, k, expected_entries(mode, genome_len), lanes);
  if (const int status = fill_table(pool, table, ref, starts, segments, k, mode, progress); status != 0) return status;
  // The writer holds its own copy of the genome; the scans are done with it.
  std::vector<uint64_t>().swap(ref.unknown);
  std::vector<uint8_t>().swap(ref.genome.bytes);

  progress.phase("sorting the entries");
  std::cerr << "Sorting list... " << table.size() << " entries\n";
  const kmer_table_summary summary = table.sort(pool);
  std::cerr << "Analysing hash...\n";
  print_histogram(summary);
  if (summary.largest_group > 2147483647u) {
    std::cerr << "ERROR: A key occurs " << summary.largest_group << " times, more than an index can count\n";
    return 2;
  }
  // What the second reading of the file would say.
  for (const std::string& name : ref.empty_chromosomes)
    std::cerr << "Warning: Zero length chromosome: " << name << "\n";

  std::cerr << "Number of records: " << summary.group_count << "\n"
            << "Writing hash to disk... " << build.output_file << "\n";
  progress.phase("writing the index", "entries", table.size());
  write_index_tables(out, table, summary.group_count, index_window_length(mode, k), pool,
                     [&](uint64_t done) { progress.set(done); }, build.layout_stretch);
  if (!out.finish() || !output.commit()) {
    const std::string why = out.finish_error().empty() ? output.error() : out.finish_error();
    std::cerr << "Could not write hash file: " << build.output_file << (why.empty() ? "" : " (" + why + ")")
              << "\n";
    return 1;
  }
  progress.finish();
  return 0;
}
