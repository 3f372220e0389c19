#include "index/index_file.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "index/gz_read_ahead.hpp"
#include "index/group_stream.hpp"
#include "index/gzip_block_reader.hpp"
#include "index/huge_pages.hpp"
#include "index/work_pool.hpp"
#include "seq/read_exact.hpp"

static_assert(std::endian::native == std::endian::little, "the index fields are read as little-endian");

int index_bucket_shift(int index_mode, int window_len, int seed_gap, int hash_bits) {
  const int shift =
      index_mode <= 1 ? 2 * window_len - hash_bits : 2 * (window_len - seed_gap) + 2 - hash_bits;
  return shift < 0 ? 0 : shift;
}

namespace {

int damaged(const std::string& name) {
  std::cerr << "Index file is truncated or damaged: " << name << "\n";
  return 1;
}

int out_of_memory(const std::string& name) {
  std::cerr << "Not enough memory to load the index: " << name << "\n";
  return 1;
}

// The load steps are called one after another with the zlib handle the
// caller opened; a file that the parallel reader takes is read through it
// instead, found again by that handle.
struct parallel_loads {
  std::mutex lock;
  std::map<gzFile, std::unique_ptr<gzip_block_reader>> by_handle;
};

parallel_loads& loads() {
  static parallel_loads all;
  return all;
}

gzip_block_reader* parallel_reader(gzFile in) {
  parallel_loads& l = loads();
  const std::lock_guard<std::mutex> guard(l.lock);
  const auto it = l.by_handle.find(in);
  return it == l.by_handle.end() ? nullptr : it->second.get();
}

void drop_parallel_reader(gzFile in) {
  std::unique_ptr<gzip_block_reader> reader;
  parallel_loads& l = loads();
  const std::lock_guard<std::mutex> guard(l.lock);
  const auto it = l.by_handle.find(in);
  if (it == l.by_handle.end()) return;
  reader = std::move(it->second);
  l.by_handle.erase(it);
}

// Before anything is read: the file by its name on several threads, when it
// is one that the parallel reader takes.
void start_parallel_read(gzFile in, const std::string& name) {
  drop_parallel_reader(in);
  if (gztell(in) != 0) return;
  std::unique_ptr<gzip_block_reader> reader = gzip_block_reader::open(name, index_load_threads(), index_load_piece_bytes());
  if (!reader) return;
  parallel_loads& l = loads();
  const std::lock_guard<std::mutex> guard(l.lock);
  l.by_handle[in] = std::move(reader);
}

bool read_bytes(gzFile in, void* out, size_t n) {
  if (gzip_block_reader* r = parallel_reader(in)) return r->read(out, n);
  return read_exact(in, out, n);
}

template <typename T>
bool read_value(gzFile in, T& value) {
  return read_bytes(in, &value, sizeof value);
}

// bit_DNA_t::read_serialised through read_bytes.
bool read_genome_bytes(gzFile in, bit_DNA_t& genome, uint64_t max_bytes) {
  if (!parallel_reader(in)) return genome.read_serialised(in, max_bytes);
  uint64_t bits = 0, n = 0;
  genome.bytes.clear();
  genome.bit_len = 0;
  if (!read_value(in, bits) || !read_value(in, n)) return false;
  if (n > max_bytes || n != (bits + 7) / 8) return false;
  // Every placement the aligner tries reads the genome at a random place:
  // huge pages, faulted in on the pool while the bytes arrive.
  genome.bytes.reserve(n);
  advise_huge_pages(genome.bytes.data(), n);
  const page_populator populate(genome.bytes.data(), n);
  const uint64_t step = 1u << 26;
  for (uint64_t done = 0; done < n;) {
    const uint64_t chunk = std::min(n - done, step);
    genome.bytes.resize(done + chunk);
    if (!read_bytes(in, genome.bytes.data() + done, chunk)) {
      genome.bytes.clear();
      return false;
    }
    done += chunk;
  }
  genome.bit_len = bits;
  return true;
}

int genome_part(gzFile in, const std::string& name, unsigned char* mm_table, int& index_mode,
                long long& genome_len, bit_DNA_t& genome, std::map<std::string, long long>& chr_starts);
int header_part(gzFile in, const std::string& name, index_table_header& header);

}  // namespace

