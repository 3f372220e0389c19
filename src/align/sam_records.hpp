// SAM record lines of single-end reads, appended to a worker's text buffer,
// and the pieces every SAM line shares: MD text, coordinates, edit and run
// tags, the list of alternative alignments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "align/kernels/align_store.hpp"
#include "align/params.hpp"
#include "align/sam_writer.hpp"
#include "align/search_flow.hpp"

// The MD:Z: text of an alignment: matching runs as counts, mismatches as the
// reference letter, deletions as ^ and the deleted letters. read is packed in
// the orientation of the alignment; pos is the 1-based first reference base.
// With read_text (the same read as text), a read character other than A, C,
// G, T is a mismatch whatever random base it was packed as, so that MD and NM
// describe the SEQ field; mismatches (if given) receives the mismatch count.
std::string generate_MD(const std::string& cigar, const bit_DNA_t& read, const bit_DNA_t& genome, uint64_t pos,
                        const std::string* read_text = nullptr, int* mismatches = nullptr);

// One read in both orientations: index 0 is the copy that forward alignments
// place, index 1 its reverse complement.
struct read_orientations {
  const fast_t* text[2];       // sequence and quality as written
  const bit_DNA_t* packed[2];  // the same, packed
};

// Mismatches of an alignment as its record shows them (unknown read bases
// counted as mismatches).
int record_mismatches(const pike_params_t* params, const align_loc_t& loc, const read_orientations& read);

// Chromosome name and 1-based position within it of a genome position.
struct chrom_coord_t {
  const std::string* name;  // points into the run's chr_by_start
  uint64_t pos;
};
chrom_coord_t chrom_coord(const pike_params_t* params, uint64_t genome_pos);

// The tags every record ends with: BC, RG, PU, LB, PG as the run asks.
// barcode must outlive the record.
void add_run_tags(sam_tags_t& tags, const pike_params_t* params, const std::string& barcode);

// NM, XM, XO and XG of an alignment, with the mismatch count its record
// shows (unknown read bases included, see record_mismatches).
void add_edit_tags(sam_tags_t& tags, int mismatches, const mm_gap_t& counts);

// What a list of alternatives leaves out: the chosen alignment (its index in
// the list) and, for a mate of a mapped pair, every alignment at its position.
struct xa_skip_t {
  size_t index = SIZE_MAX;  // index in the list (first part, then the rest)
  bool at_pos = false;      // also leave out every alignment at pos
  uint32_t pos = 0;
};

// One "chr,[-]pos,CIGAR,NM;" entry; minus marks a reverse placement.
void append_xa_entry(std::string& out, const pike_params_t* params, const align_loc_t& alt, bool minus,
                     const read_orientations* read);

// The value of the XA:Z: tag of a read or mate: its other alignments, taken in
// list order (first, then rest) while at most max_hits entries precede, or
// nothing when the list holds fewer than two or max_hits is below 2. The sign
// marks alternatives on which the read in input orientation lies reversed:
// those not forward, or with mate2_sign (mate 2 is searched reverse-
// complemented) those forward. With read, NM is the record's own count (see
// record_mismatches); without it, the search's.
template <class Loc>
std::string xa_entries(const pike_params_t* params, const std::vector<Loc>& first, const std::vector<Loc>& rest,
                       const xa_skip_t& skip, bool mate2_sign, const read_orientations* read) {
  std::string xa;
  if (params->max_hits < 2 || first.size() + rest.size() < 2) return xa;
  long long count = 0;
  size_t at = 0;
  for (const std::vector<Loc>* part : {&first, &rest}) {
    for (const Loc& alt : *part) {
      const bool left_out = at++ == skip.index || (skip.at_pos && alt.pos == skip.pos);
      if (left_out) continue;
      if (count > params->max_hits) return xa;
      append_xa_entry(xa, params, alt, mate2_sign ? alt.forward : !alt.forward, read);
      ++count;
    }
  }
  return xa;
}

// The XA:Z: value of a single-end read: best alignments other than the chosen,
// then second-best ones, at most max_hits + 1 entries; nothing under all_hits
// (the alternatives get lines of their own). With read, edit counts are those
// of the records (see record_mismatches); without it, the search's counts.
std::string single_xa_list(const pike_params_t* params, const align_store_t& store, int chosen,
                           const read_orientations* read = nullptr);

// The read-level values a single-end line carries whatever alignment it shows.
struct single_read_tags {
  int h0 = 0;      // best hits
  int h1 = 0;      // second-best hits
  int xl = 0;      // XL:i: (0 for a read with several best hits)
  int xr = 0;      // XR:i:
  int xd = 0;      // XD:i:
  char xt = 'U';   // 'U' unique, 'R' repeat
};

// The tag values of a mapped read's primary line.
single_read_tags single_tags(const align_store_t& store, const single_hit_t& hit);

// One line of a single-end read showing alignment a: its own NM, XM, XO, XG
// and MD, the read's tags, the run tags, then XA:Z: xa unless it is empty.
void write_single_line(std::string& out, const pike_params_t* params, const std::string& name,
                       const read_orientations& read, const std::string& barcode, const align_loc_t& a, int flag,
                       int mapq, const single_read_tags& tags, const std::string& xa);

// The line of a mapped single-end read.
void write_single_mapped(std::string& out, const pike_params_t* params, const std::string& name,
                         const read_orientations& read, const std::string& barcode, const align_store_t& store,
                         const single_hit_t& hit);

// The line of an unmapped single-end read, in input orientation.
void write_single_unmapped(std::string& out, const pike_params_t* params, const std::string& name,
                           const fast_t& read, const std::string& barcode);
