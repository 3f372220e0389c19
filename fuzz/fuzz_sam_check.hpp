// What a SAM client such as samtools needs of align's output, checked on the
// text of one run: whole lines, the header first, eleven fields
// per record, numbers where numbers belong, references that the header
// declares, a CIGAR whose read length is the length of SEQ, QUAL as long as
// SEQ and well-formed tags. Names and bases are the reads' own and are taken
// as they come.
#pragma once

#include <string>

namespace fuzz_support {

// Aborts with the offending line when the SAM text breaks one of the rules.
// With inside_reference, every mapped record must also lie inside the
// reference length its header line gives.
void check_sam_text(const std::string& text, bool inside_reference);

}  // namespace fuzz_support
