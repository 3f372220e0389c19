// Base codes shared by the generator: A 0, C 1, G 2, T 3.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace synth {

inline constexpr char base_letter[4] = {'A', 'C', 'G', 'T'};

// -1 for anything but A, C, G, T in either case.
inline int base_code(char c) {
    switch (c) {
        case 'A': case 'a': return 0;
        case 'C': case 'c': return 1;
        case 'G': case 'g': return 2;
        case 'T': case 't': return 3;
        default: return -1;
    }
}

inline char complement(char c) {
    switch (c) {
        case 'A': return 'T';
        case 'C': return 'G';
        case 'G': return 'C';
        case 'T': return 'A';
        default: return c;
    }
}

inline std::string reverse_complement(std::string_view seq) {
    std::string out(seq.rbegin(), seq.rend());
    std::transform(out.begin(), out.end(), out.begin(), complement);
    return out;
}

}  // namespace synth
