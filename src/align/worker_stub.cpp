// Placeholder worker until the search lands: consumes nothing, writes nothing.
// Delete this file when the real worker loop is in.
#include "align/params.hpp"

void* align_thread(void*) { return nullptr; }
