// The decision for a read pair once both mates have been searched: candidate
// lists per mate, concordance (same chromosome, same orientation, template
// within max_tlen) rewarded by the pairing prior, the mate rescues, the choice
// between a concordant and an independent placement, the tier counts and the
// mapping qualities of both mates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "align/kernels/align_store.hpp"
#include "align/params.hpp"

struct search_state_t;

// One candidate alignment of one mate while its pair is decided: the
// alignment as the search (or a rescue) stored it, and what the pairing
// learns about it. Its penalty is lowered by pair_prior once concordant and is
// the sort key; forward is as in align_loc_t (mate 2 is searched
// reverse-complemented); kind is 'N' from the search, 'M', 'S' or 'W' from a
// mate rescue.
struct align_loc_pair_t : align_loc_t {
  bool paired = false;    // concordant with a candidate of the other mate; pair_prior taken off
  bool excluded = false;  // never set by this aligner; the rescues pass over such candidates
  int32_t tlen = 0;       // template length of the pairing that set paired (0 otherwise)

  align_loc_pair_t() = default;
  explicit align_loc_pair_t(const align_loc_t& loc) : align_loc_t(loc) {}
  // The alignment alone, for the mapping quality and the records.
  const align_loc_t& loc() const { return *this; }
  bool operator<(const align_loc_pair_t& o) const { return penalty < o.penalty; }
};

// One concordant pair of candidates.
struct concordant_store_t {
  align_loc_pair_t mate1;  // the candidate of mate 1
  align_loc_pair_t mate2;  // the candidate of mate 2
  int32_t score = 0;       // sum of the two penalties when the record was made; the sort key

  bool operator<(const concordant_store_t& o) const { return score < o.score; }
};

// Working state of one pair; owned by the worker and reset per pair.
struct pair_state_t {
  size_t n_best[2] = {0, 0};                    // per mate: size of the store's best tier
  std::vector<align_loc_pair_t> candidates[2];  // per mate: best then second tier, then rescued ones
  std::vector<align_loc_pair_t> rescued[2];     // per mate: made by a rescue, not yet in candidates
  std::vector<concordant_store_t> concordant;   // every concordant pairing of the candidates
  bool no_conc = true;       // no concordant pairing found yet
  bool shortcut = false;     // one candidate per mate, concordant: nothing else was tried
  bool independent = false;  // the mates are reported independently of each other
  bool mixed = false;        // a mate's best lone placement beat its best concordant one
  int32_t H0[2] = {0, 0};    // per mate: candidates tied at the best penalty
  int32_t H1[2] = {0, 0};    // per mate: further candidates within one tier width of the best
  int32_t rest[2] = {0, 0};  // per mate: the other candidates
  int32_t diff[2] = {0, 0};  // per mate: mismatches of the first candidate beyond the tier, minus the best's
  int32_t pair_top = 0;      // concordant records tied at the best score
  int32_t pair_second = 0;   // records within one tier width of it
  int32_t pair_rest = 0;     // the other records

  void reset();
};

enum class pair_outcome_t {
  none_mapped,  // neither mate is reported mapped
  one_mapped,   // one mate has candidates, the other none
  both_mapped,  // both mates mapped, as a concordant pair or independently
};

// What the records of a pair are written from.
struct pair_result_t {
  pair_outcome_t outcome = pair_outcome_t::none_mapped;
  int mapped_mate = -1;         // one_mapped: the mate with candidates
  size_t chosen_at = 0;         // one_mapped: index of its chosen alignment among its candidates
  align_loc_pair_t chosen[2];   // the reported alignment of each mapped mate
  int mapq[2] = {0, 0};         // mapping quality of each mapped mate (at most 60)
  int sm[2] = {0, 0};           // both_mapped: each mate's own quality within the pair
  int am = 0;                   // both_mapped: the smaller of the two sm
  int xl[2] = {0, 0};           // read bases covered by seeds whose hits were aligned
  int xr[2] = {0, 0};           // read bases covered only by seeds too frequent to use
  int xd = 0;                   // one_mapped: mismatches of the first second-best hit minus the chosen one's
  bool concordant = false;      // both_mapped as a proper pair (not independent)
};

// Whether two genome positions lie on the same chromosome (mate 1's first).
bool same_chromosome(const pike_params_t* params, unsigned int a, unsigned int b);

// Template length of a mate-1 position p1 and a mate-2 position p2 whose
// candidates have strand flag forward.
int64_t template_length(const int read_len[2], uint32_t p1, uint32_t p2, bool forward);

// Both candidates on one strand and chromosome, with a template at least as
// long as either read and at most max_tlen.
bool is_concordant(const pike_params_t* params, const int read_len[2], const align_loc_pair_t& c1,
                   const align_loc_pair_t& c2);

// The whole decision for a pair after both mates were searched, rescues
// included. ps is the worker's pair state (reset here); dp_count collects the
// dynamic-programming alignments of the rescues.
pair_result_t pair_mates(search_state_t& st, pair_state_t& ps, int64_t& dp_count);

// The steps of pair_mates on their own, for tests.
namespace pairing_detail {
// Neither mate has anything to report.
bool nothing_to_pair(const search_state_t& st);
// Candidate lists from the two stores.
void build_candidates(const search_state_t& st, pair_state_t& ps);
// One candidate per mate and concordant: marks them and records the pair.
bool single_candidate_shortcut(const search_state_t& st, pair_state_t& ps);
// Lowers every candidate with a concordant partner by pair_prior, once.
void mark_concordance(const search_state_t& st, pair_state_t& ps);
// Records every concordant pairing (unless the shortcut did), sorts the lists
// and chooses between the concordant and the independent placement.
void choose_placement(const search_state_t& st, pair_state_t& ps);
// H0, H1, rest, diff per mate and the pair tier counts.
void count_tiers(const search_state_t& st, pair_state_t& ps);
// Which mates are reported, their alignments and mapping qualities.
pair_result_t decide_outcome(search_state_t& st, pair_state_t& ps);
// Mapping qualities of two mapped mates from their sm values, the kinds of the
// chosen alignments and the pair tier counts.
void pair_mapq(const pair_state_t& ps, pair_result_t& r);
}  // namespace pairing_detail
