// The ungapped stage: the read placed without gaps at every genome position a
// seed points to, with mismatches counted on the packed sequences.
#pragma once

#include <utility>
#include <vector>

#include "align/kernels/align_store.hpp"
#include "align/kernels/pen_tester.hpp"
#include "align/kernels/seeds.hpp"
#include "seq/bit_dna.hpp"

// The run record; the functions below read its settings and index tables.
struct pike_params_t;

// (read start, seed position) of every placement this strand has tried.
using tried_list = std::vector<std::pair<unsigned int, int>>;

// Sorts a strand's tried list ascending by start, then seed position, as
// std::sort would. The list holds the hits of one seed after another, each
// seed's in ascending order (the index keeps a key's positions so), so the
// few ascending runs are merged in linear time; scratch is the merge's
// buffer, kept by the caller so that no sort allocates.
void sort_tried(tried_list& tried, tried_list& scratch);

// Tries the placements of the seed at it. Stores those within the penalty cap;
// sets found (and returns true) when one within the mismatch allowance was
// stored. Lowers pen.best_pen[mate] and best_counts as better ones appear.
bool ungapped_align(seed_list::iterator it, seen_t& tried_starts, tried_list& tried, pen_tester& pen,
                    const bit_DNA_t& read, align_store_t& store, bool& found, mm_gap_t& best_counts,
                    int read_len, int mate, int strand, const pike_params_t* params);
