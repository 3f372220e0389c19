#include "align/worker.hpp"

#include <cstdlib>
#include <iostream>
#include <memory>

#include "align/intake.hpp"
#include "align/output_routing.hpp"
#include "align/search_flow.hpp"

namespace {

class lock_guard {
 public:
  explicit lock_guard(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
  ~lock_guard() { pthread_mutex_unlock(m_); }
  lock_guard(const lock_guard&) = delete;
  lock_guard& operator=(const lock_guard&) = delete;

 private:
  pthread_mutex_t* m_;
};

// A reader that stopped on a malformed record or a damaged stream: said once
// for the run, and no worker takes further input. Called under input_lock.
bool reader_failed(pike_params_t* params, const fast& reader) {
  if (reader.status != fast::MALFORMED && reader.status != fast::READ_ERROR) return false;
  if (!params->input_failed) {
    std::cerr << reader.failure_message() << std::endl;
    params->input_failed = true;
  }
  return true;
}

bool write_text(std::ostream& out, const std::string& text) {
  if (text.empty()) return true;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

// Bad quality data ends the whole run with status 2. What this worker aligned
// before the offending read is written first, so that nothing aligned is lost.
[[noreturn]] void fail_on_quality(worker_t& w, const std::string& message) {
  pike_params_t* params = w.params;
  pthread_mutex_lock(params->output_lock);
  write_text(std::cout, w.sam_text);
  std::cout.flush();
  if (params->hybrid) {
    for (auto [out, text] : {std::pair{params->hybrid_out1, &w.hybrid_text1}, {params->hybrid_out2, &w.hybrid_text2}}) {
      if (!out) continue;
      write_text(*out, *text);
      out->flush();
    }
  }
  std::cerr << message;
  std::cerr.flush();
  // Other workers are still running: leave without running destructors under them.
  std::_Exit(2);
}

}  // namespace

worker_t::worker_t(pike_params_t* run) : params(run), search(run) {
  const size_t n = static_cast<size_t>(run->batch_size > 0 ? run->batch_size : 1);
  batch1.resize(n);
  if (run->paired) batch2.resize(n);
}

void worker_t::read_batch() {
  batch_count = 0;
  lock_guard guard(params->input_lock);
  if (params->input_failed) {
    stop = true;
    return;
  }
  fast& reader1 = *params->reader1;
  // Mate files of different length: said once; the unmatched records are not aligned.
  auto unequal = [&] {
    if (!params->mates_unequal) std::cerr << "ERROR: files not the same length ... " << std::endl;
    params->mates_unequal = true;
    stop = true;
  };
  while (batch_count < batch1.size() && reader1.status >= 0 && !params->mates_unequal) {
    fast_t rec = reader1.get_next_record();
    if (reader_failed(params, reader1)) break;
    if (!params->paired) {
      if (!rec.seq.empty()) batch1[batch_count++] = std::move(rec);
      continue;
    }
    fast& reader2 = *params->reader2;
    if (rec.seq.empty()) {
      // The first file is done: the second must be done too.
      if (reader2.status >= 0 && !reader2.get_next_record().seq.empty()) unequal();
      reader_failed(params, reader2);
      break;
    }
    fast_t mate = reader2.get_next_record();
    if (reader_failed(params, reader2)) break;
    if (mate.seq.empty()) {
      unequal();
      break;
    }
    batch1[batch_count] = std::move(rec);
    batch2[batch_count] = std::move(mate);
    ++batch_count;
  }
  if (params->input_failed || params->mates_unequal) stop = true;
}

void worker_t::process(size_t i) {
  search_state_t& st = search;
  st.begin_read();
  st.barcode[0].clear();
  st.barcode[1].clear();
  const int mates = params->paired ? 2 : 1;
  st.reads[0][0] = std::move(batch1[i]);
  if (mates == 2) st.reads[1][1] = std::move(batch2[i]);
  std::string message;
  // Mate 1 sits at strand 0, mate 2 at strand 1: each in input orientation.
  for (int m = 0; m < mates; ++m)
    if (prepare_mate(params, st.reads[m][m], st.barcode[m], message) != 0) fail_on_quality(*this, message);
  reverse_copy(st.reads[0][0], st.reads[0][1]);
  st.read_len[0] = static_cast<int>(st.reads[0][0].seq.size());
  if (mates == 2) {
    reverse_copy(st.reads[1][1], st.reads[1][0]);
    st.read_len[1] = static_cast<int>(st.reads[1][1].seq.size());
  }
  st.pen.set_length(st.read_len[0], st.read_len[1]);

  st.name = st.reads[0][0].name;
  search_mate(st, 0);
  const output_buffers_t out{&sam_text, &hybrid_text1, &hybrid_text2};
  if (mates == 1) {
    route_single(out, st, select_single_hit(st));
    return;
  }
  st.name = st.reads[1][1].name;
  search_mate(st, 1);
  const pair_result_t result = pair_mates(st, pair, nw_sw_local);
  route_pair(out, st, pair, result);
}

void worker_t::write_batch() {
  {
    lock_guard guard(params->stats_lock);
    params->nw_sw_count += nw_sw_local + search.nw_sw_gapped;
  }
  nw_sw_local = 0;
  search.nw_sw_gapped = 0;
  if (!sam_text.empty() || !hybrid_text1.empty() || !hybrid_text2.empty()) {
    lock_guard guard(params->output_lock);
    if (!params->output_failed) {
      bool ok = write_text(std::cout, sam_text);
      if (params->hybrid) {
        if (params->hybrid_out1) ok = write_text(*params->hybrid_out1, hybrid_text1) && ok;
        if (params->paired && params->hybrid_out2) ok = write_text(*params->hybrid_out2, hybrid_text2) && ok;
      }
      // A full disk or a closed pipe: the run cannot deliver its output.
      if (!ok) params->output_failed = true;
    }
    if (params->output_failed) stop = true;
  }
  sam_text.clear();
  hybrid_text1.clear();
  hybrid_text2.clear();
}

void worker_t::run() {
  while (!stop) {
    read_batch();
    if (batch_count == 0) break;
    for (size_t i = 0; i < batch_count; ++i) process(i);
    write_batch();
  }
  write_batch();
}

void* align_thread(void* arg) {
  auto* params = static_cast<pike_params_t*>(arg);
  auto worker = std::make_unique<worker_t>(params);
  worker->run();
  return nullptr;
}
