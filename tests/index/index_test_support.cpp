/*
 * Gives the index tests a view of the index format that does not rest on the loader: a plain
 * parser and writer of the decompressed stream, and a brute-force model of the keys a reference
 * should give. A test can parse a built file and compare its groups with the model, or alter the
 * parsed fields, serialise them and hand the result to the real loader through load_index_file.
 * After a good load, lookup reads the loader's own tables. Parser and serialiser must keep the
 * same field order and widths. The remaining helpers count or write gzip members.
 */
#include "index/index_test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "index/gzip_block_writer.hpp"

namespace index_testing {

// The high bits of key pick a bucket and the low bits are searched inside it; with shift 2, key 9
// is bucket 2, low bits 1. The binary search needs the entries of a bucket in ascending key_bits.
// Buckets number entries from 1 with end exclusive, hence the - 1 below, and first 0 means empty.
// An absent key gives an empty vector.
std::vector<uint32_t> loaded_index::lookup(uint64_t key) const {
  std::vector<uint32_t> positions;
  const uint64_t bucket = key >> bucket_shift;
  if (bucket >= bucket_count || buckets[bucket].first == 0) return positions;
  const uint32_t low = static_cast<uint32_t>(key & key_mask);
  auto first = entries.begin() + (buckets[bucket].first - 1);
  auto end = entries.begin() + (buckets[bucket].end - 1);
  auto hit =
      std::lower_bound(first, end, low, [](const twoint3_search& e, uint32_t k) { return e.key_bits < k; });
  for (; hit != end && hit->key_bits == low; ++hit) positions.push_back(hit->pos);
  return positions;
}

void load_index_file(const std::string& path, loaded_index& out, bool pass_genome_len) {
  static unsigned char table[256];
  build_mm_table(table);
  gzFile in = gzopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr) << path;
  // Capture starts only after the ASSERT above, which returns from this function: an early return
  // with the capture open would break the next one, as gtest allows one at a time.
  testing::internal::CaptureStderr();
  out.status = load_index_whole(in, path, table, out, pass_genome_len);
  out.err = testing::internal::GetCapturedStderr();
  gzclose(in);
}

