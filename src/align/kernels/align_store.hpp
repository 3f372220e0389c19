// The candidate alignments of one read: the record of one alignment, the
// position set that keeps a read from trying or storing a position twice, and
// the two-tier store (best and second-best penalty levels).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "align/kernels/mm_gap.hpp"

// One candidate alignment of one read.
struct align_loc_t {
  int32_t penalty = 0;  // in mismatch units of the allowance model; lower is better
  mm_gap_t mm_gap;      // error counts
  bool forward = true;  // the read aligns as given (false: its reverse complement)
  uint32_t pos = 0;     // 1-based genome position of the first aligned reference base
  std::string path;     // CIGAR text (100M for an ungapped 100-base hit)
  char kind = 'N';      // 'N' for the search stages; the mate rescue makes other kinds
};

// A set of genome positions that answers exactly as a fixed open-addressing
// table of slot_count slots would: true for a position not yet in the set, and
// once slot_count positions are stored (the fixed table is full) true without
// storing. The table starts small and doubles when half full, so the few dozen
// starts of a typical read stay in the first-level cache instead of touching a
// 4 MiB table at random; a reset clears only the slots that were filled, so
// the table keeps its largest size and is reused from its smallest.
// Position 0 marks an empty slot.
class seen_t {
 public:
  static constexpr uint32_t slot_count = 1u << 20;  // positions the set holds at most
  static constexpr uint32_t first_slots = 1u << 10;  // table size each read starts from

  seen_t();
  seen_t(const seen_t&) = delete;
  seen_t& operator=(const seen_t&) = delete;

  // True when pos was added, false when it was already there. A set holding
  // slot_count positions answers true without storing.
  // Inline: the ungapped stage asks for every hit of every seed.
  bool insert(unsigned int pos) {
    uint32_t at;
    if (!free_slot(slots_.get(), mask_, 32 - bits_, pos, at)) return false;
    if (used_.size() >= slot_count) return true;  // a full fixed table stores nothing more
    slots_[at] = pos;
    used_.push_back(at);
    if (2 * used_.size() > table_slots()) grow();
    return true;
  }
  // Empties the set by clearing only the slots that were filled.
  void reset();
  // Makes room for more positions to come at once (a repetitive seed's
  // hits): the table grows to its size for all of them in one move instead of
  // doubling again and again on the way. Changes no answer.
  void reserve(size_t more);

  // A run of at most n inserts, each answered as insert answers it. Room for
  // all n is made first, so no insert of the run grows the table, and the
  // table's layout stays in registers for the run: after each store of
  // insert it must be read again, as the store could have changed it. The
  // set takes no other call while a run is open.
  class run {
   public:
    run(seen_t& set, size_t n) : set_(set) {
      set.reserve(n);
      slots_ = set.slots_.get();
      mask_ = set.mask_;
      shift_ = 32 - set.bits_;
      used_ = set.used_.size();
      set.used_.resize(used_ + n);
      filled_ = set.used_.data();
    }
    run(const run&) = delete;
    run& operator=(const run&) = delete;
    ~run() { set_.used_.resize(used_); }

    bool insert(unsigned int pos) {
      uint32_t at;
      if (!free_slot(slots_, mask_, shift_, pos, at)) return false;
      if (used_ >= slot_count) return true;
      slots_[at] = pos;
      filled_[used_++] = at;
      return true;
    }

   private:
    seen_t& set_;
    uint32_t* slots_;
    uint32_t mask_;
    unsigned shift_;
    size_t used_;
    uint32_t* filled_;
  };

  // Positions stored since the last reset.
  size_t size() const { return used_.size(); }

  // Slots of the table in use now (a power of two, at least 2 per position).
  uint32_t table_slots() const { return mask_ + 1; }

 private:
  static constexpr unsigned first_bits = 10;  // log2 of first_slots

  static constexpr uint32_t hash_factor = 2654435761u;
  // The slot pos hashes to in a table whose slot numbers are the top 32 - shift bits of the hash.
  static uint32_t home_slot(unsigned int pos, unsigned shift) {
    return static_cast<uint32_t>(pos * hash_factor) >> shift;
  }
  uint32_t slot_of(unsigned int pos) const { return home_slot(pos, 32 - bits_); }

