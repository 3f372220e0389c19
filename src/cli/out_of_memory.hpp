// What the process does when memory runs out where no caller handles it (a
// worker thread's allocation, a thread that cannot be started): one message
// and status 1, instead of an abort with a core dump and status 134.
#pragma once

// Installs the handler; called once at start-up.
void report_unhandled_out_of_memory();
