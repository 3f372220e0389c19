// The fuzz targets. Each is a plain function over one input, so that the
// ordinary test build can replay the seed corpus and the saved regressions
// through exactly the code libFuzzer runs; in the libFuzzer build each
// target's file also defines the entry point that calls it.
#pragma once

#include <cstddef>
#include <cstdint>

// The FASTA/FASTQ read reader, plain, gzip-compressed and cut short.
int fuzz_reads(const uint8_t* data, size_t size);
// The reference readers of index, and an index built from what they accept.
int fuzz_reference(const uint8_t* data, size_t size);
// The index loader on a damaged index, then align on what it accepts.
int fuzz_index_loader(const uint8_t* data, size_t size);
// align with an argument vector made of the input's lines.
int fuzz_align_options(const uint8_t* data, size_t size);
// align on a tiny index with the input as the read file(s).
int fuzz_align_reads(const uint8_t* data, size_t size);
// check_single and check_pair on the input's SAM text and position map.
int fuzz_checkers(const uint8_t* data, size_t size);
// check_edits on the input's edits list and VCF text.
int fuzz_check_edits(const uint8_t* data, size_t size);
// The .fa.map position map reader.
int fuzz_position_map(const uint8_t* data, size_t size);

#ifdef DUNMERE_LIBFUZZER
#define DUNMERE_FUZZ_ENTRY(target) \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return target(data, size); }
#else
#define DUNMERE_FUZZ_ENTRY(target)
#endif
