/*
 * Appends text lines for a mapped or unmapped single-end read to a caller's string, as
 * tab-separated lines with a variant list or as extra SAM lines after the primary one. The variant
 * list comes from one walk over the CIGAR in generate_novo, which moves a read and a genome
 * position together and compares bases as it goes. The line writers take the placements from the
 * align_store_t and use the single_hit_t for the mapping quality or for the hit to leave out. The
 * store is only read, so the order of its lists is the order of the lines.
 */
#include "align/novo_records.hpp"

#include <charconv>

namespace {

void append_int(std::string& out, long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

char genome_letter(const bit_DNA_t& genome, uint64_t i) { return i < genome.size() ? code_letter(genome.base(i)) : 'N'; }

// The first fields every Novoalign-style line starts with: name, "S", the read
// and its quality in input orientation ("." for a read without quality).
void append_read_fields(std::string& out, const std::string& name, const fast_t& read) {
  out += name;
  out += "\tS\t";
  out += read.seq;
  out += '\t';
  out += read.is_fastq ? read.qual : ".";
}

void append_hit_line(std::string& out, const pike_params_t* params, const std::string& name,
                     const read_orientations& read, const align_loc_t& a, bool repeat, int mapq) {
  // The line shows the read as it was input, text[0], but the variant list needs the copy that
  // runs along the reference, so only that call uses index s.
  const int s = a.forward ? 0 : 1;
  append_read_fields(out, name, *read.text[0]);
  out += repeat ? "\tR\t" : "\tU\t";
  append_int(out, a.penalty);
  out += '\t';
  append_int(out, mapq);
  const chrom_coord_t c = chrom_coord(params, a.pos);
  out += '\t';
  out += *c.name;
  out += '\t';
  append_int(out, static_cast<long long>(c.pos));
  out += a.forward ? "\tF" : "\tR";
  out += "\t.\t.\t.\t";
  out += generate_novo(a.path, *read.packed[s], *params->genome, a.pos, &read.text[s]->seq);
  out += '\n';
}

}  // namespace

std::string generate_novo(const std::string& cigar, const bit_DNA_t& read, const bit_DNA_t& genome, uint64_t pos,
                          const std::string* read_text) {
  std::string text;
  // r and g are the 1-based read and genome positions of the next base, hence the - 1 at each base
  // access. o is the reference offset from pos, and n is the length parsed so far, reset after
  // each operation.
  uint64_t r = 1, g = pos, o = 0, n = 0;
  std::string digits;
  // The read letter as the line shows it, and whether it differs from the reference.
  auto read_letter = [&](uint64_t i) -> char {
    if (read_text) return i < read_text->size() ? (*read_text)[i] : 'N';
    return i < read.size() ? code_letter(read.base(i)) : 'N';
  };
  auto differs = [&](uint64_t ri, uint64_t gi) {
    if (ri >= read.size() || gi >= genome.size()) return true;
    // A letter without a base code still occupies a packed slot, which could equal the reference
    // by chance, so the text decides before the packed bases are compared.
    if (read_text && (ri >= read_text->size() || base_code((*read_text)[ri]) < 0)) return true;
    return read.base(ri) != genome.base(gi);
  };
  // For 5M2I3M1D4M at pos 101, 5M moves r to 6, g to 106 and o to 5. The insertion prints at
  // offset 5 and moves r alone to 8, 3M covers offsets 5 to 7, and the deletion prints at offset 8
  // the genome base at position 109.
  for (char op : cigar) {
    if (op >= '0' && op <= '9') {
      n = n * 10 + static_cast<uint64_t>(op - '0');
      digits += op;
      continue;
    }
    switch (op) {
      case 'M':
        for (uint64_t k = 0; k < n; ++k) {
          if (!differs(r + k - 1, g + k - 1)) continue;
          append_int(text, static_cast<long long>(o + k));
          text += genome_letter(genome, g + k - 1);
          text += '>';
          text += read_letter(r + k - 1);
          text += ' ';
        }
        o += n;
        r += n;
        g += n;
        break;
      case 'I':
        append_int(text, static_cast<long long>(o));
        text += '+';
        for (uint64_t k = 0; k < n; ++k) text += read_letter(r + k - 1);
        text += ' ';
        r += n;
        break;
      case 'D':
        for (uint64_t k = 0; k < n; ++k) {
          append_int(text, static_cast<long long>(o + k));
          text += '-';
          text += genome_letter(genome, g + k - 1);
          text += ' ';
        }
        o += n;
        g += n;
        break;
      case 'S':
        append_int(text, static_cast<long long>(o));
        text += 'x';
        text += digits;
        text += ' ';
        r += n;
        break;
      // Other letters print nothing and advance no position, so the path must spell both matches
      // and mismatches as M.
      default:
        break;
    }
    n = 0;
    digits.clear();
  }
  return text;
}

void write_novo_mapped(std::string& out, const pike_params_t* params, const std::string& name,
                       const read_orientations& read, const align_store_t& store, const single_hit_t& hit) {
  const size_t h0 = store.best.size();
  const int mapq = h0 == 1 ? hit.mapq : 0;
  if (params->all_hits) {
    for (size_t i = 0; i < h0 && static_cast<long long>(i) <= params->max_hits; ++i)
      append_hit_line(out, params, name, read, store.best[i], h0 >= 2, mapq);
    return;
  }
  if (h0 == 1) {
    append_hit_line(out, params, name, read, store.best[0], false, mapq);
    return;
  }
  append_read_fields(out, name, *read.text[0]);
  out += "\tR\t";
  append_int(out, static_cast<long long>(h0));
  out += '\n';
}

void write_novo_unmapped(std::string& out, const std::string& name, const fast_t& read) {
  append_read_fields(out, name, read);
  out += "\tNM\n";
}

void write_all_hits_lines(std::string& out, const pike_params_t* params, const std::string& name,
                          const read_orientations& read, const std::string& barcode, const align_store_t& store,
                          const single_hit_t& hit) {
  const single_read_tags tags = single_tags(store, hit);
  const long long max_hits = params->max_hits;
  long long count = 0;
  auto line = [&](const align_loc_t& a) {
    write_single_line(out, params, name, read, barcode, a, a.forward ? 256 : 272, 0, tags, "");
  };
  for (size_t i = 0; i < store.best.size(); ++i) {
    // The chosen hit is left out here and does not count towards the limit.
    if (static_cast<int>(i) == hit.chosen) continue;
    if (count > max_hits) break;
    line(store.best[i]);
    ++count;
  }
  // count stays fixed in this loop, so both lists share one limit. With max_hits 5 and four other
  // best hits, j runs over 0 and 1, giving six lines in all.
  for (size_t j = 0; j < store.second.size() && static_cast<long long>(j) + count <= max_hits; ++j)
    line(store.second[j]);
}
