// Reverse complement of a sequence held as text.
#pragma once

#include <string>

// In-place reverse complement: A<->T, C<->G in either case, other characters kept.
void compleseq(std::string& seq);

// The reverse complement of from written into to (its old text replaced), in
// one pass instead of a copy, a reversal and a pass of complements. from and
// to are different strings.
void reverse_complement_into(const std::string& from, std::string& to);

// from reversed, written into to (a different string), eight characters at a
// time: the quality line of a reverse-complemented read.
void reverse_into(const std::string& from, std::string& to);
