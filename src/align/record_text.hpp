// Small text pieces the record writers (SAM single-end and pair lines,
// Novoalign-style lines) build their lines from.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "align/kernels/mm_gap.hpp"
#include "seq/bit_dna.hpp"

// Appends v in decimal.
inline void append_int(std::string& out, long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Appends a tab, the tag text (such as "NM:i:") and v.
inline void append_tag_int(std::string& out, const char* tag, long long v) {
  out += '\t';
  out += tag;
  append_int(out, v);
}

// SEQ and QUAL of a record line: an empty field is not valid SAM, so a read
// left without bases shows "*" in each.
inline void append_seq_qual(std::string& out, const std::string& seq, const std::string& qual) {
  out += seq.empty() ? std::string_view("*") : std::string_view(seq);
  out += '\t';
  out += qual.empty() ? std::string_view("*") : std::string_view(qual);
}

// Mismatches, gap opens and gap extensions together: the edits of an alignment.
inline int edit_count(const mm_gap_t& c) { return c.mismatches + c.gap_opens + c.gap_exts; }

// Base letter of a 0-based index; N where a sequence would be read beyond its end.
inline char letter_at(const bit_DNA_t& seq, uint64_t i) { return i < seq.size() ? code_letter(seq.base(i)) : 'N'; }
