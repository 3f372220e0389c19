#include "support/allocation_faults.hpp"

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace testing_support {

namespace {

// Constant-initialised, so reading them needs no thread-local set-up even in
// allocations made while a thread starts or ends.
thread_local bool armed = false;
thread_local int64_t counted = 0;
thread_local int64_t fail_number = -1;
thread_local bool has_fired = false;
thread_local fault_kind kind_to_throw = fault_kind::no_memory;

}  // namespace

allocation_fault::allocation_fault(int64_t fail_at, fault_kind kind) {
  counted = 0;
  fail_number = fail_at;
  has_fired = false;
  kind_to_throw = kind;
  armed = true;
}

allocation_fault::~allocation_fault() { armed = false; }

int64_t allocation_fault::count() const { return counted; }
bool allocation_fault::fired() const { return has_fired; }

// Called by every operator new below. Allocations after the chosen one (the
// exception's own, those of the unwinding) pass, as the count is past it.
void before_allocation() {
  if (!armed || counted++ != fail_number) return;
  has_fired = true;
  if (kind_to_throw == fault_kind::logic_error) throw std::runtime_error("injected fault");
  throw std::bad_alloc();
}

}  // namespace testing_support

// Replacements for the plain forms; the aligned forms keep the library's own
// pair. Every form here allocates with malloc and releases with free.
void* operator new(std::size_t n) {
  testing_support::before_allocation();
  void* p = std::malloc(n > 0 ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
