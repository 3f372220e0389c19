// Allocation failures on demand, for tests of what code does when memory runs
// out. The test binary replaces the global operator new: while a fault is
// armed on a thread, that thread's allocations are counted and the one with
// the chosen number throws; other threads are never touched.
#pragma once

#include <cstdint>

namespace testing_support {

enum class fault_kind {
  no_memory,   // std::bad_alloc, as an exhausted heap gives
  logic_error  // std::runtime_error("injected fault"), as a broken invariant might
};

// Counts this thread's allocations from zero; allocation number fail_at
// (0-based) throws kind, the later ones succeed again. fail_at < 0 only counts.
class allocation_fault {
 public:
  explicit allocation_fault(int64_t fail_at = -1, fault_kind kind = fault_kind::no_memory);
  ~allocation_fault();  // disarms
  allocation_fault(const allocation_fault&) = delete;
  allocation_fault& operator=(const allocation_fault&) = delete;

  int64_t count() const;  // allocations on this thread since arming
  bool fired() const;     // the chosen allocation was reached
};

}  // namespace testing_support
