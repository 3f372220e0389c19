/*
 * Builds the SAM lines of single reads, and the coordinates, tags, MD text and XA entries that
 * lines are made of. write_single_mapped takes the chosen alignment from the store and hands it,
 * with its tags and XA list, to write_single_line, which fills a record and appends it to the
 * caller's text. The MD text and the recounted mismatches both come from walk_md, so they follow
 * one rule.
 */
#include "align/sam_records.hpp"

#include "align/record_text.hpp"
#include "cli/program.hpp"

namespace {

int gap_edits(const mm_gap_t& c) { return c.gap_opens + c.gap_exts; }

// Marks the low bit of each two-bit base, so that a differing base leaves exactly one bit.
constexpr uint64_t low_bits = 0x5555555555555555ull;

// The MD walk over a CIGAR: md (when given) receives the text, the result is
// the mismatch count. Aligned runs that lie wholly on the read and the genome
// are compared 32 bases at a time on the packed sequences; only an unknown read
// character, or a run that leaves either sequence, needs the base-by-base walk.
int walk_md(const std::string& cigar, const bit_DNA_t& read, const bit_DNA_t& genome, uint64_t pos,
            const std::string* read_text, std::string* md) {
  // r and g are the 1-based positions of the next read and genome base, n is the CIGAR number
  // being read, and matches counts the bases since the last mismatch or deletion.
  uint64_t r = 1, g = pos, n = 0, matches = 0;
  int mismatch_count = 0;
  auto known = [&](uint64_t i) { return !read_text || (i < read_text->size() && base_code((*read_text)[i]) >= 0); };
  const bool all_known = !read_text || (read_text->size() >= read.size() && all_plain_bases(*read_text));
  auto mismatch_at = [&](uint64_t genome_index) {
    ++mismatch_count;
    if (md) {
      // The count is written even when it is 0: five matches, then mismatches on genome bases C
      // and T, give 5C0T.
      append_int(*md, static_cast<long long>(matches));
      *md += letter_at(genome, genome_index);
    }
    matches = 0;
  };
  for (char op : cigar) {
    if (op >= '0' && op <= '9') {
      n = n * 10 + static_cast<uint64_t>(op - '0');
      continue;
    }
    switch (op) {
      case 'M':
        // A position of 0 must not get in here, as g - 1 would wrap round; in the slow walk the
        // wrapped index fails the size test and counts as a mismatch.
        if (all_known && g >= 1 && g - 1 + n <= genome.size() && r - 1 + n <= read.size()) {
          for (uint64_t k = 0; k < n; k += 32) {
            // The last word may be short: 70 bases are taken as 32, 32 and 6.
            const uint64_t len = n - k < 32 ? n - k : 32;
            const uint64_t x = read.bases_word(r - 1 + k, r - 1 + k + len) ^
                               genome.bases_word(g - 1 + k, g - 1 + k + len);
            // Folds both bits of a differing base into its low bit. The two words must agree
            // beyond len, or bases outside the run would be counted.
            uint64_t diff = (x | (x >> 1)) & low_bits;
            uint64_t done = 0;  // bases of this word already counted
            while (diff != 0) {
              // Two bits make a base, so bit 10 is base 5. With differences at bases 5 and 9 of
              // 32, the counts are 5, then 9 - 6 = 3, then 32 - 10 = 22.
              const uint64_t j = static_cast<uint64_t>(__builtin_ctzll(diff)) / 2;
              matches += j - done;
              mismatch_at(g - 1 + k + j);
              done = j + 1;
              diff &= diff - 1;
            }
            matches += len - done;
          }
        } else {
          for (uint64_t k = 0; k < n; ++k) {
            const bool genome_in = g + k - 1 < genome.size();
            const bool read_in = r + k - 1 < read.size();
            if (genome_in && read_in && known(r + k - 1) && read.base(r + k - 1) == genome.base(g + k - 1))
              ++matches;
            else
              mismatch_at(g + k - 1);
          }
        }
        r += n;
        g += n;
        break;
      case 'I':
      case 'S':
        // Only the read moves on, and the match count runs through: 10M2I10M without mismatches
        // gives 20.
        r += n;
        break;
      case 'D':
        if (md) {
          // Deleted bases are not counted as mismatches here; add_edit_tags adds the gap edits to
          // NM.
          append_int(*md, static_cast<long long>(matches));
          *md += '^';
          for (uint64_t k = 0; k < n; ++k) *md += letter_at(genome, g + k - 1);
        }
        matches = 0;
        g += n;
        break;
      default:
        break;
    }
    n = 0;
  }
  // Closes the text with a number, 0 if the last base was a mismatch.
  if (md) append_int(*md, static_cast<long long>(matches));
  return mismatch_count;
}

}  // namespace

std::string generate_MD(const std::string& cigar, const bit_DNA_t& read, const bit_DNA_t& genome, uint64_t pos,
                        const std::string* read_text, int* mismatches) {
  std::string md;
  const int count = walk_md(cigar, read, genome, pos, read_text, &md);
  if (mismatches) *mismatches = count;
  return md;
}

