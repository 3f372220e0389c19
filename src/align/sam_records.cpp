#include "align/sam_records.hpp"

#include "align/record_text.hpp"
#include "cli/program.hpp"

namespace {

int gap_edits(const mm_gap_t& c) { return c.gap_opens + c.gap_exts; }

void append_xa_entry(std::string& out, const pike_params_t* params, const align_loc_t& loc,
                     const read_orientations* read) {
  const chrom_coord_t c = chrom_coord(params, loc.pos);
  out += *c.name;
  out += ',';
  if (!loc.forward) out += '-';
  append_int(out, static_cast<long long>(c.pos));
  out += ',';
  out += loc.path;
  out += ',';
  append_int(out, read ? record_mismatches(params, loc, *read) + gap_edits(loc.mm_gap) : edit_count(loc.mm_gap));
  out += ';';
}

}  // namespace

std::string generate_MD(const std::string& cigar, const bit_DNA_t& read, const bit_DNA_t& genome, uint64_t pos,
                        const std::string* read_text, int* mismatches) {
  std::string md;
  uint64_t r = 1, g = pos, n = 0, matches = 0;
  int mismatch_count = 0;
  auto known = [&](uint64_t i) { return !read_text || (i < read_text->size() && base_code((*read_text)[i]) >= 0); };
  for (char op : cigar) {
    if (op >= '0' && op <= '9') {
      n = n * 10 + static_cast<uint64_t>(op - '0');
      continue;
    }
    switch (op) {
      case 'M':
        for (uint64_t k = 0; k < n; ++k) {
          const bool genome_in = g + k - 1 < genome.size();
          const bool read_in = r + k - 1 < read.size();
          if (genome_in && read_in && known(r + k - 1) && read.base(r + k - 1) == genome.base(g + k - 1)) {
            ++matches;
          } else {
            ++mismatch_count;
            append_int(md, static_cast<long long>(matches));
            matches = 0;
            md += letter_at(genome, g + k - 1);
          }
        }
        r += n;
        g += n;
        break;
      case 'I':
      case 'S':
        r += n;
        break;
      case 'D':
        append_int(md, static_cast<long long>(matches));
        matches = 0;
        md += '^';
        for (uint64_t k = 0; k < n; ++k) md += letter_at(genome, g + k - 1);
        g += n;
        break;
      default:
        break;
    }
    n = 0;
  }
  append_int(md, static_cast<long long>(matches));
  if (mismatches) *mismatches = mismatch_count;
  return md;
}

int record_mismatches(const pike_params_t* params, const align_loc_t& loc, const read_orientations& read) {
  const int s = loc.forward ? 0 : 1;
  int mismatches = 0;
  generate_MD(loc.path, *read.packed[s], *params->genome, loc.pos, &read.text[s]->seq, &mismatches);
  return mismatches;
}

chrom_coord_t chrom_coord(const pike_params_t* params, uint64_t genome_pos) {
  static const std::string unknown = "*";
  const auto& chroms = *params->chr_by_start;
  auto it = chroms.upper_bound(static_cast<long long>(genome_pos));
  if (it == chroms.begin()) return {&unknown, genome_pos};
  --it;
  return {&it->second, genome_pos - static_cast<uint64_t>(it->first) + 1};
}

void append_run_tags(std::string& out, const pike_params_t* params, const std::string& barcode) {
  if (params->barcode_len > 0) {
    out += "\tBC:Z:";
    out += barcode;
  }
  if (params->has_rg) {
    out += "\tRG:Z:";
    out += params->rg_id;
  }
  if (params->has_pu) {
    out += "\tPU:Z:";
    out += params->pu;
  }
  if (params->has_lb) {
    out += "\tLB:Z:";
    out += params->lb;
  }
  if (params->add_pg) {
    out += "\tPG:Z:";
    out += PROG_NAME;
  }
}

