#include "align/sam_pair_records.hpp"

#include "align/record_text.hpp"
#include "align/sam_records.hpp"
#include "align/search_state.hpp"

namespace {

void append_seq_qual(std::string& out, const fast_t& read) { ::append_seq_qual(out, read.seq, read.qual); }

// Mate 2 is searched reverse-complemented, so its line is written reversed
// when its alignment is forward.
bool written_reversed(int mate, const align_loc_pair_t& a) { return mate == 0 ? !a.forward : a.forward; }

// The copy of a mate (strand index) whose sequence a line writes: the one the
// alignment was made on.
int copy_of(const align_loc_pair_t& a) { return a.forward ? 0 : 1; }

read_orientations orientations_of(const search_state_t& st, int mate) {
  return {{&st.reads[mate][0], &st.reads[mate][1]}, {&st.packed[mate][0], &st.packed[mate][1]}};
}

// Only a read with a letter other than A, C, G, T can show other mismatches in
// its records than the search counted: the others need no recount.
const read_orientations* recount_for(const search_state_t& st, int mate, const read_orientations& read) {
  for (char c : st.reads[mate][0].seq)
    if (base_code(c) < 0) return &read;
  return nullptr;
}

// The MD text of a mate's alignment and its mismatches as the line shows them:
// an unknown read base is a mismatch whatever it was packed as.
struct md_t {
  std::string text;
  int mismatches = 0;
};

md_t md_of(const search_state_t& st, int mate, const align_loc_pair_t& a) {
  md_t md;
  const int s = copy_of(a);
  md.text = generate_MD(a.path, st.packed[mate][s], *st.params->genome, a.pos, &st.reads[mate][s].seq,
                        &md.mismatches);
  return md;
}

void append_counts(std::string& out, int mismatches, const mm_gap_t& c) {
  append_tag_int(out, "NM:i:", mismatches + c.gap_opens + c.gap_exts);
  append_tag_int(out, "XM:i:", mismatches);
  append_tag_int(out, "XO:i:", c.gap_opens);
  append_tag_int(out, "XG:i:", c.gap_opens + c.gap_exts);
}

void append_md(std::string& out, const md_t& md) {
  out += "\tMD:Z:";
  out += md.text;
}

void append_xa(std::string& out, const std::string& xa) {
  if (xa.empty()) return;
  out += '\t';
  out += xa;
}

}  // namespace

int pair_flag(int mate, bool proper, bool self_unmapped, bool mate_unmapped, bool self_reversed,
              bool mate_reversed) {
  return 1 + (mate == 0 ? 64 : 128) + (proper ? 2 : 0) + (mate_unmapped ? 8 : 0) + (self_unmapped ? 4 : 0) +
         (self_reversed ? 16 : 0) + (mate_reversed ? 32 : 0);
}

std::string pair_xa_list(const pike_params_t* params, const std::vector<align_loc_pair_t>& candidates,
                         const align_loc_pair_t& chosen, int64_t skip_at, int mate,
                         const read_orientations* read) {
  std::string xa;
  if (candidates.size() < 2 || params->max_hits < 2) return xa;
  long long count = 0;
  for (size_t i = 0; i < candidates.size() && count <= params->max_hits; ++i) {
    const align_loc_pair_t& c = candidates[i];
    if (skip_at < 0 ? c.pos == chosen.pos : static_cast<int64_t>(i) == skip_at) continue;
    const chrom_coord_t at = chrom_coord(params, c.pos);
    xa += *at.name;
    xa += ',';
    if (written_reversed(mate, c)) xa += '-';
    append_int(xa, static_cast<long long>(at.pos));
    xa += ',';
    xa += c.path;
    xa += ',';
    append_int(xa, read ? record_mismatches(params, c.loc(), *read) + c.mm_gap.gap_opens + c.mm_gap.gap_exts
                        : edit_count(c.mm_gap));
    xa += ';';
    ++count;
  }
  if (!xa.empty()) xa.insert(0, "XA:Z:");
  return xa;
}

