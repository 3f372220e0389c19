/*
 * Turns one chromosome's text into keyed positions, or just their number, by passing each window
 * the header's scanners report through the mode's key filter.
 */
#include "index/kmer_scan.hpp"

size_t normal_index(std::string* seq, unsigned offset, std::vector<twoint3_hash>* out, int k, int mode,
                    bool store) {
  size_t kept = 0;
  for_each_contiguous_window(*seq, k, [&](uint64_t key, size_t start) {
    if (!mode_keeps(mode, key)) return;
    // Counted before the store test, so a count-only call returns what a storing call would append
    // and never touches out.
    ++kept;
    if (store) out->push_back({key, static_cast<uint32_t>(offset + start + 1)});
  });
  return kept;
}

size_t spaced_index(std::string* seq, unsigned offset, std::vector<twoint3_hash>* out, int k, int gap,
                    int mode, bool store) {
  size_t kept = 0;
  for_each_spaced_window(*seq, k, gap, [&](uint64_t key, size_t start) {
    if (!mode_keeps(mode, key)) return;
    ++kept;
    // With offset 100, a window at start 0 gets position 101.
    if (store) out->push_back({key, static_cast<uint32_t>(offset + start + 1)});
  });
  return kept;
}
