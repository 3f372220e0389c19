// SAM record lines of a read pair, appended to a worker's text buffer: both
// mates mapped, one mate mapped next to its unmapped partner, or neither.
#pragma once

#include <string>

#include "align/pairing.hpp"
#include "align/params.hpp"
#include "align/sam_records.hpp"

struct search_state_t;

// FLAG of one line of a pair: paired, which mate, proper pair, unmapped bits
// and the two reverse-complement bits.
int pair_flag(int mate, bool proper, bool self_unmapped, bool mate_unmapped, bool self_reversed,
              bool mate_reversed);

// The XA:Z: value of a mate: its other candidates, at most max_hits + 1
// entries, or nothing when there are none. A mate of a mapped pair skips every
// candidate at its chosen position (skip_at < 0), a lone mapped mate only its
// chosen candidate (index skip_at). For mate 2 the sign marks candidates on
// which its input read lies reversed. With read (the mate's two copies), edit
// counts are those a record of the candidate would show.
std::string pair_xa_list(const pike_params_t* params, const std::vector<align_loc_pair_t>& candidates,
                         const align_loc_pair_t& chosen, int64_t skip_at, int mate,
                         const read_orientations* read = nullptr);

// The two lines of a pair as the pairing decided it, mate 1's line first.
void write_pair(std::string& out, const search_state_t& st, const pair_state_t& ps, const pair_result_t& r);

// The lines of each outcome on their own.
void write_pair_both_mapped(std::string& out, const search_state_t& st, const pair_state_t& ps,
                            const pair_result_t& r);
void write_pair_one_mapped(std::string& out, const search_state_t& st, const pair_state_t& ps,
                           const pair_result_t& r);
void write_pair_unmapped(std::string& out, const search_state_t& st);
