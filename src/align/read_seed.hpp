// The seed of a read's own random numbers (--reproducible): a hash of the read
// alone, so the draws made for it do not depend on which worker takes it, on
// the reads before it, on the batch size or on how the input was split.
#pragma once

#include <cstdint>

#include "seq/fast_reader.hpp"

// From the name and the bases of the read (mate1 alone) or of both mates of a
// pair, as the readers return them. The value is the same on every machine.
uint64_t read_seed(const fast_t& mate1, const fast_t* mate2);
