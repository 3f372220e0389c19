/*
 * Turns batches finished in any order into output in ticket order, using a ring of slots indexed
 * by ticket modulo its size. A worker calls reserve, then take_ticket, then deliver, which writes
 * the text at once or parks it until its predecessors are out. The ring and the counters change
 * under output_lock while workers run, except tickets_, which relies on input_lock.
 */
#include "align/batch_order.hpp"

#include <cassert>
#include <iostream>
#include <utility>

#include "align/mutex_lock.hpp"
#include "align/params.hpp"
#include "align/run_status.hpp"

namespace {

bool write_text(std::ostream& out, const std::string& text) {
  if (text.empty()) return true;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

}  // namespace

void batch_text_t::clear() {
  sam.clear();
  hybrid1.clear();
  hybrid2.clear();
}

// Four workers get 10 places; a count of zero or less is treated as one worker and gets 4.
size_t batch_order_t::window_for(int threads) { return 2 * static_cast<size_t>(threads > 0 ? threads : 1) + 2; }

batch_order_t::batch_order_t(size_t window) {
  pthread_cond_init(&room_, nullptr);
  begin(window);
}

batch_order_t::~batch_order_t() { pthread_cond_destroy(&room_); }

void batch_order_t::begin(size_t window) {
  slots_.assign(window > 0 ? window : 1, slot_t{});
  in_flight_ = 0;
  next_ = 0;
  last_ = NO_TICKET;
  tickets_ = 0;
}

void batch_order_t::reserve(pike_params_t& run) {
  mutex_lock guard(run.output_lock);
  while (in_flight_ >= slots_.size()) pthread_cond_wait(&room_, run.output_lock);
  ++in_flight_;
}

uint64_t batch_order_t::take_ticket() { return tickets_++; }

void batch_order_t::write(pike_params_t& run, const batch_text_t& text) {
  run_status_t& status = *run.status;
  // After a failure the text is skipped, yet deliver still advances next_ and frees places, so
  // workers waiting in reserve wake up.
  if (status.output_failed) return;
  bool ok = write_text(std::cout, text.sam);
  if (run.hybrid) {
    if (run.hybrid_out1) ok = write_text(*run.hybrid_out1, text.hybrid1) && ok;
    if (run.paired && run.hybrid_out2) ok = write_text(*run.hybrid_out2, text.hybrid2) && ok;
  }
  // A full disk or a closed pipe: the run cannot deliver its output.
  if (!ok) status.output_failed = true;
}

void batch_order_t::release(size_t count) {
  if (count == 0) return;
  in_flight_ -= count;
  pthread_cond_broadcast(&room_);
}

bool batch_order_t::deliver(pike_params_t& run, uint64_t ticket, batch_text_t& text, bool last) noexcept {
  mutex_lock guard(run.output_lock);
  size_t freed = 0;
  if (last && ticket < last_) {
    last_ = ticket;
    // Parked texts past the new stopping batch will never get a turn, so their places are given
    // back here.
    for (slot_t& waiting : slots_) {
      if (waiting.ticket == NO_TICKET || waiting.ticket <= last_) continue;
      waiting.ticket = NO_TICKET;
      waiting.text.clear();
      ++freed;
    }
  }
  if (ticket > last_ || ticket < next_) {
    text.clear();  // taken after the batch the run stopped in
    ++freed;
  } else if (ticket != next_) {
    // With 4 slots and next_ at 5, tickets 5 to 8 use slots 1, 2, 3 and 0, so none collide.
    slot_t& waiting = slots_[ticket % slots_.size()];
    assert(waiting.ticket == NO_TICKET);  // the reservations keep tickets within the window
    std::swap(waiting.text, text);        // the caller goes on with the slot's spare buffers
    waiting.ticket = ticket;
  } else {
    write(run, text);
    text.clear();
    ++next_;
    ++freed;
    while (next_ <= last_) {
      slot_t& waiting = slots_[next_ % slots_.size()];
      // The batch whose turn it is has not finished; its own deliver call will resume this loop.
      if (waiting.ticket != next_) break;
      write(run, waiting.text);
      waiting.text.clear();
      waiting.ticket = NO_TICKET;
      ++next_;
      ++freed;
    }
  }
  release(freed);
  return !run.status->output_failed;
}
