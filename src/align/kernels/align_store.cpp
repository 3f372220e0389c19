#include "align/kernels/align_store.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>

void seen_t::free_slots::operator()(uint32_t* p) const { std::free(p); }

seen_t::seen_t() {
  allocated_ = first_slots;
  auto* p = static_cast<uint32_t*>(std::calloc(allocated_, sizeof(uint32_t)));
  if (!p) throw std::bad_alloc();
  slots_.reset(p);
  used_.reserve(5000);
}

void seen_t::grow() { grow_to(bits_ + 1); }

void seen_t::grow_to(unsigned bits) {
  // Widens the table in use to 2^bits slots, moving what it holds. At most
  // 2 x slot_count slots are ever needed: past slot_count positions nothing
  // more is stored.
  const uint32_t want = uint32_t{1} << bits;
  if (want > allocated_) {
    auto* p = static_cast<uint32_t*>(std::calloc(want, sizeof(uint32_t)));
    if (!p) throw std::bad_alloc();
    for (uint32_t at : used_) p[at] = slots_[at];
    slots_.reset(p);
    allocated_ = want;
  }
  uint32_t* slots = slots_.get();
  std::vector<uint32_t>& held = held_;
  held.clear();
  for (uint32_t at : used_) {
    held.push_back(slots[at]);
    slots[at] = 0;
  }
  bits_ = bits;
  mask_ = (1u << bits_) - 1;
  used_.clear();
  for (uint32_t pos : held) {
    uint32_t at = slot_of(pos);
    while (slots[at] != 0) at = (at + 1) & mask_;
    slots[at] = pos;
    used_.push_back(at);
  }
}

void seen_t::reserve(size_t more) {
  // grow keeps the table at least twice the positions it holds; past
  // slot_count positions nothing more is stored, so no larger table is needed.
  const size_t want = std::min<size_t>(used_.size() + more, slot_count);
  if (2 * want <= table_slots()) return;
  unsigned bits = bits_;
  while ((size_t{1} << bits) < 2 * want) ++bits;
  grow_to(bits);
}

void seen_t::reset() {
  uint32_t* slots = slots_.get();
  for (uint32_t at : used_) slots[at] = 0;
  used_.clear();
  bits_ = first_bits;
  mask_ = (1u << first_bits) - 1;
}

align_store_t::align_store_t(int) {}

void align_store_t::set_chromosomes(std::vector<uint64_t> starts, uint64_t genome_len) {
  std::sort(starts.begin(), starts.end());
  chr_starts_ = std::move(starts);
  genome_len_ = genome_len;
  last_first_ = 1;
  last_next_ = 0;
}

bool align_store_t::within_chromosome_slow(uint64_t pos, uint64_t ref_len) const {
  if (chr_starts_.empty()) return true;
  if (pos == 0) return false;
  const uint64_t last = pos + (ref_len == 0 ? 0 : ref_len - 1);
  if (last > genome_len_) return false;
  // The chromosome holding pos is the one with the greatest start not above it;
  // the placement must end before the next one starts. The hits of a seed
  // come in ascending order, so the chromosome of the last question is
  // often that of the next one.
  if (pos < last_first_ || pos >= last_next_) {
    auto next = std::upper_bound(chr_starts_.begin(), chr_starts_.end(), pos);
    last_next_ = next == chr_starts_.end() ? UINT64_MAX : *next;
    last_first_ = next == chr_starts_.begin() ? 0 : *(next - 1);
  }
  return last < last_next_;
}

align_store_t::span_t align_store_t::chromosome_of(uint64_t pos) const {
  if (pos == 0) return {};
  if (chr_starts_.empty()) return {1, UINT64_MAX};
  if (pos > genome_len_) return {};
  auto next = std::upper_bound(chr_starts_.begin(), chr_starts_.end(), pos);
  if (next == chr_starts_.begin()) return {};
  const uint64_t first = *std::prev(next);
  return {first, next == chr_starts_.end() ? genome_len_ : *next - 1};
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
