// Reverse complement of a sequence held as text.
#pragma once

#include <string>

// In-place reverse complement: A<->T, C<->G in either case, other characters kept.
void compleseq(std::string& seq);
