/*
 * Decides for each read or pair whether it is written as an alignment record or handed on as
 * FASTQ, and appends it to the matching buffer. The route functions first settle the mapping
 * outcome, then ask the predicate for that outcome, and write to one kind of output only. Without
 * the hybrid option the predicates return false, so everything becomes records. With assemble set,
 * the thresholds on quality and seeds give way to a test of the alignment's gaps.
 */
#include "align/output_routing.hpp"

#include "align/novo_records.hpp"
#include "align/sam_pair_records.hpp"
#include "align/sam_records.hpp"
#include "align/search_state.hpp"

namespace {

// The first operation letter of a CIGAR that places read or reference bases.
char first_operation(const std::string& cigar) {
  // Digits and soft clips are passed over, so 5S3I90M yields I. A path without any of these
  // operations yields 0.
  for (char c : cigar)
    if (c == 'I' || c == 'D' || c == 'X' || c == 'M' || c == '=') return c;
  return 0;
}

int gaps(const align_loc_t& a) { return a.mm_gap.gap_opens + a.mm_gap.gap_exts; }

}  // namespace

bool assembly_candidate(const align_loc_t& a, int read_len) {
  // For a read of 100 bases the limit is 26, so 27 gap extensions are enough. A path whose first
  // operation is an insertion qualifies whatever its length.
  return static_cast<double>(a.mm_gap.gap_exts) > 0.25 * read_len + 1 || first_operation(a.path) == 'I';
}

bool single_to_fastq(const pike_params_t* params, const align_loc_t& a, int mapq, int xl, int read_len) {
  if (!params->hybrid) return false;
  if (params->assemble) return assembly_candidate(a, read_len);
  const int k = params->kmer_size;
  bool unreliable = xl < 2 * k;
  // Testing k first avoids a division by zero. The quotient is an integer: 100 bases with k 15
  // give 6, so it takes 7 mismatches and gap opens together to count as unreliable.
  if (mapq == 0 && k > 0 && a.mm_gap.mismatches + a.mm_gap.gap_opens > read_len / k) unreliable = true;
  // A read with long gaps has few seeds to show for itself: keep it when its quality is good.
  if (gaps(a) > params->hybrid_gap && mapq >= 11) unreliable = false;
  return unreliable;
}

bool pair_to_fastq(const pike_params_t* params, const align_loc_t& a1, const align_loc_t& a2, const int mapq[2],
                   const int xl[2], const int read_len[2]) {
  if (!params->hybrid) return false;
  if (params->assemble) return assembly_candidate(a1, read_len[0]) || assembly_candidate(a2, read_len[1]);
  const int k = params->kmer_size;
  auto edits = [](const align_loc_t& a) { return a.mm_gap.mismatches + a.mm_gap.gap_opens; };
  // Quality 0 must hold for both mates, but 5 edits in either one are enough.
  bool unreliable = mapq[0] == 0 && mapq[1] == 0 && (edits(a1) >= 5 || edits(a2) >= 5);
  // One mate that reaches 2 * k in xl is enough to pass this test for the pair.
  if (xl[0] < 2 * k && xl[1] < 2 * k) unreliable = true;
  if ((gaps(a1) > params->hybrid_gap || gaps(a2) > params->hybrid_gap) && (mapq[0] <= 10 || mapq[1] <= 10))
    unreliable = false;
  return unreliable;
}

bool lone_mate_to_fastq(const pike_params_t* params, const align_loc_t& a) {
  if (!params->hybrid) return false;
  // In hybrid mode a lone mate goes to FASTQ by default; only more than hybrid_gap gap opens keep
  // it as a record, and not even those under assemble.
  return params->assemble || a.mm_gap.gap_opens <= params->hybrid_gap;
}

void append_fastq(std::string& out, const std::string& name, const char* suffix, const fast_t& read) {
  out += '@';
  out += name;
  out += suffix;
  out += '\n';
  out += read.seq;
  out += "\n+\n";
  out += read.qual;
  out += '\n';
}

void route_single(const output_buffers_t& out, const search_state_t& st, const single_hit_t& hit) {
  const pike_params_t* params = st.params;
  const fast_t& read = st.reads[0][0];
  if (!hit.mapped) {
    // hybrid is tested before novo, so with both set an unmapped read goes to FASTQ and gets no NM
    // line.
    if (params->hybrid)
      append_fastq(*out.hybrid1, st.name, "", read);
    else if (params->novo)
      write_novo_unmapped(*out.sam, st.name, read);
    else
      write_single_unmapped(*out.sam, params, st.name, read, st.barcode[0]);
    return;
  }
  const align_store_t& store = st.mates[0].store;
  const align_loc_t& a = store.best[static_cast<size_t>(hit.chosen)];
  const single_read_tags tags = single_tags(store, hit);
  // Several equally good hits force the quality to 0 before the routing test, which judges edits
  // only at quality 0.
  const int mapq = tags.h0 == 1 ? hit.mapq : 0;
  if (single_to_fastq(params, a, mapq, tags.xl, st.read_len[0])) {
    append_fastq(*out.hybrid1, st.name, "", read);
    return;
  }
  const read_orientations copies{{&st.reads[0][0], &st.reads[0][1]}, {&st.packed[0][0], &st.packed[0][1]}};
  if (params->novo) {
    write_novo_mapped(*out.sam, params, st.name, copies, store, hit);
    return;
  }
  write_single_mapped(*out.sam, params, st.name, copies, st.barcode[0], store, hit);
  if (params->all_hits) write_all_hits_lines(*out.sam, params, st.name, copies, st.barcode[0], store, hit);
}

void route_pair(const output_buffers_t& out, const search_state_t& st, const pair_state_t& ps,
                const pair_result_t& r) {
  const pike_params_t* params = st.params;
  // This start value stands when neither mate is mapped: such a pair goes to FASTQ in hybrid mode
  // and to the records otherwise. The two mapped outcomes replace it.
  bool to_fastq = params->hybrid;
  if (r.outcome == pair_outcome_t::both_mapped) {
    to_fastq = pair_to_fastq(params, r.chosen[0].loc(), r.chosen[1].loc(), r.mapq, r.xl, st.read_len);
  } else if (r.outcome == pair_outcome_t::one_mapped) {
    to_fastq = lone_mate_to_fastq(params, r.chosen[r.mapped_mate].loc());
  }
  if (!to_fastq) {
    write_pair(*out.sam, st, ps, r);
    return;
  }
  // Mate 1 sits at strand 0, mate 2 at strand 1, each as it was read.
  append_fastq(*out.hybrid1, st.name, "/1", st.reads[0][0]);
  // Both mates are written even if only one was unreliable, so the two FASTQ buffers stay in step,
  // entry by entry.
  append_fastq(*out.hybrid2, st.name, "/2", st.reads[1][1]);
}
