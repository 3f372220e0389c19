#include "align/sam_pair_records.hpp"

#include "align/sam_records.hpp"
#include "align/search_state.hpp"

namespace {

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

// The fields of a mapped mate's line up to its edit tags; the caller adds the
// mate fields and the tags that differ between the forms.
void place_mate(sam_record_t& rec, const search_state_t& st, int mate, const align_loc_pair_t& a,
                const chrom_coord_t& at, int flag, int mapq, const md_t& md) {
  const fast_t& read = st.reads[mate][copy_of(a)];
  rec.qname = st.name;
  rec.flag = flag;
  rec.rname = *at.name;
  rec.pos = at.pos;
  rec.mapq = mapq;
  rec.cigar = a.path;
  rec.seq = read.seq;
  rec.qual = read.qual;
  add_edit_tags(rec.tags, md.mismatches, a.mm_gap);
}

// A mate line without a placement of its own: its read as given, then
// AM:i:0, SM:i:0 and the run tags.
void unplaced_mate(sam_record_t& rec, const search_state_t& st, int mate, int flag, const fast_t& read) {
  rec.qname = st.name;
  rec.flag = flag;
  rec.seq = read.seq;
  rec.qual = read.qual;
  rec.tags.add_int("AM", 0);
  rec.tags.add_int("SM", 0);
  add_run_tags(rec.tags, st.params, st.barcode[mate]);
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
  static const std::vector<align_loc_pair_t> none;
  xa_skip_t skip;
  if (skip_at < 0) {
    skip.at_pos = true;
    skip.pos = chosen.pos;
  } else {
    skip.index = static_cast<size_t>(skip_at);
  }
  return xa_entries(params, candidates, none, skip, mate == 1, read);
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
    const std::string xa = pair_xa_list(params, ps.candidates[m], a, -1, m, recount_for(st, m, read));
    sam_record_t rec;
    place_mate(rec, st, m, a, at[m], pair_flag(m, r.concordant, false, false, reversed[m], reversed[o]),
               r.mapq[m], md);
    rec.rnext = same_ref ? std::string_view("=") : std::string_view(*at[o].name);
    rec.pnext = at[o].pos;
    rec.tlen = m == 0 ? t : -t;
    rec.tags.add_int("H0", ps.H0[m]);
    rec.tags.add_int("H1", ps.H1[m]);
    rec.tags.add_int("XL", r.xl[m]);
    rec.tags.add_int("XR", r.xr[m]);
    const bool rescued = a.kind == 'M' || a.kind == 'S' || a.kind == 'W';
    rec.tags.add_char("XT", rescued ? a.kind : ps.H0[m] >= 2 ? 'R' : 'U');
    rec.tags.add_text("MD", md.text);
    rec.tags.add_int("AM", r.am);
    rec.tags.add_int("SM", r.sm[m]);
    add_run_tags(rec.tags, params, st.barcode[m]);
    if (!xa.empty()) rec.tags.add_text("XA", xa);
    append_sam_record(out, rec);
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
  const std::string xa =
      pair_xa_list(params, ps.candidates[m], a, static_cast<int64_t>(r.chosen_at), m, recount_for(st, m, read));
  sam_record_t lines[2];

  sam_record_t& ml = lines[m];
  place_mate(ml, st, m, a, at, pair_flag(m, false, false, true, mapped_reversed, unmapped_reversed), r.mapq[m],
             md);
  ml.tags.add_int("H0", ps.H0[m]);
  ml.tags.add_int("H1", ps.H1[m]);
  ml.tags.add_int("XL", r.xl[m]);
  ml.tags.add_int("XR", r.xr[m]);
  ml.tags.add_int("XD", r.xd);
  ml.tags.add_char("XT", ps.H0[m] < 2 ? 'U' : 'R');
  ml.tags.add_text("MD", md.text);
  ml.tags.add_int("AM", 0);
  ml.tags.add_int("SM", r.mapq[m]);
  add_run_tags(ml.tags, params, st.barcode[m]);
  if (!xa.empty()) ml.tags.add_text("XA", xa);

  // Input orientation is strand u of mate u; its reverse complement the other.
  sam_record_t& ul = lines[u];
  unplaced_mate(ul, st, u, pair_flag(u, false, true, false, unmapped_reversed, mapped_reversed),
                st.reads[u][unmapped_reversed ? 1 - u : u]);
  ul.rnext = *at.name;
  ul.pnext = at.pos;

  append_sam_record(out, lines[0]);
  append_sam_record(out, lines[1]);
}

void write_pair_unmapped(std::string& out, const search_state_t& st) {
  for (int m = 0; m < 2; ++m) {
    sam_record_t rec;
    unplaced_mate(rec, st, m, pair_flag(m, false, true, true, false, false), st.reads[m][m]);
    append_sam_record(out, rec);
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