std::string single_xa_list(const pike_params_t* params, const align_store_t& store, int chosen,
                           const read_orientations* read) {
  std::string xa;
  const size_t h0 = store.best.size(), h1 = store.second.size();
  if (params->all_hits || params->max_hits < 2 || (h0 < 2 && h1 < 1)) return xa;
  const long long max_hits = params->max_hits;
  long long count = 0;
  for (size_t i = 0; i < h0; ++i) {
    if (static_cast<int>(i) == chosen) continue;
    if (count > max_hits) break;
    append_xa_entry(xa, params, store.best[i], read);
    ++count;
  }
  for (size_t j = 0; j < h1 && static_cast<long long>(j) + count <= max_hits; ++j)
    append_xa_entry(xa, params, store.second[j], read);
  if (!xa.empty()) xa.insert(0, "XA:Z:");
  return xa;
}

single_read_tags single_tags(const align_store_t& store, const single_hit_t& hit) {
  const bool unique = store.best.size() == 1;
  single_read_tags t;
  t.h0 = static_cast<int>(store.best.size());
  t.h1 = static_cast<int>(store.second.size());
  t.xl = unique ? hit.xl : 0;
  t.xr = unique ? hit.xr : 0;
  t.xd = unique ? hit.xd : 0;
  t.xt = unique ? 'U' : 'R';
  return t;
}

void write_single_line(std::string& out, const pike_params_t* params, const std::string& name,
                       const read_orientations& read_copies, const std::string& barcode, const align_loc_t& a,
                       int flag, int mapq, const single_read_tags& tags, const std::string& xa) {
  const int s = a.forward ? 0 : 1;
  const fast_t& read = *read_copies.text[s];
  int mismatches = 0;
  const std::string md = generate_MD(a.path, *read_copies.packed[s], *params->genome, a.pos, &read.seq, &mismatches);
  const chrom_coord_t c = chrom_coord(params, a.pos);
  out += name;
  out += '\t';
  append_int(out, flag);
  out += '\t';
  out += *c.name;
  out += '\t';
  append_int(out, static_cast<long long>(c.pos));
  out += '\t';
  append_int(out, mapq);
  out += '\t';
  out += a.path;
  out += "\t*\t0\t0\t";
  append_seq_qual(out, read.seq, read.qual);
  append_tag_int(out, "NM:i:", mismatches + gap_edits(a.mm_gap));
  append_tag_int(out, "XM:i:", mismatches);
  append_tag_int(out, "XO:i:", a.mm_gap.gap_opens);
  append_tag_int(out, "XG:i:", a.mm_gap.gap_opens + a.mm_gap.gap_exts);
  append_tag_int(out, "H0:i:", tags.h0);
  append_tag_int(out, "H1:i:", tags.h1);
  append_tag_int(out, "XL:i:", tags.xl);
  append_tag_int(out, "XR:i:", tags.xr);
  append_tag_int(out, "XD:i:", tags.xd);
  out += "\tXT:A:";
  out += tags.xt;
  out += "\tMD:Z:";
  out += md;
  append_run_tags(out, params, barcode);
  if (!xa.empty()) {
    out += '\t';
    out += xa;
  }
  out += '\n';
}

void write_single_mapped(std::string& out, const pike_params_t* params, const std::string& name,
                         const read_orientations& read_copies, const std::string& barcode,
                         const align_store_t& store, const single_hit_t& hit) {
  const align_loc_t& a = store.best[static_cast<size_t>(hit.chosen)];
  const bool unique = store.best.size() == 1;
  write_single_line(out, params, name, read_copies, barcode, a, a.forward ? 0 : 16, unique ? hit.mapq : 0,
                    single_tags(store, hit), single_xa_list(params, store, hit.chosen, &read_copies));
}

void write_single_unmapped(std::string& out, const pike_params_t* params, const std::string& name,
                           const fast_t& read, const std::string& barcode) {
  out += name;
  out += "\t4\t*\t0\t0\t*\t*\t0\t0\t";
  append_seq_qual(out, read.seq, read.qual);
  append_run_tags(out, params, barcode);
  out += '\n';
}