int load_index_genome(gzFile in, const std::string& name, unsigned char* mm_table, int& index_mode,
                      long long& genome_len, bit_DNA_t& genome,
                      std::map<std::string, long long>& chr_starts) {
  start_parallel_read(in, name);
  const int status = genome_part(in, name, mm_table, index_mode, genome_len, genome, chr_starts);
  if (status != 0) drop_parallel_reader(in);
  return status;
}

int load_index_table_header(gzFile in, const std::string& name, index_table_header& header) {
  const int status = header_part(in, name, header);
  if (status != 0) drop_parallel_reader(in);
  return status;
}

namespace {

int genome_part(gzFile in, const std::string& name, unsigned char* mm_table, int& index_mode,
                long long& genome_len, bit_DNA_t& genome, std::map<std::string, long long>& chr_starts) {
  int32_t magic = 0, version = 0, param_count = 0, mode = 0;
  if (!read_value(in, magic)) return damaged(name);
  if (magic != INDEX_MAGIC) {
    std::cerr << "Hash file is of the wrong format\n";
    return 1;
  }
  if (!read_value(in, version)) return damaged(name);
  if (version != INDEX_VERSION) {
    std::cerr << "Hash file is of the wrong version\n";
    return 1;
  }
  if (!read_value(in, param_count)) return damaged(name);
  if (param_count != INDEX_PARAM_COUNT) {
    std::cerr << "Incorrect number of parameters in index: " << param_count << "\n"
              << "Please check that index file is correct or re-build it\n";
    return 1;
  }
  std::cerr << "Loading genome...\n";
  int64_t length = 0;
  if (!read_value(in, mode) || mode < 0 || mode > 4) return damaged(name);
  if (!read_value(in, length) || length < 1 || length > INDEX_MAX_GENOME_LENGTH) return damaged(name);
  index_mode = mode;
  genome_len = length;
  try {
    if (!read_genome_bytes(in, genome, (static_cast<uint64_t>(length) + 3) / 4) ||
        genome.size() != static_cast<uint64_t>(length))
      return damaged(name);
    // Every placement the aligner tries reads the genome at a random place.
    if (!parallel_reader(in)) rehome_on_huge_pages(genome.bytes);
  } catch (const std::bad_alloc&) {
    return out_of_memory(name);
  }
  genome.mm_table = mm_table;

  // The table lists names in ascending byte order, each start inside the
  // genome, and some chromosome starts at 1.
  int64_t count = 0;
  if (!read_value(in, count) || count < 1) return damaged(name);
  chr_starts.clear();
  bool starts_at_one = false;
  std::string chr_name, previous;
  for (int64_t c = 0; c < count; ++c) {
    int64_t name_len = 0, start = 0;
    if (!read_value(in, name_len) || name_len < 1 || name_len > INDEX_MAX_NAME_LENGTH) return damaged(name);
    chr_name.resize(static_cast<size_t>(name_len));
    if (!read_bytes(in, chr_name.data(), chr_name.size())) return damaged(name);
    if (!read_value(in, start) || start < 1 || start > length + 1) return damaged(name);
    if (c > 0 && !(previous < chr_name)) return damaged(name);
    starts_at_one = starts_at_one || start == 1;
    chr_starts.emplace_hint(chr_starts.end(), chr_name, start);
    previous.swap(chr_name);
  }
  if (!starts_at_one) return damaged(name);
  return 0;
}

int header_part(gzFile in, const std::string& name, index_table_header& header) {
  index_table_header h;
  if (!read_value(in, h.entry_count) || !read_value(in, h.group_count) || !read_value(in, h.kmer_size) ||
      !read_value(in, h.seed_gap) || !read_value(in, h.hash_bits))
    return damaged(name);
  // The builder's constants, and counts that can describe a table: every
  // group holds at least one entry, and the bucket ends must fit 32 bits.
  if (h.seed_gap != INDEX_SEED_GAP || h.hash_bits != INDEX_HASH_BITS || h.kmer_size < 1 || h.kmer_size > 32 ||
      h.group_count < 0 || static_cast<uint64_t>(h.group_count) > h.entry_count ||
      (h.group_count == 0) != (h.entry_count == 0) || h.entry_count > INDEX_MAX_ENTRIES)
    return damaged(name);
  header = h;
  std::cerr << "k-mer size: " << header.kmer_size << "\n";
  return 0;
}

}  // namespace

