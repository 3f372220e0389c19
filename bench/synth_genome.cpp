// synth_genome: a human-like benchmark genome of any size, written as FASTA.
//
// Background sequence comes from a Markov chain trained on real genomes, bent
// to a human composition (CpG depletion, GC isochores); over it lie Alu-like
// and L1-like interspersed repeats at 2-20 % divergence, tandem and
// low-complexity runs, segmental duplications and N gaps, on 24 chromosomes
// with human proportions plus small unplaced contigs. The same arguments give
// the same bytes on every run, and the genome is streamed out, so memory
// stays flat at any size. A summary file tells what share of each class was
// laid down; a BED file, when asked for, where each element lies.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "synth_genome/element.hpp"
#include "synth_genome/genome_builder.hpp"
#include "synth_genome/karyotype.hpp"
#include "synth_genome/landscape.hpp"
#include "synth_genome/markov_model.hpp"
#include "synth_genome/output.hpp"
#include "synth_genome/random.hpp"

namespace {

using namespace synth;

// Both limits are inclusive and are checked by parse_size after the suffix has been applied.
constexpr uint64_t min_genome_size = 1000000;
constexpr uint64_t max_genome_size = 4000000000ULL;  // positions of the indexes stay below 2^32
// CpG over the count expected from the C and G shares: about 0.2 in human
// sequence outside repeats, near 1 in the bacteria the chain learns from.
constexpr double background_cpg_ratio = 0.24;
// GC share handed to with_cpg_ratio together with the ratio above; make_models then bends the
// resulting chain to the GC of each isochore level.
constexpr double mean_gc = 0.41;

// Separate random streams, so that one part drawing more leaves the others alone.
enum stream_t : uint64_t { model_stream, layout_stream, sequence_stream, calibration_stream };

// The command line after parsing. An empty bed_path means no BED file is written, while an empty
// summary_path is replaced by a name derived from out_path before run sees it.
struct options_t {
    uint64_t size = 0;
    std::string out_path, summary_path, bed_path;
    std::vector<std::string> training;
    uint64_t seed = 1;
    int order = 5;
};

// The defaults in brackets repeat those of options_t and parse_options, so a change there has to
// be made here too.
void print_usage() {
    std::cerr << "Usage: synth_genome [options] <size> <out.fa> <training.fa[.gz]>...\n"
                 "    size            genome length in bases, with an optional k, M or G (powers of 1000):\n"
                 "                    100M, 400M, 3G; 1M to 4G\n"
                 "    out.fa          the genome, written whole or not at all\n"
                 "    training.fa     real genomes to train the background model on (plain or gzip)\n"
                 "Options:\n"
                 "    --seed N        seed of every random draw [1]\n"
                 "    --order N       order of the background Markov chain, 1 to 8 [5]\n"
                 "    --summary FILE  share of each class laid down [<out.fa>.summary.tsv]\n"
                 "    --bed FILE      every element and gap as BED: name class:family, score the\n"
                 "                    divergence in per mille, strand\n";
}

// Reads a decimal number and takes all the text after it as the unit, so "1.5M" gives 1500000 and
// "3Gx" is refused. size is written only on success.
bool parse_size(const std::string& text, uint64_t& size) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Written as !(value > 0) rather than value <= 0 so that "nan", which strtod accepts, is
    // refused too; "inf" gets past here and fails the upper limit below.
    if (end == text.c_str() || errno != 0 || !(value > 0)) return false;
    double unit = 1;
    const std::string suffix = end;
    if (suffix == "k" || suffix == "K" || suffix == "kb") unit = 1e3;
    else if (suffix == "M" || suffix == "m" || suffix == "Mb") unit = 1e6;
    else if (suffix == "G" || suffix == "g" || suffix == "Gb") unit = 1e9;
    else if (!suffix.empty()) return false;
    // A decimal such as 1.1 has no exact binary form, so the product may land just under the whole
    // number; without rounding, the cast below would lose a base.
    const double bases = std::round(value * unit);
    if (bases < min_genome_size || bases > max_genome_size) return false;
    size = static_cast<uint64_t>(bases);
    return true;
}

// The whole text must be a decimal integer within min and max, both inclusive. errno is cleared
// first because strtol reports overflow only through it. value is overwritten even on failure, so
// callers may use it only after true.
bool parse_number(const std::string& text, long min, long max, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && errno == 0 && value >= min && value <= max;
}

