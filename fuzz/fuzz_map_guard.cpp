/*
 * Walks the bytes of a position map and works out how long its lists would become, without storing
 * any of them. byte_source hands out counts, names and index-value pairs from the front, and
 * largest_map_list follows them until the bytes run out or break a rule, keeping the longest size
 * reached. map_expands_too_far holds that size against the limit and reports what exceeds it.
 */
#include "fuzz_map_guard.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz_sandbox.hpp"

namespace fuzz_support {

namespace {

class byte_source {
 public:
  explicit byte_source(std::string_view bytes) : rest_(bytes) {}
  template <typename T>
  bool get(T& value) {
    if (rest_.size() < sizeof(T)) return false;
    std::memcpy(&value, rest_.data(), sizeof(T));
    rest_.remove_prefix(sizeof(T));
    return true;
  }
  bool skip(uint64_t bytes) {
    if (rest_.size() < bytes) return false;
    rest_.remove_prefix(static_cast<size_t>(bytes));
    return true;
  }

 private:
  std::string_view rest_;
};

}  // namespace

uint64_t largest_map_list(std::string_view map) {
  byte_source src(map);
  uint64_t count = 0, largest = 0;
  if (!src.get(count)) return 0;
  for (uint64_t c = 0; c < count; ++c) {
    uint64_t name_len = 0, n = 0;
    if (!src.get(name_len) || !src.skip(name_len) || !src.get(n) || n > UINT32_MAX) return largest;
    // A pair that continues the run of the pair before it fills the
    // positions in between; any other pair must be the next position.
    uint64_t size = 0, prev_index = 0, prev_value = 0;
    while (size < n) {
      uint32_t pair[2];
      if (!src.get(pair)) return largest;
      const uint64_t index = pair[0], value = pair[1];
      // After the pair (1, 100) size is 1; a following (5, 104) advances index and value by 4
      // alike, so size jumps to 4 here and ++size below makes it 5.
      if (index > size + 1 && size > 0 && index <= n && value > prev_value && index - prev_index == value - prev_value)
        size = index - 1;
      largest = std::max(largest, size);
      if (index != size + 1 || index > n) return largest;
      ++size;
      prev_index = index;
      prev_value = value;
    }
    largest = std::max(largest, size);
  }
  return largest;
}

bool map_expands_too_far(std::string_view map) {
  const uint64_t largest = largest_map_list(map);
  if (largest <= MAP_LIST_LIMIT) return false;
  // Outside strict mode known_fault returns, and the caller learns of the map from the result.
  known_fault("a map of " + std::to_string(map.size()) + " bytes expands one list to " + std::to_string(largest) +
              " positions");
  return true;
}

}  // namespace fuzz_support