namespace {

// The groups, from either stream; the checks as described at load_index_tables.
template <typename Reader>
int read_groups(Reader& reader, const std::string& name, const index_table_header& header, int shift,
                uint64_t count, uint64_t mask, long long genome_len, std::vector<twoint3_search>& entries,
                bucket_table& buckets, int& bucket_shift, uint64_t& key_mask, uint32_t& bucket_count) {
  const uint64_t entry_count = header.entry_count;
  uint64_t next = 1;  // 1-based number of the next entry
  uint64_t bucket = 0, bucket_first = 1;
  uint64_t previous_key = 0;
  // Positions above this are outside the genome.
  const uint64_t max_pos = genome_len > 0 ? static_cast<uint64_t>(genome_len) : UINT32_MAX;
  try {
    for (int64_t g = 0; g < header.group_count; ++g) {
      uint64_t key = 0;
      int32_t occurrences = 0;
      if (!reader.fill(sizeof key + sizeof occurrences)) return damaged(name);
      std::memcpy(&key, reader.data(), sizeof key);
      std::memcpy(&occurrences, reader.data() + sizeof key, sizeof occurrences);
      reader.consume(sizeof key + sizeof occurrences);
      if (occurrences < 1 || static_cast<uint64_t>(occurrences) > entry_count - (next - 1))
        return damaged(name);
      if ((g > 0 && key <= previous_key) || (key >> shift) >= count) return damaged(name);
      const uint64_t key_bucket = key >> shift;
      if (g == 0) {
        bucket = key_bucket;
      } else if (key_bucket != bucket) {
        if (!buckets.set(bucket, {static_cast<uint32_t>(bucket_first), static_cast<uint32_t>(next)}))
          return damaged(name);
        bucket = key_bucket;
        bucket_first = next;
      }
      // Positions as far as the buffer holds them; the count is checked only
      // against E, so the entries grow with the data that actually arrives.
      const uint32_t key_bits = static_cast<uint32_t>(key & mask);
      int64_t previous_pos = -1;  // the first position may be 0 (a key without usable positions)
      for (uint64_t left = static_cast<uint64_t>(occurrences); left > 0;) {
        if (reader.available() < sizeof(uint32_t) && !reader.fill(sizeof(uint32_t))) return damaged(name);
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, reader.available() / sizeof(uint32_t)));
        const size_t at = entries.size();
        entries.resize(at + piece);
        if (!copy_positions(reader.data(), piece, key_bits, max_pos, previous_pos, entries.data() + at))
          return damaged(name);
        reader.consume(piece * sizeof(uint32_t));
        left -= piece;
      }
      next += static_cast<uint64_t>(occurrences);
      previous_key = key;
    }
  } catch (const std::bad_alloc&) {
    return out_of_memory(name);
  }
  if (next - 1 != entry_count) return damaged(name);
  if (header.group_count > 0 &&
      !buckets.set(bucket, {static_cast<uint32_t>(bucket_first), static_cast<uint32_t>(next)}))
    return damaged(name);
  if (!reader.at_end()) return damaged(name);
  try {
    buckets.finish();
  } catch (const std::bad_alloc&) {
    return out_of_memory(name);
  }

  bucket_shift = shift;
  key_mask = mask;
  bucket_count = static_cast<uint32_t>(count);
  return 0;
}

// The groups from the parallel reader into entries sized E at once: each
// piece surveyed on the pool as it is inflated, taken here in order and
// written on the pool (see group_stream.hpp), the checks as in read_groups.
int read_groups_spread(gzip_block_reader& reader, const std::string& name, const group_limits& limits,
                       std::vector<twoint3_search>& entries, bucket_table& buckets) {
  try {
    entries.resize(limits.entry_count);  // left unset: the writers' threads touch the pages first
  } catch (const std::bad_alloc&) {
    return out_of_memory(name);
  }
  const page_populator populate(entries.data(), entries.size() * sizeof(twoint3_search));
  uint32_t* firsts = buckets.dense_firsts();
  const bool list_buckets = firsts == nullptr;
  group_stream stream(limits, entries.data(), buckets, firsts);
  reader.inspect_pieces([limits, list_buckets](const uint8_t* data, size_t len) -> std::unique_ptr<piece_note> {
    return survey_piece(data, len, limits, list_buckets);
  });
  bool ok = true, no_memory = false;
  std::atomic<bool> bad_positions{false};
  {
    task_group writes(reader.pool());
    try {
      gzip_block_reader::chunk c;
      while (reader.next_chunk(c)) {
        const auto* survey = static_cast<const piece_survey*>(c.note.get());
        group_stream::survey_job job;
        bool taken = false;
        if (!stream.piece(c.data, c.len, survey, job, taken)) {
          ok = false;
          break;
        }
        if (taken) {
          std::shared_ptr<const piece_note> note(std::move(c.note));
          writes.run([data = c.data, keep = c.keep, note, &limits, job, out = entries.data(), firsts,
                      &bad_positions] {
            if (!write_survey(data, static_cast<const piece_survey&>(*note), limits, job.first_entry,
                              job.previous_bucket, job.has_previous, out, firsts))
              bad_positions.store(true);
          });
        }
      }
    } catch (const std::bad_alloc&) {
      no_memory = true;
    }
    writes.wait();
  }
  if (no_memory) return out_of_memory(name);
  if (!ok || bad_positions.load() || !stream.finish() || !reader.at_end()) return damaged(name);
  try {
    buckets.finish();
  } catch (const std::bad_alloc&) {
    return out_of_memory(name);
  }
  return 0;
}

}  // namespace