// False after a message when the command line is not usable.
bool parse_options(int argc, char** argv, options_t& options) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        long number = 0;
        // A missing or out-of-range value makes this condition false, and the argument falls
        // through to the bad-option branch below. The lower limit of 0 is what keeps a negative
        // seed from wrapping in the cast.
        if (arg == "--seed" && has_value && parse_number(argv[i + 1], 0, LONG_MAX, number)) {
            options.seed = static_cast<uint64_t>(number);
            ++i;
        } else if (arg == "--order" && has_value && parse_number(argv[i + 1], 1, 8, number)) {
            options.order = static_cast<int>(number);
            ++i;
        } else if (arg == "--summary" && has_value) {
            options.summary_path = argv[++i];
        } else if (arg == "--bed" && has_value) {
            options.bed_path = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "synth_genome: bad option or value: " << arg << "\n";
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    // A size, an output path and at least one training genome are required; everything from the
    // third positional on is training data.
    if (positional.size() < 3) {
        print_usage();
        return false;
    }
    if (!parse_size(positional[0], options.size)) {
        std::cerr << "synth_genome: size must be 1M to 4G bases (k, M, G suffixes): " << positional[0] << "\n";
        return false;
    }
    options.out_path = positional[1];
    options.training.assign(positional.begin() + 2, positional.end());
    if (options.summary_path.empty()) options.summary_path = options.out_path + ".summary.tsv";
    return true;
}

// Adds the k-mers of all the training files to one set of counts, so larger genomes weigh more in
// the chain. The first file that fails ends the run.
bool train(const options_t& options, kmer_counts_t& counts) {
    for (const auto& path : options.training) {
        std::string error;
        if (!count_fasta(path, counts, error)) {
            std::cerr << "synth_genome: " << error << "\n";
            return false;
        }
    }
    // The message halves total() to give bases, so the limit of 100000 corresponds to 50000 bases
    // as reported.
    if (counts.total() < 100000) {
        std::cerr << "synth_genome: the training genomes hold too few bases (" << counts.total() / 2 << ")\n";
        return false;
    }
    return true;
}

// Builds one background chain per isochore level, then the repeat families. The three families
// draw from one generator in turn, so swapping these calls, or drawing more in an earlier one,
// changes the later families for the same seed.
models_t make_models(const markov_chain_t& chain, uint64_t seed) {
    rng_t rng(seed, model_stream);
    models_t models;
    for (const auto& level : isochore_levels()) models.isochores.emplace_back(chain.with_gc(level.gc));
    models.alu_like = make_alu_like(chain, rng);
    models.l1_like = make_l1_like(chain, rng);
    models.satellite = make_satellite_family(chain, rng);
    return models;
}

// "data/a.fa" gives "a.fa", so the summary does not depend on the directory the training files are
// in.
std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Builds the table from what was really laid down over all records, placed and unplaced together.
// The target column comes from the placed landscape alone, so the two need not agree exactly.
std::string summary_text(const options_t& options, const composition_t& composition, std::size_t placed,
                         std::size_t unplaced) {
    std::string text = "# synth_genome " + std::to_string(options.size) + " bases, seed " +
                       std::to_string(options.seed) + ", Markov order " + std::to_string(options.order) +
                       ", trained on";
    for (const auto& path : options.training) text += " " + base_name(path);
    text += "\n# " + std::to_string(placed) + " chromosomes, " + std::to_string(unplaced) + " unplaced contigs\n";
    text += "class\tbases\telements\tshare_of_genome\tshare_of_sequence\ttarget_share_of_sequence\n";
    const landscape_t targets = placed_landscape();
    char line[256];
    for (int c = 0; c < class_count; ++c) {
        const auto kind = static_cast<element_class>(c);
        const double bases = static_cast<double>(composition.bases(kind));
        std::string target = "-";
        // std::to_string gives six decimals, so 0.106000 is cut, not rounded, to "0.106". A class
        // with no target keeps the dash.
        if (targets.share[c] > 0) target = std::to_string(targets.share[c]).substr(0, 5);
        // N gaps count towards the genome but have no share of the sequence, hence their dash. The
        // temporary strings behind c_str() live until the end of this statement, long enough for
        // snprintf, which cuts a line too long for the buffer instead of overrunning it.
        std::snprintf(line, sizeof line, "%s\t%llu\t%llu\t%.4f\t%s\t%s\n", class_names[c],
                      static_cast<unsigned long long>(composition.bases(kind)),
                      static_cast<unsigned long long>(composition.elements(kind)),
                      bases / static_cast<double>(composition.total()),
                      kind == element_class::n_gap ? "-" : std::to_string(bases / composition.sequence()).substr(0, 6).c_str(),
                      target.c_str());
        text += line;
    }
    std::snprintf(line, sizeof line, "total\t%llu\t-\t1.0000\t-\t-\n",
                  static_cast<unsigned long long>(composition.total()));
    text += line;
    std::snprintf(line, sizeof line, "# GC share of the sequence %.4f, CpG observed/expected %.3f\n",
                  composition.gc_share(), composition.cpg_observed_over_expected());
    text += line;
    return text;
}

