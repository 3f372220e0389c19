/*
 * Installs the termination handler before dispatch, so that it covers the commands.
 */
#include "cli/dispatch.hpp"
#include "cli/out_of_memory.hpp"

int main(int argc, char** argv) {
  report_unhandled_out_of_memory();
  return dispatch(argc, argv);
}