  // False when pos is in a table of mask + 1 slots (slot numbers as in
  // home_slot); else at is the empty slot where it goes, probing on from its
  // home slot.
  [[gnu::always_inline]] static bool free_slot(const uint32_t* slots, uint32_t mask, unsigned shift,
                                               unsigned int pos, uint32_t& at) {
    for (at = home_slot(pos, shift);; at = (at + 1) & mask) {
      const uint32_t held = slots[at];
      if (held == pos) return false;
      if (held == 0) return true;
    }
  }
  void grow();
  void grow_to(unsigned bits);

  struct free_slots {
    void operator()(uint32_t* p) const;
  };
  std::unique_ptr<uint32_t[], free_slots> slots_;  // allocated_ positions, 0 = empty
  uint32_t allocated_ = 0;                         // slots allocated (the largest size reached)
  unsigned bits_ = first_bits;                     // log2 of the slots in use
  uint32_t mask_ = (1u << first_bits) - 1;
  std::vector<uint32_t> used_;                     // slots filled since the last reset
  std::vector<uint32_t> held_;                     // grow's copy of the positions, kept for the next grow
};

// What became of an alignment offered to the store.
enum class store_result {
  added,           // now in best or second
  dropped,         // worse than both tiers; its position stays taken
  seen_before,     // the position was offered before (the first offer wins)
  off_chromosome,  // its reference span leaves its chromosome: not an alignment
};

// The alignments of one read, in two tiers: every alignment at the lowest
// penalty so far, and every one at the next level.
class align_store_t {
 public:
  std::vector<align_loc_t> best;    // all at the lowest penalty stored, in insertion order
  std::vector<align_loc_t> second;  // all at the second-lowest penalty level, in insertion order
  seen_t seen;                      // positions already offered

  explicit align_store_t(int mismatch_unit);

  // Chromosome layout of the genome (1-based starts in ascending order, and the
  // genome length): placements that would run from one chromosome into the
  // next, or past the genome end, are refused. Without it nothing is refused.
  void set_chromosomes(std::vector<uint64_t> starts, uint64_t genome_len);

  // Whether a placement at pos spanning ref_len reference bases stays inside
  // one chromosome.
  bool within_chromosome(uint64_t pos, uint64_t ref_len) const {
    // Inline for the common case of the chromosome of the last question: the
    // ungapped stage asks for every hit of a seed, in ascending order.
    const uint64_t last = pos + (ref_len == 0 ? 0 : ref_len - 1);
    if (pos >= last_first_ && pos < last_next_ && pos != 0 && last <= genome_len_) return last < last_next_;
    return within_chromosome_slow(pos, ref_len);
  }

  // First and last genome position of the chromosome holding pos (the whole
  // genome without a layout); {0, 0} for a position outside the genome.
  struct span_t {
    uint64_t first = 0;
    uint64_t last = 0;
  };
  span_t chromosome_of(uint64_t pos) const;

  // Offers one alignment; a position is stored at most once per read.
  store_result offer(int penalty, bool forward, unsigned int pos, const std::string& path,
                     mm_gap_t counts, char kind);

  // True when the alignment was added or dropped, false when its position was
  // offered before or it leaves its chromosome.
  bool insert(int penalty, bool forward, unsigned int pos, const std::string& path, mm_gap_t counts,
              char kind) {
    const store_result r = offer(penalty, forward, pos, path, counts, kind);
    return r == store_result::added || r == store_result::dropped;
  }

  // Empties both tiers and the position set, keeping allocated memory.
  void clear();

 private:
  bool within_chromosome_slow(uint64_t pos, uint64_t ref_len) const;

  std::vector<uint64_t> chr_starts_;  // ascending 1-based chromosome starts
  uint64_t genome_len_ = 0;
  // The chromosome of the last position asked about: [last_first_, last_next_).
  mutable uint64_t last_first_ = 1;
  mutable uint64_t last_next_ = 0;
};

// Reference bases spanned by a CIGAR (M, D, N, = and X runs).
uint64_t cigar_ref_length(const std::string& cigar);
