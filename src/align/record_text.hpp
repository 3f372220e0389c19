// Small text pieces the record writers (the SAM line, its MD and XA text,
// Novoalign-style lines) build their lines from.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

#include "align/kernels/mm_gap.hpp"
#include "seq/bit_dna.hpp"

// Appends v in decimal.
inline void append_int(std::string& out, long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Mismatches, gap opens and gap extensions together: the edits of an alignment.
inline int edit_count(const mm_gap_t& c) { return c.mismatches + c.gap_opens + c.gap_exts; }

// Base letter of a 0-based index; N where a sequence would be read beyond its end.
inline char letter_at(const bit_DNA_t& seq, uint64_t i) { return i < seq.size() ? code_letter(seq.base(i)) : 'N'; }
