// The reference readers on any text, and the index built from it. The
// text reader must read the same from the text gzip-compressed; it and the
// packing reader must agree on the chromosome table and the genome length;
// the index command must succeed exactly when both do; and the index it
// writes must load back with every valid base of the text in place and, for
// an index of all k-mers, with exactly the windows of k valid bases of every
// chromosome.
#include <zlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "fuzz_fixture.hpp"
#include "fuzz_sandbox.hpp"
#include "fuzz_targets.hpp"
#include "index/index_file.hpp"
#include "seq/genome_reader.hpp"
#include "seq/line_reader.hpp"

namespace {

using fuzz_support::fail;

struct reference_t {
  int status = 0;
  std::map<std::string, std::string> seqs;
  std::map<std::string, long long> starts;
  long long genome_len = 0;
};

reference_t read_text(const std::string& path) {
  reference_t ref;
  line_reader in;
  if (!in.open(path)) fail("cannot open " + path);
  ref.status = read_genome(in, ref.seqs, ref.starts, ref.genome_len);
  return ref;
}

bool load_index(const std::string& path, loaded_index_t& index) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) fail("cannot open the index just written");
  const bool ok = load_index_whole(in, path, fuzz_support::mismatch_table(), index) == 0;
  gzclose(in);
  return ok;
}

// Key -> ascending 1-based positions of every window of k valid bases.
std::map<uint64_t, std::vector<uint32_t>> all_kmers(const reference_t& ref, int k) {
  std::map<uint64_t, std::vector<uint32_t>> kmers;
  for (const auto& [name, seq] : ref.seqs) {
    const long long start = ref.starts.at(name);
    uint64_t key = 0;
    int valid = 0;
    for (size_t i = 0; i < seq.size(); ++i) {
      const int code = base_code(seq[i]);
      if (code < 0) {
        valid = 0;
        key = 0;
        continue;
      }
      key = (key >> 2) + (static_cast<uint64_t>(code) << (2 * (k - 1)));
      if (++valid >= k) kmers[key].push_back(static_cast<uint32_t>(start + static_cast<long long>(i) - k + 1));
    }
  }
  // The chromosomes came in name order, not in genome order.
  for (auto& [key, positions] : kmers) std::sort(positions.begin(), positions.end());
  return kmers;
}

void check_index(const reference_t& ref, const loaded_index_t& index, int mode, int k) {
  if (index.mode != mode || index.genome_len != ref.genome_len || index.chr_starts != ref.starts)
    fail("the index does not hold the reference's chromosome table");
  if (index.genome.size() != static_cast<uint64_t>(ref.genome_len)) fail("the index genome has the wrong length");
  for (const auto& [name, seq] : ref.seqs) {
    const long long start = ref.starts.at(name);
    for (size_t i = 0; i < seq.size(); ++i) {
      const int code = base_code(seq[i]);
      if (code >= 0 && index.genome.base(static_cast<uint64_t>(start - 1) + i) != code)
        fail("base " + std::to_string(start + static_cast<long long>(i)) + " of the index genome differs");
    }
  }
  if (mode != 0) return;
  const auto kmers = all_kmers(ref, k);
  uint64_t windows = 0;
  for (const auto& [key, positions] : kmers) {
    windows += positions.size();
    uint32_t first = 0, end = 0;
    if (!index.buckets.find(key >> index.bucket_shift, first, end)) fail("a k-mer of the reference is missing");
    std::vector<uint32_t> found;
    for (uint32_t e = first; e < end; ++e)
      if (index.entries[e - 1].key_bits == (key & index.key_mask)) found.push_back(index.entries[e - 1].pos);
    if (found != positions) {
      auto list = [](const std::vector<uint32_t>& v) {
        std::string text;
        for (uint32_t p : v) {
          text += ' ';
          text += std::to_string(p);
        }
        return text;
      };
      fail("k-mer " + std::to_string(key) + " of the reference at" + list(positions) + " has in the index:" +
           list(found));
    }
  }
  if (windows != index.entries.size() || kmers.size() != static_cast<size_t>(index.header.group_count))
    fail("the index holds k-mers the reference does not have");
}

}  // namespace

int fuzz_reference(const uint8_t* data, size_t size) {
  fuzz_support::input_scope scope;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string fasta = scope.file("ref.fa");
  fuzz_support::write_file(fasta, bytes);

  const reference_t text = read_text(fasta);
  reference_t packed;
  bit_DNA_t genome;
  {
    line_reader in;
    if (!in.open(fasta)) fail("cannot open " + fasta);
    MT_random rng(0);
    packed.status = read_genome_str_bit(in, genome, packed.starts, packed.genome_len, rng);
  }
  // The same text gzip-compressed reads alike (text that starts like a gzip
  // member is read as one already).
  if (!(size >= 2 && data[0] == 0x1f && data[1] == 0x8b)) {
    const std::string packed_fasta = scope.file("ref.fa.gz");
    fuzz_support::write_gzip_file(packed_fasta, bytes);
    const reference_t unpacked = read_text(packed_fasta);
    if (unpacked.status != text.status || unpacked.seqs != text.seqs || unpacked.starts != text.starts ||
        unpacked.genome_len != text.genome_len)
      fail("the reference reads differently gzip-compressed");
  }
  if (text.status == 0) {
    long long total = 0;
    for (const auto& [name, seq] : text.seqs) total += static_cast<long long>(seq.size());
    if (total != text.genome_len) fail("the genome length is not the sum of the chromosomes");
    // A file of headers only holds chromosomes but no base to pack.
    const int expected = text.genome_len == 0 ? 3 : 0;
    if (packed.status != expected) fail("the two reference readers disagree on success");
  } else if (packed.status != text.status) {
    fail("the two reference readers fail differently");
  }
  if (packed.status == 0) {
    if (packed.starts != text.starts || packed.genome_len != text.genome_len)
      fail("the two reference readers give different chromosome tables");
    if (genome.size() != static_cast<uint64_t>(packed.genome_len)) fail("the packed genome has the wrong length");
  }

  // The mode and k come from the input's last byte: every mode, and both an
  // even and an odd k where the mode allows one.
  const unsigned pick = size ? data[size - 1] : 0;
  const int mode = static_cast<int>(pick % 5);
  const int k = mode == 0 || mode == 1 ? 12 + static_cast<int>(pick / 5 % 2) : 12 + 2 * static_cast<int>(pick / 5 % 2);
  const std::string index_file = scope.file("ref.pidx");
  const int status = index({"-I", std::to_string(mode), fasta, std::to_string(k), index_file});
  if ((status == 0) != (packed.status == 0)) fail("index ends with " + std::to_string(status) + " on this reference");
  if (status != 0) return 0;

  loaded_index_t loaded;
  if (!load_index(index_file, loaded)) fail("an index just built does not load");
  check_index(text, loaded, mode, k);
  return 0;
}

DUNMERE_FUZZ_ENTRY(fuzz_reference)