void write_pair_both_mapped(std::string& out, const search_state_t& st, const pair_state_t& ps,
                            const pair_result_t& r) {
  const pike_params_t* params = st.params;
  const chrom_coord_t at[2] = {chrom_coord(params, r.chosen[0].pos), chrom_coord(params, r.chosen[1].pos)};
  const bool reversed[2] = {written_reversed(0, r.chosen[0]), written_reversed(1, r.chosen[1])};
  const bool same_ref = *at[0].name == *at[1].name;
  // Read lengths, not aligned reference lengths, make the template.
  int64_t t = 0;
  if (same_ref) {
    const int64_t pos1 = static_cast<int64_t>(at[0].pos), pos2 = static_cast<int64_t>(at[1].pos);
    t = r.chosen[0].forward ? pos2 + st.read_len[1] - pos1 : pos2 - pos1 - st.read_len[0];
  }
  for (int m = 0; m < 2; ++m) {
    const int o = 1 - m;
    const align_loc_pair_t& a = r.chosen[m];
    const md_t md = md_of(st, m, a);
    const read_orientations read = orientations_of(st, m);
    out += st.name;
    out += '\t';
    append_int(out, pair_flag(m, r.concordant, false, false, reversed[m], reversed[o]));
    out += '\t';
    out += *at[m].name;
    out += '\t';
    append_int(out, static_cast<long long>(at[m].pos));
    out += '\t';
    append_int(out, r.mapq[m]);
    out += '\t';
    out += a.path;
    out += '\t';
    out += same_ref ? std::string("=") : *at[o].name;
    out += '\t';
    append_int(out, static_cast<long long>(at[o].pos));
    out += '\t';
    append_int(out, m == 0 ? t : -t);
    out += '\t';
    append_seq_qual(out, st.reads[m][copy_of(a)]);
    append_counts(out, md.mismatches, a.mm_gap);
    append_tag_int(out, "H0:i:", ps.H0[m]);
    append_tag_int(out, "H1:i:", ps.H1[m]);
    append_tag_int(out, "XL:i:", r.xl[m]);
    append_tag_int(out, "XR:i:", r.xr[m]);
    out += "\tXT:A:";
    out += (a.kind == 'M' || a.kind == 'S' || a.kind == 'W') ? a.kind : ps.H0[m] >= 2 ? 'R' : 'U';
    append_md(out, md);
    append_tag_int(out, "AM:i:", r.am);
    append_tag_int(out, "SM:i:", r.sm[m]);
    append_run_tags(out, params, st.barcode[m]);
    append_xa(out, pair_xa_list(params, ps.candidates[m], a, -1, m, recount_for(st, m, read)));
    out += '\n';
  }
}

void write_pair_one_mapped(std::string& out, const search_state_t& st, const pair_state_t& ps,
                           const pair_result_t& r) {
  const pike_params_t* params = st.params;
  const int m = r.mapped_mate;
  const int u = 1 - m;
  const align_loc_pair_t& a = r.chosen[m];
  const chrom_coord_t at = chrom_coord(params, a.pos);
  const bool mapped_reversed = written_reversed(m, a);
  // The unmapped mate is written reversed exactly when its partner is not.
  const bool unmapped_reversed = !mapped_reversed;
  const md_t md = md_of(st, m, a);
  const read_orientations read = orientations_of(st, m);
  std::string lines[2];

  std::string& ml = lines[m];
  ml += st.name;
  ml += '\t';
  append_int(ml, pair_flag(m, false, false, true, mapped_reversed, unmapped_reversed));
  ml += '\t';
  ml += *at.name;
  ml += '\t';
  append_int(ml, static_cast<long long>(at.pos));
  ml += '\t';
  append_int(ml, r.mapq[m]);
  ml += '\t';
  ml += a.path;
  ml += "\t*\t0\t0\t";
  append_seq_qual(ml, st.reads[m][copy_of(a)]);
  append_counts(ml, md.mismatches, a.mm_gap);
  append_tag_int(ml, "H0:i:", ps.H0[m]);
  append_tag_int(ml, "H1:i:", ps.H1[m]);
  append_tag_int(ml, "XL:i:", r.xl[m]);
  append_tag_int(ml, "XR:i:", r.xr[m]);
  append_tag_int(ml, "XD:i:", r.xd);
  ml += ps.H0[m] < 2 ? "\tXT:A:U" : "\tXT:A:R";
  append_md(ml, md);
  ml += "\tAM:i:0";
  append_tag_int(ml, "SM:i:", r.mapq[m]);
  append_run_tags(ml, params, st.barcode[m]);
  append_xa(ml, pair_xa_list(params, ps.candidates[m], a, static_cast<int64_t>(r.chosen_at), m,
                             recount_for(st, m, read)));
  ml += '\n';

  std::string& ul = lines[u];
  ul += st.name;
  ul += '\t';
  append_int(ul, pair_flag(u, false, true, false, unmapped_reversed, mapped_reversed));
  ul += "\t*\t0\t0\t*\t";
  ul += *at.name;
  ul += '\t';
  append_int(ul, static_cast<long long>(at.pos));
  ul += "\t0\t";
  // Input orientation is strand u of mate u; its reverse complement the other.
  append_seq_qual(ul, st.reads[u][unmapped_reversed ? 1 - u : u]);
  ul += "\tAM:i:0\tSM:i:0";
  append_run_tags(ul, params, st.barcode[u]);
  ul += '\n';

  out += lines[0];
  out += lines[1];
}

void write_pair_unmapped(std::string& out, const search_state_t& st) {
  for (int m = 0; m < 2; ++m) {
    out += st.name;
    out += m == 0 ? "\t77" : "\t141";
    out += "\t*\t0\t0\t*\t*\t0\t0\t";
    append_seq_qual(out, st.reads[m][m]);
    out += "\tAM:i:0\tSM:i:0";
    append_run_tags(out, st.params, st.barcode[m]);
    out += '\n';
  }
}

void write_pair(std::string& out, const search_state_t& st, const pair_state_t& ps, const pair_result_t& r) {
  switch (r.outcome) {
    case pair_outcome_t::both_mapped:
      write_pair_both_mapped(out, st, ps, r);
      break;
    case pair_outcome_t::one_mapped:
      write_pair_one_mapped(out, st, ps, r);
      break;
    case pair_outcome_t::none_mapped:
      write_pair_unmapped(out, st);
      break;
  }
}
