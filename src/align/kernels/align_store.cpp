#include "align/kernels/align_store.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

void seen_t::free_slots::operator()(uint32_t* p) const { std::free(p); }

seen_t::seen_t() {
  // calloc: the pages of a table that is mostly never touched stay unmapped.
  auto* p = static_cast<uint32_t*>(std::calloc(slot_count, sizeof(uint32_t)));
  if (!p) throw std::bad_alloc();
  slots_.reset(p);
  used.reserve(5000);
}

bool seen_t::insert(unsigned int pos) {
  uint32_t* slots = slots_.get();
  const uint32_t h = static_cast<uint32_t>(pos * 2654435761u) >> 12;
  for (uint32_t i = 0; i < slot_count; ++i) {
    const uint32_t at = (h + i) & (slot_count - 1);
    if (slots[at] == 0) {
      slots[at] = pos;
      used.push_back(at);
      return true;
    }
    if (slots[at] == pos) return false;
  }
  return true;
}

void seen_t::reset() {
  uint32_t* slots = slots_.get();
  for (uint32_t at : used) slots[at] = 0;
  used.clear();
}

align_store_t::align_store_t(int) {}

void align_store_t::set_chromosomes(std::vector<uint64_t> starts, uint64_t genome_len) {
  std::sort(starts.begin(), starts.end());
  chr_starts_ = std::move(starts);
  genome_len_ = genome_len;
}

bool align_store_t::within_chromosome(uint64_t pos, uint64_t ref_len) const {
  if (chr_starts_.empty()) return true;
  if (pos == 0) return false;
  const uint64_t last = pos + (ref_len == 0 ? 0 : ref_len - 1);
  if (last > genome_len_) return false;
  // The chromosome holding pos is the one with the greatest start not above it;
  // the placement must end before the next one starts.
  auto next = std::upper_bound(chr_starts_.begin(), chr_starts_.end(), pos);
  return next == chr_starts_.end() || last < *next;
}

store_result align_store_t::offer(int penalty, bool forward, unsigned int pos, const std::string& path,
                                  mm_gap_t counts, char kind) {
  // Checked before the position is marked, so that another stage may still
  // store a placement at the same position that stays on its chromosome.
  if (!within_chromosome(pos, cigar_ref_length(path))) return store_result::off_chromosome;
  if (!seen.insert(pos)) return store_result::seen_before;
  align_loc_t loc;
  loc.penalty = penalty;
  loc.mm_gap = counts;
  loc.forward = forward;
  loc.pos = pos;
  loc.path = path;
  loc.kind = kind;
  if (best.empty() || penalty == best.front().penalty) {
    best.push_back(std::move(loc));
    return store_result::added;
  }
  if (penalty < best.front().penalty) {
    second.swap(best);
    best.clear();
    best.push_back(std::move(loc));
    return store_result::added;
  }
  if (second.empty() || penalty == second.front().penalty) {
    second.push_back(std::move(loc));
    return store_result::added;
  }
  if (penalty < second.front().penalty) {
    second.clear();
    second.push_back(std::move(loc));
    return store_result::added;
  }
  return store_result::dropped;
}

void align_store_t::clear() {
  best.clear();
  second.clear();
  seen.reset();
}

uint64_t cigar_ref_length(const std::string& cigar) {
  uint64_t total = 0, n = 0;
  for (char c : cigar) {
    if (c >= '0' && c <= '9') {
      n = n * 10 + static_cast<uint64_t>(c - '0');
      continue;
    }
    if (c == 'M' || c == 'D' || c == 'N' || c == '=' || c == 'X') total += n;
    n = 0;
  }
  return total;
}
