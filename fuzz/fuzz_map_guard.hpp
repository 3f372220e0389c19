// The run form of a position map lets a few bytes describe a list of up to
// 2^32 - 1 positions, which the reader expands in full: sixteen bytes can ask
// for 16 GiB. Until the reader bounds that, the targets that read maps ask
// this guard first and look past such maps (a known fault).
#pragma once

#include <cstdint>
#include <string_view>

namespace fuzz_support {

// The most positions any one list of the map would hold once read, following
// the reader's rules as far as the bytes go.
uint64_t largest_map_list(std::string_view map);

// Lists longer than this are left unread by the targets.
inline constexpr uint64_t MAP_LIST_LIMIT = uint64_t{1} << 24;

// True (after reporting the known fault) when the map asks for a longer list.
bool map_expands_too_far(std::string_view map);

}  // namespace fuzz_support
