#include "cli/program.hpp"

int main(int argc, char** argv) { return dispatch(argc, argv); }
