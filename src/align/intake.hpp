// Read intake: the edits a read gets before it is searched (barcode, quality
// encoding, 3' trimming, phase-seq primer) and the reverse-complement copy.
#pragma once

#include <string>

#include "align/params.hpp"

// Cuts the first barcode_len bases off a read longer than that into barcode
// (and as many quality characters off a FASTQ record); a shorter read keeps
// its bases and gets an empty barcode.
void cut_barcode(fast_t& read, int barcode_len, std::string& barcode);

// Converts the qualities of a FASTQ record to Phred+33 from qual_format
// (0 Sanger, 1 and 2 Illumina 1.3+/1.5+, 3 Solexa). Returns 0, or 2 with the
// lines to print in message when a quality does not fit the format.
int convert_quality(fast_t& read, int qual_format, std::string& message);

// BWA-style 3' trimming of a FASTQ record down to the base where the running
// sum of (limit - quality) peaks, never below min_len bases. A limit of 0 or
// less trims nothing.
void trim_read(fast_t& read, int trim_qual, int min_len);

// Number of leading bases to cut for the phase-seq primer, or -1 when the
// primer is not found.
int trim_phase_seq_primer(const std::string& seq);

// All edits of one mate in input orientation, as the run's options ask.
// Returns 0, or 2 with message set on bad quality data.
int prepare_mate(const pike_params_t* params, fast_t& read, std::string& barcode, std::string& message);

// rc = the reverse complement of read, with the quality string reversed.
void reverse_copy(const fast_t& read, fast_t& rc);

struct search_state_t;

// Starts a read (or, with mate2, a pair) in the search state: the state
// reset, the edits of each mate in input orientation, the reverse-complement
// copies, the read lengths and the allowances. The records are swapped in:
// mate1 and *mate2 get the buffers of the previous read back, for reuse.
// Returns 0, or 2 with message set on bad quality data.
int take_in_read(search_state_t& st, fast_t& mate1, fast_t* mate2, std::string& message);
