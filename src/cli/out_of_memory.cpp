/*
 * Ends the process with a short message and status 1 when a failed allocation or a refused thread
 * start goes uncaught; other causes go on to the handler that was installed before.
 */
#include "cli/out_of_memory.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>

namespace {

void say(const char* text) {
  // Counts and writes without the heap, which may be exhausted here.
  size_t len = 0;
  while (text[len] != '\0') ++len;
  ssize_t ignored = ::write(STDERR_FILENO, text, len);
  (void)ignored;
}

std::terminate_handler previous = nullptr;

[[noreturn]] void on_terminate() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      say("ERROR: Not enough memory\n");
      // Skips destructors and atexit handlers, which could allocate or wait on running threads.
      _exit(1);
    } catch (const std::system_error& error) {
      // Thread creation fails with EAGAIN when there is no memory for a stack.
      if (error.code() == std::errc::resource_unavailable_try_again) {
        say("ERROR: Not enough memory to start a thread\n");
        _exit(1);
      }
    } catch (...) {
    }
  }
  if (previous) previous();
  std::abort();
}

}  // namespace

void report_unhandled_out_of_memory() { previous = std::set_terminate(on_terminate); }
