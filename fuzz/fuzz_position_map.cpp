// The .fa.map reader on any bytes, from a file stream as check_single opens
// it. A map it accepts must survive being written and read again unchanged.
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_sandbox.hpp"
#include "fuzz_targets.hpp"
#include "tools/position_map.hpp"

namespace {

using fuzz_support::fail;

}  // namespace

int fuzz_position_map(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz_support::input_scope scope;
  const std::string path = scope.file("in.fa.map");
  fuzz_support::write_file(path, bytes);
  position_map_t map;
  std::string error;
  bool ok = false;
  {
    std::ifstream in(path, std::ios::binary);
    ok = read_position_map(in, map, error);
  }
  if (!ok) {
    if (error.empty()) fail("a map is refused without a reason");
    return 0;
  }

  std::ostringstream out(std::ios::binary);
  write_map_count(out, map.size());
  for (const auto& [name, v] : map) {
    write_map_name(out, name);
    write_position_runs(out, v);
  }
  std::istringstream again(out.str(), std::ios::binary);
  position_map_t reread;
  if (!read_position_map(again, reread, error)) fail("a map written from an accepted one is refused: " + error);
  if (reread != map) fail("a map written from an accepted one reads back differently");
  return 0;
}

DUNMERE_FUZZ_ENTRY(fuzz_position_map)
