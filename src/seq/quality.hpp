// Quality encodings: Solexa scores -5..62 (Solexa + 64) to Phred.
#pragma once

namespace qual {

// Entry i = round(10 * log10(1 + 10^((i - 5) / 10))): Phred of Solexa score i - 5.
extern const int solexa2phred32_table[68];

}  // namespace qual