// Writes to a temporary name and renames at the end, so a reader (or a
// cache check) never sees a half-written file.
bool commit(const std::string& temporary, const std::string& path) {
    // The temporary file lies beside its target, so both are on one file system and rename
    // replaces an older file in a single step.
    if (std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    std::cerr << "synth_genome: cannot rename " << temporary << " to " << path << ": " << std::strerror(errno) << "\n";
    return false;
}

bool write_file(const std::string& path, const std::string& text) {
    text_file_t file;
    if (!file.open(path + ".tmp")) {
        std::cerr << "synth_genome: cannot write " << path << ".tmp\n";
        return false;
    }
    file.write(text);
    // Buffered data may reach the disk only on closing, so a full disk can first show here; the
    // rename must wait for this to succeed.
    if (!file.close()) {
        std::cerr << "synth_genome: write failed: " << path << ".tmp\n";
        return false;
    }
    return commit(path + ".tmp", path);
}

// Trains the chain, plans the records, streams them out one by one, and gives the files their
// final names only once everything has been written. Returns 0, or 1 after a message on any
// failure.
int run(const options_t& options) {
    kmer_counts_t counts(options.order);
    if (!train(options, counts)) return 1;
    const markov_chain_t chain = markov_chain_t(counts).with_cpg_ratio(background_cpg_ratio, mean_gc);
    const models_t models = make_models(chain, options.seed);

    // The plan draws from its own stream, so a change in how sequence is generated leaves the
    // record names and lengths alone.
    rng_t layout_rng(options.seed, layout_stream);
    const auto plans = plan_karyotype(options.size, karyotype_settings_t{}, layout_rng);

    text_file_t fasta_file, bed_file;
    // The outputs are opened before any sequence is made, so a path that cannot be written fails
    // early and not after gigabytes of work.
    if (!fasta_file.open(options.out_path + ".tmp")) {
        std::cerr << "synth_genome: cannot write " << options.out_path << ".tmp\n";
        return 1;
    }
    if (!options.bed_path.empty() && !bed_file.open(options.bed_path + ".tmp")) {
        std::cerr << "synth_genome: cannot write " << options.bed_path << ".tmp\n";
        return 1;
    }
    fasta_writer_t fasta(fasta_file);
    composition_t composition;
    rng_t rng(options.seed, sequence_stream);
    // The builder feeds three sinks: the FASTA writer, the BED file or null when none was asked
    // for, and the composition tally that the summary is made from.
    genome_builder_t builder(models, segdup_settings_t{}, rng,
                             {fasta, bed_file.is_open() ? &bed_file : nullptr, composition});

    rng_t calibration(options.seed, calibration_stream);
    // Mean element lengths turn the landscapes' shares into event rates. They are sampled from a
    // separate stream, so this step does not move the sequence draws. Both landscapes draw from it
    // in turn, so the order of the next two statements affects the result.
    auto mean_length = [&](element_class kind) { return builder.mean_length(kind, calibration); };
    const event_rates_t placed_rates = event_rates(placed_landscape(), mean_length);
    const event_rates_t unplaced_rates = event_rates(unplaced_landscape(), mean_length);

    std::size_t placed = 0;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        // Records are built strictly in plan order from one generator, so the content of each
        // depends on those before it; building them out of order or in parallel would change the
        // genome.
        builder.build(plans[i], static_cast<int>(i), plans[i].unplaced ? unplaced_rates : placed_rates);
        if (!plans[i].unplaced) {
            ++placed;
            std::cerr << plans[i].name << "\t" << plans[i].length() << "\n";
        }
    }
    // Has to come after the last record and before the file is closed, while the writer can still
    // pass on output.
    fasta.finish();
    // bed_file is closed even when it was never opened, so close() must report success in that
    // case or every run without --bed would fail here.
    if (!fasta_file.close() || !bed_file.close()) {
        std::cerr << "synth_genome: write failed (disk full?): " << options.out_path << "\n";
        return 1;
    }
    // The summary and the BED file get their final names before the genome does, so a newly
    // renamed FASTA means that the files that go with it are already in place.
    if (!write_file(options.summary_path, summary_text(options, composition, placed, plans.size() - placed)))
        return 1;
    if (!options.bed_path.empty() && !commit(options.bed_path + ".tmp", options.bed_path)) return 1;
    if (!commit(options.out_path + ".tmp", options.out_path)) return 1;
    std::cerr << "wrote " << composition.total() << " bases in " << plans.size() << " records to " << options.out_path
              << "\n";
    return 0;
}

}  // namespace

// Exit status 3 stands for an unusable command line, 1 for a failure while running and 0 for a
// finished genome.
int main(int argc, char** argv) {
    options_t options;
    if (!parse_options(argc, argv, options)) return 3;
    return run(options);
}