int record_mismatches(const pike_params_t* params, const align_loc_t& loc, const read_orientations& read) {
  const int s = loc.forward ? 0 : 1;
  return walk_md(loc.path, *read.packed[s], *params->genome, loc.pos, &read.text[s]->seq, nullptr);
}

// Finds the last chromosome start at or before the position. With starts 1 and 1001, position 1000
// is 1000 on the first and 1200 is 200 on the second. A position before the first start gets the
// name * and stays as it is. The name is a pointer into the map or to the static string, so the
// map must outlive its use.
chrom_coord_t chrom_coord(const pike_params_t* params, uint64_t genome_pos) {
  static const std::string unknown = "*";
  const auto& chroms = *params->chr_by_start;
  auto it = chroms.upper_bound(static_cast<long long>(genome_pos));
  if (it == chroms.begin()) return {&unknown, genome_pos};
  --it;
  return {&it->second, genome_pos - static_cast<uint64_t>(it->first) + 1};
}

void add_run_tags(sam_tags_t& tags, const pike_params_t* params, const std::string& barcode) {
  if (params->barcode_len > 0) tags.add_text("BC", barcode);
  if (params->has_rg) tags.add_text("RG", params->rg_id);
  if (params->has_pu) tags.add_text("PU", params->pu);
  if (params->has_lb) tags.add_text("LB", params->lb);
  if (params->add_pg) tags.add_text("PG", PROG_NAME);
}

// Two mismatches, one gap open and three extensions give NM 6, XM 2, XO 1 and XG 4.
void add_edit_tags(sam_tags_t& tags, int mismatches, const mm_gap_t& c) {
  tags.add_int("NM", mismatches + gap_edits(c));
  tags.add_int("XM", mismatches);
  tags.add_int("XO", c.gap_opens);
  tags.add_int("XG", gap_edits(c));
}

void append_xa_entry(std::string& out, const pike_params_t* params, const align_loc_t& alt, bool minus,
                     const read_orientations* read) {
  const chrom_coord_t c = chrom_coord(params, alt.pos);
  out += *c.name;
  out += ',';
  if (minus) out += '-';
  append_int(out, static_cast<long long>(c.pos));
  out += ',';
  out += alt.path;
  out += ',';
  // With the read at hand its mismatches are counted afresh, otherwise the counts of the search
  // are used; gap edits come from the search either way.
  append_int(out, read ? record_mismatches(params, alt, *read) + gap_edits(alt.mm_gap) : edit_count(alt.mm_gap));
  out += ';';
}

std::string single_xa_list(const pike_params_t* params, const align_store_t& store, int chosen,
                           const read_orientations* read) {
  if (params->all_hits) return {};
  xa_skip_t skip;
  skip.index = static_cast<size_t>(chosen);
  return xa_entries(params, store.best, store.second, skip, false, read);
}

// Several best alignments leave none to vouch for: with three, H0 is 3, XT is R, and XL, XR and XD
// are 0.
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
  // One index picks both the text and the packed copy, so SEQ, QUAL and MD all belong to the
  // strand that was aligned.
  const int s = a.forward ? 0 : 1;
  const fast_t& read = *read_copies.text[s];
  int mismatches = 0;
  const std::string md = generate_MD(a.path, *read_copies.packed[s], *params->genome, a.pos, &read.seq, &mismatches);
  const chrom_coord_t c = chrom_coord(params, a.pos);
  sam_record_t rec;
  rec.qname = name;
  rec.flag = flag;
  rec.rname = *c.name;
  rec.pos = c.pos;
  rec.mapq = mapq;
  rec.cigar = a.path;
  rec.seq = read.seq;
  rec.qual = read.qual;
  add_edit_tags(rec.tags, mismatches, a.mm_gap);
  rec.tags.add_int("H0", tags.h0);
  rec.tags.add_int("H1", tags.h1);
  rec.tags.add_int("XL", tags.xl);
  rec.tags.add_int("XR", tags.xr);
  rec.tags.add_int("XD", tags.xd);
  rec.tags.add_char("XT", tags.xt);
  rec.tags.add_text("MD", md);
  add_run_tags(rec.tags, params, barcode);
  if (!xa.empty()) rec.tags.add_text("XA", xa);
  append_sam_record(out, rec);
}

void write_single_mapped(std::string& out, const pike_params_t* params, const std::string& name,
                         const read_orientations& read_copies, const std::string& barcode,
                         const align_store_t& store, const single_hit_t& hit) {
  const align_loc_t& a = store.best[static_cast<size_t>(hit.chosen)];
  const bool unique = store.best.size() == 1;
  // Flag 16 goes with the reversed copy, and a tie among the best alignments sets the mapping
  // quality to 0.
  write_single_line(out, params, name, read_copies, barcode, a, a.forward ? 0 : 16, unique ? hit.mapq : 0,
                    single_tags(store, hit), single_xa_list(params, store, hit.chosen, &read_copies));
}

void write_single_unmapped(std::string& out, const pike_params_t* params, const std::string& name,
                           const fast_t& read, const std::string& barcode) {
  sam_record_t rec;
  rec.qname = name;
  rec.flag = 4;
  rec.seq = read.seq;
  rec.qual = read.qual;
  add_run_tags(rec.tags, params, barcode);
  append_sam_record(out, rec);
}
