#include "align/worker.hpp"

#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "align/intake.hpp"
#include "align/mutex_lock.hpp"
#include "align/output_routing.hpp"
#include "align/read_input.hpp"
#include "align/read_seed.hpp"
#include "align/search_flow.hpp"
#include "align/template_estimate.hpp"
#include "cli/progress.hpp"

namespace {

// The message of a search that cannot go on with the current read.
std::string search_message(search_status s, const std::string& name) {
  switch (s) {
    case search_status::done:
      break;
    case search_status::strands_differ:
      return "ERROR: The two strands of read " + name + " differ in length";
  }
  return "";
}

}  // namespace

worker_t::worker_t(pike_params_t* run)
    : params(run), status(*run->status), search(run), watching(run->watch != nullptr) {
  const size_t n = static_cast<size_t>(run->batch_size > 0 ? run->batch_size : 1);
  batch1.resize(n);
  if (run->paired) batch2.resize(n);
}

void worker_t::read_batch() {
  batch_count = 0;
  current = 0;
  params->order->reserve(*params);
  mutex_lock guard(params->input_lock);
  // Every reserved place gets its ticket, also for a batch that stays empty.
  ticket = params->order->take_ticket();
  // Records are read into their batch slots, whose buffers come back from the
  // search state after each read (process), so reading allocates nothing.
  fast_t none;
  while (batch_count < batch1.size() &&
         take_next_read(params, batch1[batch_count], params->paired ? batch2[batch_count] : none))
    ++batch_count;
  if (status.intake_stopped()) stop = true;
}

run_failure worker_t::process(size_t i, std::string& message) {
  search_state_t& st = search;
  const int mates = params->paired ? 2 : 1;
  // The read's own random numbers, whoever takes it and whatever came before.
  if (params->reproducible) st.rng.reseed(read_seed(batch1[i], mates == 2 ? &batch2[i] : nullptr));
  // Swapped, not moved: the slots keep the previous read's buffers for the next record.
  if (take_in_read(st, batch1[i], mates == 2 ? &batch2[i] : nullptr, message) != 0) return run_failure::bad_quality;
  // The search leaves such reads unaligned; the run says how many at its end.
  for (int m = 0; m < mates; ++m) {
    if (st.read_len[m] < params->min_len)
      ++below_min_len;
    else if (st.read_len[m] < params->kmer_size)
      ++below_kmer_size;
  }

  st.name = st.reads[0][0].name;
  if (const search_status s = search_mate(st, 0); s != search_status::done) {
    message = search_message(s, st.name);
    return run_failure::search_error;
  }
  const output_buffers_t out{&text.sam, &text.hybrid1, &text.hybrid2};
  if (mates == 1) {
    route_single(out, st, select_single_hit(st));
    return run_failure::none;
  }
  st.name = st.reads[1][1].name;
  if (const search_status s = search_mate(st, 1); s != search_status::done) {
    message = search_message(s, st.name);
    return run_failure::search_error;
  }
  if (watching) {
    ++watched_pairs;
    if (const int64_t t = unique_pair_template(st)) templates.push_back(t);
  }
  const pair_result_t result = pair_mates(st, pair, nw_sw_local);
  route_pair(out, st, pair, result);
  return run_failure::none;
}

void worker_t::prefetch_record_buckets(size_t i) {
  std::vector<uint64_t>& keys = likely_keys[i % 2];
  keys.clear();
  prefetch_read_buckets(batch1[i].seq, search.masks, params, keys);
  if (params->paired) prefetch_read_buckets(batch2[i].seq, search.masks, params, keys);
}

void worker_t::prefetch_record_entries(size_t i) { prefetch_key_entries(likely_keys[i % 2], params); }

void worker_t::write_batch() {
  {
    mutex_lock guard(params->stats_lock);
    params->nw_sw_count += nw_sw_local + search.nw_sw_gapped;
    params->below_min_len += below_min_len;
    params->below_kmer_size += below_kmer_size;
    params->too_long_count += search.too_long;
    if (watching) {
      params->watch->add(templates, watched_pairs, *params);
      watching = !params->watch->closed;
      templates.clear();
      watched_pairs = 0;
    }
  }
  search.too_long = 0;
  nw_sw_local = 0;
  below_min_len = below_kmer_size = 0;
  search.nw_sw_gapped = 0;
  hand_over(false);
}

void worker_t::hand_over(bool last) noexcept {
  complete[0] = complete[1] = complete[2] = 0;
  if (ticket == batch_order_t::NO_TICKET) return;
  const uint64_t mine = ticket;
  ticket = batch_order_t::NO_TICKET;
  if (!params->order->deliver(*params, mine, text, last)) stop = true;
}

void worker_t::stop_run(run_failure why, std::string_view message) noexcept {
  stop = true;
  // Shrinking never allocates, and the batch order reports a failed write
  // through the run status, so what this worker completed still goes out.
  text.sam.resize(complete[0]);
  text.hybrid1.resize(complete[1]);
  text.hybrid2.resize(complete[2]);
  {
    mutex_lock guard(params->stats_lock);
    params->nw_sw_count += nw_sw_local + search.nw_sw_gapped;
    params->too_long_count += search.too_long;
  }
  search.too_long = 0;
  nw_sw_local = 0;
  search.nw_sw_gapped = 0;
  // A failure in a batch ends the output with it; one outside any batch
  // (the worker never took one) stops the intake where it stands.
  const input_place_t at = ticket == batch_order_t::NO_TICKET ? input_place_t{} : input_place_t{ticket, current};
  hand_over(true);
  mutex_lock guard(params->input_lock);
  status.stop_intake(why, message, at);
}

void worker_t::run() {
  while (!stop) {
    read_batch();
    // The buckets of a pair's first seeds are on their way while the pair two
    // before it is searched, their entries while the one before it is.
    for (size_t i = 0; i < 2 && i < batch_count; ++i) prefetch_record_buckets(i);
    for (current = 0; current < batch_count; ++current) {
      if (current + 1 < batch_count) prefetch_record_entries(current + 1);
      if (current + 2 < batch_count) prefetch_record_buckets(current + 2);
      std::string message;
      if (const run_failure failure = process(current, message); failure != run_failure::none) {
        stop_run(failure, message);
        return;
      }
      complete[0] = text.sam.size();
      complete[1] = text.hybrid1.size();
      complete[2] = text.hybrid2.size();
    }
    const bool input_ended = batch_count == 0;
    if (params->progress) params->progress->add(batch_count);  // one relaxed add per batch
    write_batch();
    if (input_ended) break;
  }
}

void run_worker(pike_params_t& params) noexcept {
  std::unique_ptr<worker_t> worker;
  auto fail = [&](run_failure why, std::string_view message) noexcept {
    if (worker) {
      worker->stop_run(why, message);
      return;
    }
    mutex_lock guard(params.input_lock);
    params.status->stop_intake(why, message);
  };
  try {
    worker = std::make_unique<worker_t>(&params);
    worker->run();
  } catch (const std::bad_alloc&) {
    fail(run_failure::no_memory, {});
  } catch (const std::length_error&) {
    fail(run_failure::no_memory, {});  // a size no allocation could serve
  } catch (const std::exception& e) {
    std::string text;
    try {
      text = std::string("ERROR: ") + e.what();
    } catch (...) {
    }
    fail(run_failure::search_error, text);
  } catch (...) {
    fail(run_failure::search_error, {});
  }
}

void* align_thread(void* arg) {
  run_worker(*static_cast<pike_params_t*>(arg));
  return nullptr;
}