int load_index_tables(gzFile in, const std::string& name, int index_mode, const index_table_header& header,
                      std::vector<twoint3_search>& entries, bucket_table& buckets, int& bucket_shift,
                      uint64_t& key_mask, uint32_t& bucket_count, long long genome_len) {
  // The parallel reader, if any, is done with once the groups are read.
  struct drop_at_exit {
    gzFile in;
    ~drop_at_exit() { drop_parallel_reader(in); }
  } drop{in};
  std::cerr << "Loading index...\n";
  const bool spaced = index_mode >= 2;
  // Spaced windows hold an even number of informative bases around the gap.
  if (spaced && (header.kmer_size <= header.seed_gap || (header.kmer_size - header.seed_gap) % 2 != 0))
    return damaged(name);
  const int shift = index_bucket_shift(index_mode, header.kmer_size, header.seed_gap, header.hash_bits);
  if (shift > 32) return damaged(name);
  const uint64_t count = uint64_t{1} << header.hash_bits;
  const uint64_t mask = (uint64_t{1} << shift) - 1;
  const uint64_t entry_count = header.entry_count;
  // Each window start holds at most one key of each kind.
  if (genome_len > 0 && entry_count > static_cast<uint64_t>(genome_len) * (index_mode == 3 ? 2 : 1))
    return damaged(name);

  entries.clear();
  // The groups are read in blocks, inflated on a second thread while this one
  // parses: millions of small fields, parsed where they lie in the buffer.
  std::unique_ptr<gz_read_ahead> stream;
  gzip_block_reader* parallel = parallel_reader(in);
  try {
    if (!parallel) stream = std::make_unique<gz_read_ahead>(in);
    if (genome_len > 0) {
      entries.reserve(entry_count);
      advise_huge_pages(entries.data(), entries.capacity() * sizeof(twoint3_search));
    }
    // No more buckets are filled than there are groups.
    buckets.reset(count, static_cast<size_t>(header.group_count));
  } catch (const std::bad_alloc&) {
    return out_of_memory(name);
  }

  if (parallel && genome_len > 0) {
    group_limits limits;
    limits.shift = shift;
    limits.bucket_count = count;
    limits.key_mask = mask;
    limits.entry_count = entry_count;
    limits.group_count = header.group_count;
    limits.max_pos = static_cast<uint64_t>(genome_len);
    const int status = read_groups_spread(*parallel, name, limits, entries, buckets);
    if (status != 0) return status;
    bucket_shift = shift;
    key_mask = mask;
    bucket_count = static_cast<uint32_t>(count);
    return 0;
  }
  return parallel ? read_groups(*parallel, name, header, shift, count, mask, genome_len, entries, buckets,
                                bucket_shift, key_mask, bucket_count)
                  : read_groups(*stream, name, header, shift, count, mask, genome_len, entries, buckets,
                                bucket_shift, key_mask, bucket_count);
}

int load_index_whole(gzFile in, const std::string& name, unsigned char* mm_table, loaded_index_t& out,
                     bool check_positions) {
  int status = load_index_genome(in, name, mm_table, out.mode, out.genome_len, out.genome, out.chr_starts);
  if (status == 0) status = load_index_table_header(in, name, out.header);
  if (status == 0)
    status = load_index_tables(in, name, out.mode, out.header, out.entries, out.buckets, out.bucket_shift,
                               out.key_mask, out.bucket_count, check_positions ? out.genome_len : 0);
  return status;
}
