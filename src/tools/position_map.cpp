/*
 * Keeps lists of genome positions as runs of consecutive values and moves them to and from a
 * binary stream. append_run merges values that continue the last run, and both constructors and
 * the reader build their lists through it. A writer calls write_map_count first, then
 * write_map_name and write_position_runs for each chromosome; read_position_map expects that
 * order. Reading goes through map_source, which checks each request against the bytes left, and
 * read_runs, which rebuilds a list without expanding it.
 */
#include "tools/position_map.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

position_runs_t::position_runs_t(std::initializer_list<uint32_t> values) {
  for (const uint32_t value : values) append_run(value, 1);
}

position_runs_t::position_runs_t(const position_list_t& values) {
  for (const uint32_t value : values) append_run(value, 1);
}

// i must be below size(). The first run starts at 0, so upper_bound then lands past at least one
// run and the step back is valid. For the values 5, 6, 7, 0 the runs start at 0 and 3; i = 2 finds
// the first one and gives 5 + (2 - 0) = 7.
uint32_t position_runs_t::operator[](uint64_t i) const {
  // The last run that starts at or before i.
  auto it = std::upper_bound(runs_.begin(), runs_.end(), i, [](uint64_t at, const run& r) { return at < r.start; });
  --it;
  return static_cast<uint32_t>(it->value + (i - it->start));
}

void position_runs_t::append_run(uint32_t first_value, uint64_t count) {
  if (count == 0) return;
  // Compared in 64 bits so that the largest value never wraps into a run with 0.
  const bool continues = !runs_.empty() && uint64_t{first_value} == runs_.back().value + (size_ - runs_.back().start);
  // A run's length is not stored but follows from the next start or from size_, so extending the
  // last run takes no more than the larger size_ below.
  if (!continues) runs_.push_back({size_, first_value});
  size_ += count;
}

namespace {

template <typename T>
void put(std::ostream& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.write(bytes, sizeof(T));
}

// Reads from the map with a byte budget, so that a damaged length field is
// caught before it asks for more memory than the file could ever fill.
class map_source {
 public:
  explicit map_source(std::istream& in) : in_(in) {
    const auto here = in.tellg();
    if (here >= 0 && in.seekg(0, std::ios::end)) {
      const auto end = in.tellg();
      if (end >= here) remaining_ = static_cast<uint64_t>(end - here);
    }
    // A failed seek leaves failbit set, which would make the later reads fail. A stream that
    // cannot tell its position keeps the unlimited budget, and a short file then shows up in the
    // reads themselves.
    in.clear();
    if (here >= 0) in.seekg(here);
  }

  uint64_t remaining() const { return remaining_; }

  bool get(void* into, size_t bytes) {
    if (bytes > remaining_) return false;
    if (!in_.read(static_cast<char*>(into), static_cast<std::streamsize>(bytes))) return false;
    remaining_ -= bytes;
    return true;
  }

  template <typename T>
  bool get(T& value) {
    return get(&value, sizeof(T));
  }

  bool at_end() { return in_.peek() == std::char_traits<char>::eof(); }

 private:
  std::istream& in_;
  uint64_t remaining_ = std::numeric_limits<uint64_t>::max();
};

bool read_runs(map_source& src, position_runs_t& v, std::string& error) {
  v.clear();
  uint64_t n = 0;
  if (!src.get(n)) {
    error = "truncated before a list length";
    return false;
  }
  // Indexes are stored as 32-bit numbers, so no list can be longer.
  if (n > std::numeric_limits<uint32_t>::max()) {
    error = "list length " + std::to_string(n) + " is out of range";
    return false;
  }
  uint64_t prev_index = 0, prev_value = 0;
  while (v.size() < n) {
    uint32_t pair[2];
    if (!src.get(pair, sizeof pair)) {
      error = "truncated inside a list of " + std::to_string(n) + " positions";
      return false;
    }
    const uint64_t index = pair[0], value = pair[1];
    const uint64_t next = v.size() + 1;
    // The end of a run follows its start with index and value moved alike.
    if (index > next && !v.empty() && index <= n && value > prev_value &&
        index - prev_index == value - prev_value) {
      // Fills in the values between the two ends of a run. The list 5, 6, 7, 0 is stored as (1,
      // 5), (3, 7), (4, 0): at the second pair this appends one value, 6, the call further down
      // appends 7, and the last pair starts a new run.
      v.append_run(static_cast<uint32_t>(prev_value + 1), index - 1 - prev_index);
    }
    // Catches a skipped, repeated or zero index as well as one past n. A pass that gets through
    // adds at least one value, so the loop ends at n.
    if (index != v.size() + 1 || index > n) {
      error = "position pair (" + std::to_string(index) + ", " + std::to_string(value) +
              ") breaks the run form after " + std::to_string(v.size()) + " positions";
      return false;
    }
    v.append_run(static_cast<uint32_t>(value), 1);
    prev_index = index;
    prev_value = value;
  }
  return true;
}

}  // namespace

void write_map_count(std::ostream& out, uint64_t chromosomes) { put<uint64_t>(out, chromosomes); }

void write_map_name(std::ostream& out, const std::string& name) {
  put<uint64_t>(out, name.size());
  out.write(name.data(), static_cast<std::streamsize>(name.size()));
}

void write_position_runs(std::ostream& out, const position_runs_t& v) {
  put<uint64_t>(out, v.size());
  v.for_each_run([&](uint64_t start, uint32_t value, uint64_t length) {
    put<uint32_t>(out, static_cast<uint32_t>(start + 1));
    put<uint32_t>(out, value);
    if (length > 1) {
      put<uint32_t>(out, static_cast<uint32_t>(start + length));
      put<uint32_t>(out, static_cast<uint32_t>(value + (length - 1)));
    }
  });
}

// Bytes after the list are left unread and are no error, unlike in read_position_map.
bool read_position_runs(std::istream& in, position_runs_t& v, std::string& error) {
  map_source src(in);
  return read_runs(src, v, error);
}

bool read_position_map(std::istream& in, position_map_t& map, std::string& error) {
  map_source src(in);
  uint64_t count = 0;
  if (!src.get(count)) {
    error = "truncated before the chromosome count";
    return false;
  }
  // Every chromosome takes at least its name length and its list length.
  if (count > src.remaining() / 16) {
    error = "chromosome count " + std::to_string(count) + " does not fit the file";
    return false;
  }
  for (uint64_t c = 0; c < count; ++c) {
    uint64_t name_len = 0;
    if (!src.get(name_len)) {
      error = "truncated before the name of chromosome " + std::to_string(c + 1);
      return false;
    }
    if (name_len > src.remaining()) {
      error = "name length " + std::to_string(name_len) + " of chromosome " + std::to_string(c + 1) +
              " does not fit the file";
      return false;
    }
    std::string name(name_len, '\0');
    if (!src.get(name.data(), name_len)) {
      error = "truncated inside the name of chromosome " + std::to_string(c + 1);
      return false;
    }
    // map is not cleared on entry, so a name it already held also counts as a duplicate.
    if (map.count(name)) {
      error = "chromosome " + name + " appears twice";
      return false;
    }
    position_runs_t v;
    if (!read_runs(src, v, error)) {
      error = "chromosome " + name + ": " + error;
      return false;
    }
    map.emplace(std::move(name), std::move(v));
  }
  if (!src.at_end()) {
    error = "unexpected data after the last chromosome";
    return false;
  }
  return true;
}
