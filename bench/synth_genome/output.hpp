// Streaming writers: the FASTA text, the optional BED of every element laid
// down, and the tally behind the summary file.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "bases.hpp"
#include "element.hpp"

namespace synth {

// Writes through a large buffer; errors are remembered and reported by close().
class text_file_t {
public:
    bool open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "wb");
        // setvbuf has to come before the first write to the stream; the null pointer lets the
        // library allocate the 4 MiB buffer itself.
        if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, 1 << 22);
        return file_ != nullptr;
    }
    bool is_open() const { return file_ != nullptr; }
    void write(std::string_view text) {
        // Without an open file this does nothing, so a caller need not test for an optional
        // output. A short write sets a flag that later good writes do not clear.
        if (file_ != nullptr && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
    }
    bool close() {
        if (file_ == nullptr) return true;
        // Buffered text may reach the disk only in fclose, so its result counts as well.
        const bool ok = !failed_ && !std::ferror(file_) && std::fclose(file_) == 0;
        file_ = nullptr;
        return ok;
    }
    ~text_file_t() {
        if (file_ != nullptr) std::fclose(file_);
    }

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// FASTA with lines of 60 bases; sequence arrives in pieces of any size.
class fasta_writer_t {
public:
    explicit fasta_writer_t(text_file_t& file) : file_(file) {}

    void start_record(const std::string& name) {
        end_line();
        line_ += ">" + name + "\n";
    }

    // The column carries over between calls, so piece borders leave no trace in the text. With
    // column_ at 50, a piece of 100 bases is cut into 10, 60 and 30, and column_ ends at 30.
    void append(std::string_view seq) {
        while (!seq.empty()) {
            const std::size_t take = std::min(seq.size(), line_width - column_);
            line_.append(seq.substr(0, take));
            column_ += take;
            seq.remove_prefix(take);
            if (column_ == line_width) {
                line_.push_back('\n');
                column_ = 0;
                if (line_.size() >= 1 << 20) flush();
            }
        }
    }

    // Must run before the file is closed, since up to about 1 MiB of text may still wait in line_.
    void finish() {
        end_line();
        flush();
    }

private:
    static constexpr std::size_t line_width = 60;
    void end_line() {
        // At column 0 the newline is already there, so a record of exactly 120 bases gets no blank
        // line.
        if (column_ > 0) line_.push_back('\n');
        column_ = 0;
    }
    void flush() {
        file_.write(line_);
        line_.clear();
    }
    // Held by reference: the file must outlive the writer.
    text_file_t& file_;
    std::string line_;
    std::size_t column_ = 0;
};

// Bases, element counts and dinucleotide figures of what was written.
class composition_t {
public:
    void add_element(element_class kind, std::string_view seq) {
        bases_[class_index(kind)] += seq.size();
        ++elements_[class_index(kind)];
        // A gap adds to the base and element tallies but not to the letters, and a C before it
        // never pairs with a G after it.
        if (kind == element_class::n_gap) {
            previous_ = -1;
            return;
        }
        for (char c : seq) {
            const int code = base_code(c);
            ++letters_[code < 0 ? 4 : code];
            // Codes 1 and 2 are C and G. previous_ survives from one element to the next, so a CpG
            // across their junction counts too.
            if (previous_ == 1 && code == 2) ++cpg_;
            previous_ = code;
        }
    }

    void end_record() { previous_ = -1; }

    uint64_t bases(element_class kind) const { return bases_[class_index(kind)]; }
    uint64_t elements(element_class kind) const { return elements_[class_index(kind)]; }
    uint64_t total() const {
        uint64_t sum = 0;
        for (auto b : bases_) sum += b;
        return sum;
    }
    uint64_t sequence() const { return total() - bases(element_class::n_gap); }
    double gc_share() const {
        const double acgt = static_cast<double>(letters_[0] + letters_[1] + letters_[2] + letters_[3]);
        return acgt > 0 ? static_cast<double>(letters_[1] + letters_[2]) / acgt : 0;
    }
    // Observed CpG over the count expected from the C and G shares.
    double cpg_observed_over_expected() const {
        const double acgt = static_cast<double>(letters_[0] + letters_[1] + letters_[2] + letters_[3]);
        const double expected = static_cast<double>(letters_[1]) * static_cast<double>(letters_[2]) / acgt;
        // With no ACGT letters the division gives NaN, which fails this test, so the result is 0.
        return expected > 0 ? static_cast<double>(cpg_) / expected : 0;
    }

private:
    std::array<uint64_t, class_count> bases_{}, elements_{};
    // A, C, G, T, then everything else.
    std::array<uint64_t, 5> letters_{};
    uint64_t cpg_ = 0;
    int previous_ = -1;
};

}  // namespace synth
