// The alternative text forms of a mapped single-end read: Novoalign-style
// lines (--novo) and one SAM line per further hit (--all_hits).
#pragma once

#include <string>

#include "align/kernels/align_store.hpp"
#include "align/params.hpp"
#include "align/sam_records.hpp"
#include "align/search_flow.hpp"

// The variant list of a Novoalign-style line: every difference from the
// reference as "offset" plus "A>G" (mismatch), "+ACG" (insertion), "-A"
// (each deleted base) or "x5" (soft clip), each followed by one blank, offsets
// counted along the reference from the alignment start. read is packed in the
// orientation of the alignment, pos the 1-based first reference base. With
// read_text (the same read as text), a read letter other than A, C, G, T is a
// difference and is shown as written, not as the base it was packed as.
std::string generate_novo(const std::string& cigar, const bit_DNA_t& read, const bit_DNA_t& genome, uint64_t pos,
                          const std::string* read_text = nullptr);

// The Novoalign-style line(s) of a mapped read: one "U" line for a unique
// hit, one "R" line with the best-hit count otherwise; with all_hits one line
// per best hit (at most max_hits + 1).
void write_novo_mapped(std::string& out, const pike_params_t* params, const std::string& name,
                       const read_orientations& read, const align_store_t& store, const single_hit_t& hit);

// The Novoalign-style line of a read without an alignment ("NM").
void write_novo_unmapped(std::string& out, const std::string& name, const fast_t& read);

// The secondary lines that follow a mapped read's primary line under
// all_hits: the other best hits, then the second-best ones, at most
// max_hits + 1 lines, FLAG 256 (+16 on the reverse strand) and MAPQ 0.
void write_all_hits_lines(std::string& out, const pike_params_t* params, const std::string& name,
                          const read_orientations& read, const std::string& barcode, const align_store_t& store,
                          const single_hit_t& hit);
