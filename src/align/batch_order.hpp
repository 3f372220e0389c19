// The text of an align run's batches goes out in the order the batches were
// taken from the input, whichever worker finishes first. A batch is numbered
// (its ticket) when it is taken, under input_lock; a finished batch whose
// turn has not come waits here until the batches before it are written.
//
// Memory stays bounded: a worker reserves a place before it takes a batch,
// and no more than `window` batches are ever in flight (taken and not yet
// written), so at most that many finished texts wait, however slow one batch
// is. The batch whose turn it is can always finish, since its worker waits
// for nothing, so the reservations never deadlock.
//
// A run that stops early (bad input, an error inside a worker) ends its output
// with the batch it stopped in: that batch's text up to the read that failed,
// everything before it, and nothing of the batches taken after it, as a run
// with one worker would have written.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pike_params_t;

// What one batch writes: standard output and the two hybrid side files.
struct batch_text_t {
  std::string sam;
  std::string hybrid1;
  std::string hybrid2;

  bool empty() const { return sam.empty() && hybrid1.empty() && hybrid2.empty(); }
  void clear();
};

class batch_order_t {
 public:
  static constexpr uint64_t NO_TICKET = UINT64_MAX;

  // Batches in flight for a run with this many workers: each worker may finish
  // a batch or two ahead of the one whose turn it is.
  static size_t window_for(int threads);

  explicit batch_order_t(size_t window = window_for(1));
  ~batch_order_t();
  batch_order_t(const batch_order_t&) = delete;
  batch_order_t& operator=(const batch_order_t&) = delete;

  // Starts a run: tickets from 0, nothing in flight, room for window batches.
  // Only while no worker runs.
  void begin(size_t window);

  // Takes output_lock; waits until fewer than window batches are in flight and
  // counts one more. Every reservation is followed by take_ticket.
  void reserve(pike_params_t& run);
  // Under input_lock, which the caller holds: the number of the batch being
  // taken. Tickets are handed out in the order the batches leave the readers.
  uint64_t take_ticket();
  // Takes output_lock; hands over the text of the batch with this ticket (text
  // is left empty, its buffers may be swapped with spare ones) and writes, in
  // ticket order, every batch whose turn has come. last: the run stops with
  // this batch, so no later batch is ever written. A failed write is recorded
  // in the run status (output_failed); returns false once that is set.
  bool deliver(pike_params_t& run, uint64_t ticket, batch_text_t& text, bool last) noexcept;

 private:
  struct slot_t {
    uint64_t ticket = NO_TICKET;  // the waiting batch; NO_TICKET: the slot is free
    batch_text_t text;
  };

  // Under output_lock: writes the batch's text unless a write has failed before.
  static void write(pike_params_t& run, const batch_text_t& text);
  // Under output_lock: frees the places of batches written or dropped.
  void release(size_t count);

  pthread_cond_t room_;                      // signalled when batches leave flight
  std::vector<slot_t> slots_;                // ticket % size: finished batches waiting for their turn
  size_t in_flight_ = 0;                     // reserved and not yet written or dropped (output_lock)
  uint64_t next_ = 0;                        // the ticket whose turn it is (output_lock)
  uint64_t last_ = NO_TICKET;                // no batch after this one is written (output_lock)
  uint64_t tickets_ = 0;                     // tickets handed out (input_lock)
};