namespace {

class byte_cursor {
 public:
  explicit byte_cursor(const std::string& bytes) : bytes_(bytes) {}
  template <typename T>
  bool get(T& value) {
    // at_ never passes the size, so this subtraction can't wrap, whereas at_ plus a huge length
    // could.
    if (bytes_.size() - at_ < sizeof(T)) return false;
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  bool get_bytes(std::string& out, uint64_t n) {
    if (bytes_.size() - at_ < n) return false;
    out.assign(bytes_, at_, static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
    return true;
  }
  std::string rest() const { return bytes_.substr(at_); }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

int code_of(char c) {
  switch (c) {
    case 'A':
    case 'a':
      return 0;
    case 'C':
    case 'c':
      return 1;
    case 'G':
    case 'g':
      return 2;
    case 'T':
    case 't':
      return 3;
    default:
      return -1;
  }
}

// A key is kept if any one of the five remainders matches, about 26 in 100 keys. Key 12 is kept,
// as 12 % 7 is 5; key 8 matches none and is dropped.
bool sampled(uint64_t key) {
  return key % 7 == 5 || key % 17 == 7 || key % 19 == 13 || key % 53 == 31 || key % 71 == 47;
}

}  // namespace

bool parse_raw_index(const std::string& bytes, raw_index& r) {
  byte_cursor c(bytes);
  uint64_t n = 0;
  int64_t chromosomes = 0;
  if (!c.get(r.magic) || !c.get(r.version) || !c.get(r.params) || !c.get(r.mode) || !c.get(r.genome_len) ||
      !c.get(r.bit_len) || !c.get(n) || !c.get_bytes(r.genome_bytes, n) || !c.get(chromosomes))
    return false;
  for (int64_t i = 0; i < chromosomes; ++i) {
    int64_t len = 0, start = 0;
    std::string name;
    // A negative length turns into a huge unsigned one, which get_bytes refuses before it copies
    // anything.
    if (!c.get(len) || !c.get_bytes(name, static_cast<uint64_t>(len)) || !c.get(start)) return false;
    r.chr_starts[name] = start;
  }
  if (!c.get(r.entry_count) || !c.get(r.group_count) || !c.get(r.window) || !c.get(r.gap) ||
      !c.get(r.hash_bits))
    return false;
  for (int64_t g = 0; g < r.group_count; ++g) {
    uint64_t key = 0;
    int32_t m = 0;
    if (!c.get(key) || !c.get(m)) return false;
    std::vector<uint32_t> positions;
    for (int32_t i = 0; i < m; ++i) {
      uint32_t pos = 0;
      if (!c.get(pos)) return false;
      positions.push_back(pos);
    }
    r.groups.emplace_back(key, std::move(positions));
  }
  r.trailing = c.rest();
  return true;
}

key_positions raw_index::group_map() const {
  key_positions map;
  for (const auto& [key, positions] : groups) map[key] = positions;
  return map;
}

// The genome byte count, the chromosome count, name lengths and occurrence counts come from the
// containers; the other fields are written as stored, even if they contradict the data.
std::string serialise_raw_index(const raw_index& r) {
  std::string out;
  // Writes exactly sizeof v bytes, so the casts below fix the width of each field in the stream.
  auto put = [&](const auto& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(r.magic);
  put(r.version);
  put(r.params);
  put(r.mode);
  put(r.genome_len);
  put(r.bit_len);
  put(static_cast<uint64_t>(r.genome_bytes.size()));
  out += r.genome_bytes;
  put(static_cast<int64_t>(r.chr_starts.size()));
  for (const auto& [name, start] : r.chr_starts) {
    put(static_cast<int64_t>(name.size()));
    out += name;
    put(start);
  }
  put(r.entry_count);
  put(r.group_count);
  put(r.window);
  put(r.gap);
  put(r.hash_bits);
  for (const auto& [key, positions] : r.groups) {
    put(key);
    put(static_cast<int32_t>(positions.size()));
    for (uint32_t p : positions) put(p);
  }
  out += r.trailing;
  return out;
}

key_positions expected_keys(const std::map<std::string, std::string>& seqs,
                            const std::map<std::string, long long>& starts, int k, int mode) {
  key_positions expected;
  // Modes 0 and 1 use contiguous windows, 2 and 4 spaced ones and 3 both; modes 1 to 3 keep only
  // sampled keys.
  const bool contiguous = mode <= 1 || mode == 3, spaced = mode >= 2, sample = mode >= 1 && mode <= 3;
  auto window_ok = [](const std::string& s, size_t from, size_t width) {
    for (size_t t = 0; t < width; ++t)
      if (code_of(s[from + t]) < 0) return false;
    return true;
  };
  auto add = [&](uint64_t key, uint32_t pos) {
    if (!sample || sampled(key)) expected[key].push_back(pos);
  };
  for (const auto& [name, s] : seqs) {
    const auto offset = static_cast<uint32_t>(starts.at(name) - 1);
    const size_t w = static_cast<size_t>(k);
    for (size_t i = 0; contiguous && i + w <= s.size(); ++i) {
      if (!window_ok(s, i, w)) continue;
      uint64_t key = 0;
      // The first base takes the lowest two bits: CAT would be 1 + 0 * 4 + 3 * 16 = 49.
      for (size_t t = 0; t < w; ++t) key += static_cast<uint64_t>(code_of(s[i + t])) << (2 * t);
      add(key, offset + static_cast<uint32_t>(i) + 1);
    }
    const size_t h = w / 2, sw = w + 4;
    for (size_t i = 0; spaced && i + sw <= s.size(); ++i) {
      if (!window_ok(s, i, sw)) continue;
      // This bit lies above the 2k bits of the bases, so in mode 3 a spaced key never equals a
      // contiguous one.
      uint64_t key = uint64_t{1} << (2 * k);
      for (size_t t = 0; t < h; ++t) {
        key += static_cast<uint64_t>(code_of(s[i + t])) << (2 * t);
        key += static_cast<uint64_t>(code_of(s[i + h + 4 + t])) << (2 * (h + t));
      }
      add(key, offset + static_cast<uint32_t>(i) + 1);
    }
  }
  // Chromosomes are walked in name order but their starts may follow another order, so positions
  // can arrive unsorted.
  for (auto& [key, positions] : expected) std::sort(positions.begin(), positions.end());
  return expected;
}

gzip_members count_gzip_members(const std::string& file_bytes) {
  gzip_members result;
  z_stream s{};
  if (inflateInit2(&s, 15 + 16) != Z_OK) return result;
  std::vector<unsigned char> sink(1 << 16);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file_bytes.data()));
  s.avail_in = static_cast<uInt>(file_bytes.size());
  for (;;) {
    s.next_out = sink.data();
    s.avail_out = static_cast<uInt>(sink.size());
    const int rc = inflate(&s, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      ++result.count;
      if (s.avail_in == 0) {
        result.ok = true;
        break;
      }
      // Another gzip magic starts a further member; inflateReset keeps the input position, so
      // decoding goes on from there.
      if (s.avail_in >= 2 && s.next_in[0] == 0x1f && s.next_in[1] == 0x8b) {
        inflateReset(&s);
        continue;
      }
      result.trailing_garbage = true;
      result.ok = true;
      break;
    }
    // A truncated stream ends here too, when inflate has no input left, and leaves ok false.
    if (rc != Z_OK) break;
  }
  inflateEnd(&s);
  return result;
}

std::vector<int32_t> first_int32s(const std::string& bytes, size_t n) {
  std::vector<int32_t> values;
  for (size_t i = 0; i < n && (i + 1) * 4 <= bytes.size(); ++i) {
    int32_t v;
    std::memcpy(&v, bytes.data() + i * 4, 4);
    values.push_back(v);
  }
  return values;
}

bool write_block_stream(const std::string& path, const std::string& bytes, size_t block, int level,
                        unsigned threads) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = false;
  {
    // The inner scope destroys the writer before its descriptor is closed.
    gzip_block_writer out(fd, level, Z_DEFAULT_STRATEGY, threads, block);
    ok = out.write(bytes.data(), bytes.size()) && out.finish();
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace index_testing
