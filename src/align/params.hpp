// The one record of an align run: settings, the loaded index, the shared
// readers and outputs, run-wide counters and the three locks.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "align/kernels/pen_tester.hpp"
#include "index/index_file.hpp"
#include "seq/bit_dna.hpp"
#include "seq/fast_reader.hpp"

struct run_status_t;
class batch_order_t;
struct held_reads_t;
class progress_meter;
struct template_watch_t;

struct pike_params_t {
  int32_t max_occ = 10000;       // seeds with more occurrences are skipped (ungapped stage)
  int32_t sample_occ = 250;      // above this, seeds are taken at random (ungapped stage)
  int32_t sample_occ_nw = 250;   // the same for the gapped stage
  int32_t max_occ_nw = 1000;     // occurrence limit of the gapped stage
  int32_t sw_mat = 5;            // Smith-Waterman match score
  int32_t sw_sub = 15;           // Smith-Waterman mismatch penalty
  int32_t sw_gap = 40;           // Smith-Waterman gap open penalty
  int32_t sw_ext = 2;            // Smith-Waterman gap extension penalty
  pen_tester* pen = nullptr;     // allowance model prototype; each worker copies it
  int32_t end_pen_len = 5;       // indels this close to a read end cost like mismatches
  int32_t barcode_len = 0;       // barcode length at the start of each read
  int32_t look_ahead = 2;        // seed look-ahead, ungapped stage
  int32_t kmer_pen = 1;          // extra look-ahead factor for reads with many mismatches
  int32_t kmer_pen_div = 1;      // divisor of the kmer_pen term
  int32_t look_ahead_nw = 2;     // seed look-ahead, gapped stage
  int32_t kmer_pen_nw = 1;       // extra look-ahead factor, gapped stage
  int32_t kmer_pen_div_nw = 1;   // divisor of the kmer_pen_nw term
  int32_t index_mode = 0;        // mode 0-4 of the loaded index
  int32_t num_threads = 1;       // worker threads, 1-255
  int32_t max_hits = 10;         // hits reported per alignment
  bool all_hits = false;         // one output line per hit instead of XA
  bool novo = false;             // Novoalign-style lines, no SAM header
  bool hybrid = false;           // unreliable reads also go to FASTQ side files
  bool assemble = false;         // hybrid: also reads that may overlap large insertions
  std::ostream* hybrid_out1 = nullptr;  // hybrid FASTQ (single-end, or mate 1)
  std::ostream* hybrid_out2 = nullptr;  // hybrid FASTQ for mate 2
  int32_t hybrid_mapq = 30;      // named in the hybrid-mode message only
  int32_t hybrid_gap = 2;        // reads with larger gaps are not rejected in hybrid mode
  int32_t min_len = 50;          // shorter reads are rejected
  int32_t max_tlen = 550;        // maximum template size
  int32_t avg_tlen = 250;        // average template size
  bool max_tlen_given = false;   // -i was given
  bool avg_tlen_given = false;   // -m was given
  bool infer_tlen = false;       // --infer_tlen: -m and -i (unless given) from the first pairs
  bool clip_ends = false;        // --clip_ends: local placements with soft clips at contig ends and loose ends
  template_watch_t* watch = nullptr;  // paired runs without --infer_tlen: do the pairs fit -m and -i?
  int32_t pair_prior = 80;       // Phred-scaled pairing prior
  int32_t min_unclipped = 50;    // minimum percentage of a read left unclipped
  int32_t sec_num = 50;          // secondary hits considered when pairing
  bool ungapped = false;         // -u: ungapped alignment only
  bool no_sw_pair = false;       // -s: no Smith-Waterman rescue of unmapped mates
  bool phase_seq_trim = false;   // trim the phase-seq primer
  fast* reader1 = nullptr;       // first (or only) read file
  fast* reader2 = nullptr;       // second read file
  bool paired = false;
  bool interleaved = false;      // --interleaved: both mates from reader1, one after the other
  held_reads_t* held = nullptr;  // reads taken from the readers before the workers started
  int32_t num_read_files = 1;
  bit_DNA_t* genome = nullptr;   // packed reference; its mm_table is this record's table
  std::map<std::string, long long>* chr_starts = nullptr;  // name -> 1-based start
  long long genome_len = 0;
  std::map<long long, std::string>* chr_by_start = nullptr;  // start -> name
  std::vector<twoint3_search>* index_entries = nullptr;
  int32_t kmer_size = 0;         // window length of the index keys
  int32_t seed_gap = 0;          // gap of the spaced seeds
  bool has_rg = false;
  std::string rg_id;
  bool has_pu = false;
  std::string pu;
  bool has_pl = false;
  std::string pl;
  bool has_lb = false;
  std::string lb;
  bool has_sm = false;
  std::string sm;
  bool has_cn = false;
  std::string cn;
  bool has_ds = false;
  std::string ds;
  bool add_pg = false;           // PG:Z: on every record
  int32_t hash_bits = 0;
  uint32_t bucket_count = 0;
  int32_t bucket_shift = 0;
  uint64_t key_mask = 0;
  int32_t batch_size = 256;      // reads (pairs) taken per input-lock acquisition (--batch_size)
  bool reproducible = false;     // --reproducible: each read draws from a generator seeded by the read
  bucket_table* buckets = nullptr;
  unsigned char* mm_table = nullptr;
  bool trim = false;
  int32_t trim_qual = 2;
  int32_t qual_format = 0;       // 0 sanger, 1 ill_13, 2 ill_15, 3 solexa
  int64_t nw_sw_count = 0;       // dynamic-programming alignments of the run
  int64_t below_min_len = 0;     // reads (mates) left unaligned for being shorter than min_len
  int64_t below_kmer_size = 0;   // the others left unaligned for being shorter than kmer_size
  int64_t too_long_count = 0;    // mates written unmapped for being longer than the search takes
  pthread_mutex_t* input_lock = nullptr;
  pthread_mutex_t* output_lock = nullptr;
  pthread_mutex_t* stats_lock = nullptr;

  run_status_t* status = nullptr;  // how the run ends; each field under its own lock
  batch_order_t* order = nullptr;  // writes the batches in input order (under output_lock)
  progress_meter* progress = nullptr;  // counts the reads (pairs) done while the workers run; null: no progress
};

// Body of every worker thread; arg is the run's pike_params_t*.
void* align_thread(void* arg);
