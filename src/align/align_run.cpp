/*
 * Fills the record's pointer fields with addresses inside the same run object, at construction
 * with the initial settings and again on each later call of bind_run.
 */
#include "align/align_run.hpp"

align_run_t::align_run_t() {
  build_mm_table(mm_table.data());
  bind_run(*this);
}

void bind_run(align_run_t& run) {
  pike_params_t& p = run.params;
  p.pen = &run.pen;
  p.mm_table = run.mm_table.data();
  p.reader1 = &run.reader1;
  // The conditional fields are assigned null explicitly, so binding again after a setting is
  // turned off clears the earlier pointer.
  p.reader2 = p.paired && !p.interleaved ? &run.reader2 : nullptr;
  p.hybrid_out1 = p.hybrid ? &run.hybrid_file1 : nullptr;
  p.hybrid_out2 = p.hybrid && p.paired ? &run.hybrid_file2 : nullptr;
  p.genome = &run.genome;
  p.chr_starts = &run.chr_starts;
  p.chr_by_start = &run.chr_by_start;
  p.index_entries = &run.index_entries;
  p.buckets = &run.buckets;
  p.input_lock = &run.input_lock;
  p.output_lock = &run.output_lock;
  p.stats_lock = &run.stats_lock;
  p.status = &run.status;
  p.order = &run.order;
  p.held = &run.held;
  p.watch = p.paired && !p.infer_tlen ? &run.watch : nullptr;
}
