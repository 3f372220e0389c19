/*
 * Turns the arguments of align into a filled align_run_t, or into a message on standard error and
 * status 3. read_align_options splits off the index name, lets a param_reader sort the rest by the
 * option tables, and hands it to read_options, which takes the options in a fixed order and stops
 * at the first refusal. Plain integer options are table rows holding range, messages and target
 * field; options with a second meaning or a side effect have code of their own. Later steps use
 * what earlier ones stored, so the order is part of the behaviour. The usage text takes its
 * defaults from freshly built records.
 */
#include "align/align_options.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>

#include "align/template_estimate.hpp"
#include "cli/param_reader.hpp"
#include "cli/program.hpp"
#include "seq/numbers.hpp"

// Both presets are filled by position, so reordering the members of search_preset would silently
// change what -f and -a mean.
const search_preset FAST_PRESET = {500, 50, 20, 250, 2, 1, 1, 2, 1, 1};
const search_preset ACCURATE_PRESET = {12000, 150, 125, 7500, 3, 1, 1, 3, 1, 1};

namespace {

// ---- The option table -------------------------------------------------------

const char* const SHORT_OPTIONS = "12ufapnroehbimsygldc";
// Options used purely as given or not given. Each letter also stands in SHORT_OPTIONS, just as
// each LONG_FLAGS name also stands in LONG_OPTIONS.
const char* const SHORT_FLAGS = "ufas";
const std::vector<std::string> LONG_OPTIONS = {
    "nw_mat", "nw_sub",     "nw_gap",   "nw_ext",         "sw_mat",      "sw_sub",  "sw_gap",   "sw_ext",
    "max_occ", "max_occ_nw", "look_ahead", "kmer_pen",    "look_ahead_nw", "kmer_pen_nw", "trim", "qual",
    "rg",     "pu",         "pl",       "lb",             "sm",          "cn",      "ds",       "pg",
    "phase_seq_trim", "sec_num", "assemble", "all_hits", "novo", "reproducible", "batch_size", "progress",
    "interleaved", "infer_tlen", "clip_ends"};
const std::vector<std::string> LONG_FLAGS = {"pg",       "phase_seq_trim", "assemble",    "all_hits",
                                             "novo",     "reproducible",   "progress",    "interleaved",
                                             "infer_tlen", "clip_ends"};

// An integer option: accepted from min to max. Below min it fails with the
// option's own message; above max with above_message, or when there is none
// with a message naming the range; text that is no whole number says so.
template <class Record>
struct int_option {
  // Also the key the value is looked up by, and the source of the label tag_of builds, so it is
  // written without dashes.
  const char* name;           // name in the option table
  // A member pointer, so that the same reading code can fill pike_params_t and pen_tester.
  int32_t Record::*field;     // where the value goes
  int32_t min;                // smallest accepted value
  int32_t max;                // largest accepted value
  const char* message;        // failure message below min
  const char* above_message;  // failure message above max; nullptr: one naming the range
  // Applies to message and above_message. The range and not-a-number messages include the text
  // regardless of it.
  bool shows_value;           // message ends with the value as given
};

using run_option = int_option<pike_params_t>;
using pen_option = int_option<pen_tester>;

// The ranges keep every sum and product the search forms from option values
// alone inside 32 bits; what long reads add on top, pen_tester clamps and the
// window sizes check.
constexpr int32_t MAX_SCORE = 1000;       // any alignment score or penalty
// Also the ceiling for the integer form of -r and -o, which read_count_or_fraction checks itself
// because those two are not table rows.
constexpr int32_t MAX_COUNT = 10000;      // mismatch and gap-open counts, hits, lengths of read features
constexpr int32_t MAX_TEMPLATE = 1000000;  // template sizes
constexpr int32_t MAX_READ_LEN = 1000000;  // the -l length limit
// Twice this is 2000000000, still below the 32-bit limit of 2147483647.
constexpr int32_t MAX_OCC = 1000000000;    // occurrence limits
constexpr int32_t MAX_LOOK_AHEAD = 1000;   // look-ahead and its factor
// Phred+33 stores a score as the character 33 + score, and 33 + 93 = 126 is '~', the last
// printable ASCII character.
constexpr int32_t MAX_PHRED = 93;          // highest Phred score a Phred+33 quality can hold
constexpr int32_t MAX_BATCH = 1000000;     // reads (pairs) a worker takes at a time

// Rows are checked from top to bottom and the first bad one ends the reading. -p has a message for
// each side: 0 asks for at least one thread, 256 names the maximum. -n 20000 has no such text and
// gets the message naming the range.
const run_option THREAD_AND_HIT_OPTIONS[] = {
    {"p", &pike_params_t::num_threads, 1, 255, "[-p] Need at least one thread",
     "[-p] Maximum number of threads is 255", false},
    {"n", &pike_params_t::max_hits, 1, MAX_COUNT, "[-n] Need at least one hit", nullptr, false},
    {"batch_size", &pike_params_t::batch_size, 1, MAX_BATCH, "[--batch_size] Need at least one read per batch",
     nullptr, false},
};

// Values for the allowance model; the prototype is built from them.
const pen_option PENALTY_OPTIONS[] = {
    {"e", &pen_tester::ext_len, 0, MAX_COUNT, "[-e] Negative extension length", nullptr, false},
    {"nw_mat", &pen_tester::nw_mat, 0, MAX_SCORE, "[--nw_mat] Negative NW match score", nullptr, false},
    {"nw_sub", &pen_tester::nw_sub, 0, MAX_SCORE, "[--nw_sub] Negative NW mismatch penalty", nullptr, false},
    {"nw_gap", &pen_tester::nw_gap, 0, MAX_SCORE, "[--nw_gap] Negative NW gap penalty", nullptr, false},
    {"nw_ext", &pen_tester::nw_ext, 0, MAX_SCORE, "[--nw_ext] Negative NW extension penalty", nullptr, false},
};

// -g has no check of its own elsewhere; a negative gap length means nothing
// (every read has at least zero gaps), so it is refused like the others.
const run_option READ_AND_PAIR_OPTIONS[] = {
    {"h", &pike_params_t::end_pen_len, 0, MAX_COUNT, "[-h] Negative end penalty length", nullptr, false},
    {"b", &pike_params_t::barcode_len, 0, MAX_COUNT, "[-b] Negative barcode length", nullptr, false},
    {"i", &pike_params_t::max_tlen, 1, MAX_TEMPLATE, "[-i] Bad maximum template length", nullptr, false},
    {"m", &pike_params_t::avg_tlen, 1, MAX_TEMPLATE, "[-m] Bad average template length", nullptr, false},
    {"sec_num", &pike_params_t::sec_num, 0, MAX_COUNT, "[--sec_num] Negative number of hits", nullptr, false},
    {"l", &pike_params_t::min_len, 0, MAX_READ_LEN, "[-l] Bad min length val", nullptr, false},
    {"d", &pike_params_t::pair_prior, 0, MAX_COUNT, "[-d] Bad Phred pairing prior", nullptr, false},
    {"c", &pike_params_t::min_unclipped, 0, 100, "[-c] Bad percentage", "[-c] Bad percentage", false},
    {"g", &pike_params_t::hybrid_gap, 0, MAX_COUNT, "[-g] Negative gap length", nullptr, false},
};

// The Smith-Waterman scores go straight into the run's parameters, unlike the Needleman-Wunsch
// ones, which pass through pen_tester. max_occ has to be settled here before --max_occ_nw is
// compared with it.
const run_option SCORE_AND_OCC_OPTIONS[] = {
    {"sw_mat", &pike_params_t::sw_mat, 0, MAX_SCORE, "[--sw_mat] Negative SW match score", nullptr, false},
    {"sw_sub", &pike_params_t::sw_sub, 0, MAX_SCORE, "[--sw_sub] Negative SW mismatch penalty", nullptr, false},
    {"sw_gap", &pike_params_t::sw_gap, 0, MAX_SCORE, "[--sw_gap] Negative SW gap penalty", nullptr, false},
    {"sw_ext", &pike_params_t::sw_ext, 0, MAX_SCORE, "[--sw_ext] Negative SW extension penalty", nullptr, false},
    {"max_occ", &pike_params_t::max_occ, 0, MAX_OCC, "[--max_occ] Negative maximum occurance", nullptr, false},
};

// Kept out of the table above because read_options follows it with a comparison against max_occ,
// and does so only when the option was given.
const run_option MAX_OCC_NW_OPTION = {"max_occ_nw", &pike_params_t::max_occ_nw, 0, MAX_OCC,
                                      "[--max_occ_nw] Negative maximum occurance for NW", nullptr, false};

// These rows overwrite what a preset stored in the same fields. The last one shows its value, so
// its message ends in a colon and a space: -5 is reported as "...gapped alignment: -5".
const run_option LOOK_AHEAD_OPTIONS[] = {
    {"look_ahead", &pike_params_t::look_ahead, 0, MAX_LOOK_AHEAD, "[--look_ahead] Negative look ahead", nullptr,
     false},
    {"kmer_pen", &pike_params_t::kmer_pen, 0, MAX_LOOK_AHEAD, "[--kmer_pen] Negative penalty factor", nullptr, false},
    {"look_ahead_nw", &pike_params_t::look_ahead_nw, 0, MAX_LOOK_AHEAD,
     "[--look_ahead_nw] Negative look ahead for gapped alignment", nullptr, false},
    {"kmer_pen_nw", &pike_params_t::kmer_pen_nw, 0, MAX_LOOK_AHEAD,
     "[--kmer_pen_nw] Negative penalty factor for gapped alignment: ", nullptr, true},
};

// A single row rather than part of a table, since accepting it must also switch trimming on.
const run_option TRIM_OPTION = {"trim", &pike_params_t::trim_qual, 0, MAX_PHRED,
                                "[--trim] Negative quality for trimming: ", nullptr, true};

// One accepted spelling of --qual and the number stored for it in qual_format.
struct quality_format {
  const char* name;  // --qual value
  int32_t code;      // qual_format
};
// Names are compared exactly, so "Sanger" with a capital is refused. The list of choices printed
// by read_quality_format is written out by hand and has to be kept in step with this table.
const quality_format QUALITY_FORMATS[] = {{"sanger", 0}, {"ill_13", 1}, {"ill_15", 2}, {"solexa", 3}};

// Read-group texts, echoed in this order.
struct text_option {
  // Looked up like the integer options; an empty value counts as absent.
  const char* name;                  // name in the option table
  // Set together with the text, and only for a value that passed the check for tabs and line
  // breaks.
  bool pike_params_t::*given;        // has_ field
  std::string pike_params_t::*text;  // value field
  // Must end in a colon and a space: the refusal message cuts the last two characters, turning
  // "[--rg] Read group ID: " into "[--rg] Read group ID".
  const char* echo;                  // echo prefix on standard error
};
// The row order decides the order of the echoed lines and which bad text is reported first.
const text_option READ_GROUP_OPTIONS[] = {
    {"rg", &pike_params_t::has_rg, &pike_params_t::rg_id, "[--rg] Read group ID: "},
    {"pu", &pike_params_t::has_pu, &pike_params_t::pu, "[--pu] Platform unit: "},
    {"pl", &pike_params_t::has_pl, &pike_params_t::pl, "[--pl] Platform: "},
    {"lb", &pike_params_t::has_lb, &pike_params_t::lb, "[--lb] Library: "},
    {"sm", &pike_params_t::has_sm, &pike_params_t::sm, "[--sm] Sample name: "},
    {"cn", &pike_params_t::has_cn, &pike_params_t::cn, "[--cn] Sequencing center: "},
    {"ds", &pike_params_t::has_ds, &pike_params_t::ds, "[--ds] Description: "},
};

// ---- Reading values -------------------------------------------------------------

bool fail(const std::string& message) {
  // Returning false lets a caller report and stop in a single return statement.
  std::cerr << message << "\n";
  return false;
}

// "[-p]" or "[--nw_mat]": how the messages name an option.
std::string tag_of(const char* name) {
  // The second character decides between one dash and two, so name must hold at least one
  // character.
  return std::string(name[1] == '\0' ? "[-" : "[--") + name + "]";
}

// Stores one integer option in its field. Returns true also when the option is absent, and then
// leaves the field alone, which is how defaults and preset values survive; false means that a
// message has been printed.
template <class Record>
bool read_int(const param_reader& reader, const int_option<Record>& option, Record& record) {
  const std::string text = reader.get_val(option.name);
  if (text.empty()) return true;
  int64_t value = 0;
  switch (parse_integer(text, option.min, option.max, value)) {
    case number_check::ok:
      // The cast cannot lose anything: ok means the value lies between min and max, which are
      // themselves 32-bit.
      record.*option.field = static_cast<int32_t>(value);
      return true;
    case number_check::below:
      return fail(std::string(option.message) + (option.shows_value ? text : ""));
    case number_check::above:
      // With -p 300 the option's own text is used; with --trim 94, which has none, the message is
      // put together from the tag, the allowed range and the text as typed.
      if (option.above_message) return fail(std::string(option.above_message) + (option.shows_value ? text : ""));
      return fail(tag_of(option.name) + " Out of range, must be " + range_text(option.min, option.max) + ": " +
                  text);
    case number_check::not_a_number:
      // Leaves the switch for the shared message below, which also keeps a return on every path
      // through the function.
      break;
  }
  return fail(tag_of(option.name) + " Not a whole number: " + text);
}

// Reads a whole table, its length N deduced from the array, and stops at the first refusal. Rows
// before the bad one have been stored by then, so the record is partly filled when this returns
// false.
template <class Record, size_t N>
bool read_ints(const param_reader& reader, const int_option<Record> (&options)[N], Record& record) {
  for (const auto& option : options) {
    if (!read_int(reader, option, record)) return false;
  }
  return true;
}

// -r and -o: read both as a single-precision real and as the integer a stream
// would take from the front of the text. When the two agree the value is a
// fixed count (the fraction keeps its default), otherwise a fraction in [0, 1).
bool read_count_or_fraction(const param_reader& reader, const char* name, const char* negative_message,
                            const char* too_large_message, float& fraction, int32_t& fixed_count) {
  // Traced: "3" reads as 3.0 and as 3, which agree, so it is a count of 3. "0.04" reads as 0.04
  // and as 0, which differ, so it is a fraction. "0" is a count of 0, not a fraction of 0. "1.5"
  // differs from 1 and is not below 1, so it is refused.
  const std::string text = reader.get_val(name);
  if (text.empty()) return true;
  // The widest finite range, so below and above arise only for numbers a float cannot hold. The
  // limits that matter to the option are tested afterwards.
  constexpr float no_limit = std::numeric_limits<float>::max();
  float as_float = 0;
  switch (parse_real(text, -no_limit, no_limit, as_float)) {
    case number_check::ok:
      break;
    case number_check::below:
      return fail(negative_message);
    case number_check::above:
      return fail(too_large_message);
    case number_check::not_a_number:
      return fail(tag_of(name) + " Not a number: " + text);
  }
  // Comes before the integer comparison, since -2 would agree with its integer reading and
  // otherwise pass as a count.
  if (as_float < 0) return fail(negative_message);
  int32_t as_int = 0;
  // The comparison is made in single precision, where large integers are rounded. That cannot blur
  // an accepted count, because integers up to MAX_COUNT are exact in a float.
  if (leading_int32(text, as_int) && as_float == static_cast<float>(as_int)) {
    // A count over the limit gets a message of its own; the one about staying below 1 would
    // mislead someone who meant a count.
    if (as_int > MAX_COUNT)
      return fail(tag_of(name) + " Out of range, a count must be " + range_text(0, MAX_COUNT) + ": " + text);
    fixed_count = as_int;
    return true;
  }
  // Written as a negation so that a NaN would be refused as well: every comparison with NaN is
  // false, so as_float >= 1 would let it through.
  if (!(as_float < 1)) return fail(too_large_message);
  fraction = as_float;
  // No accepted count is negative, so -1 marks the fraction as the value in use.
  fixed_count = -1;
  return true;
}

// A mismatch costs nw_mat + nw_sub: the unit every mismatch count is taken
// from, so it must not be 0.
bool check_mismatch_unit(const pen_tester& settings) {
  // Either part may be 0 as long as the other is not: 0 and 1 pass, 0 and 0 fail. Both were
  // limited to MAX_SCORE before this, so the sum is at most 2000.
  if (settings.nw_mat + settings.nw_sub >= 1) return true;
  return fail("[--nw_mat] [--nw_sub] A mismatch must cost at least 1 (NW match score + mismatch penalty)");
}

// An option given with an empty value counts as not given, the same reading read_int and the text
// options use.
bool is_given(const param_reader& reader, const char* name) { return !reader.get_val(name).empty(); }

// Whether a read file looks readable, without opening it: a FIFO or a pipe
// has its text for one reader only, which must be the run itself. "-" is
// standard input.
bool can_read(const std::string& name) {
  // Tested before stat, which would look for a file actually named "-".
  if (name == "-") return true;
  struct stat info {};
  // Directories are refused explicitly because the permission test below can succeed for them.
  // stat follows symbolic links, so a link is judged by its target.
  if (stat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return access(name.c_str(), R_OK) == 0;
}

// Overwrites all ten search settings, so a second preset leaves nothing of the first. Six can
// still be changed by options read later; sample_occ, sample_occ_nw, kmer_pen_div and
// kmer_pen_div_nw have no option and keep the preset's values.
void apply_preset(const search_preset& preset, pike_params_t& p) {
  p.max_occ = preset.max_occ;
  p.sample_occ = preset.sample_occ;
  p.sample_occ_nw = preset.sample_occ_nw;
  p.max_occ_nw = preset.max_occ_nw;
  p.look_ahead = preset.look_ahead;
  p.kmer_pen = preset.kmer_pen;
  p.kmer_pen_div = preset.kmer_pen_div;
  p.look_ahead_nw = preset.look_ahead_nw;
  p.kmer_pen_nw = preset.kmer_pen_nw;
  p.kmer_pen_div_nw = preset.kmer_pen_div_nw;
}

// A side file may not be one of the run's inputs (read files, index).
bool open_hybrid_file(const std::string& name, const std::vector<file_id>& inputs, output_stream& file) {
  if (file.open(name, inputs)) return true;
  return fail("[-y] Could not write hybrid file: " + name + file.refusal_note());
}

// Opens the side files of -y and turns hybrid mode on; without -y it does nothing and succeeds.
// The input names, the pairing and hybrid_gap must be set before the call, since they decide which
// files are protected, how many are opened and what is echoed.
bool read_hybrid(const param_reader& reader, align_run_t& run) {
  pike_params_t& p = run.params;
  const std::string prefix = reader.get_val("y");
  if (prefix.empty()) return true;
  // Gathered before any side file is opened, so that each open can be checked against the whole
  // set of inputs.
  std::vector<file_id> inputs = {identify_input(run.index_file), identify_input(run.read_file1)};
  if (p.paired) inputs.push_back(identify_input(run.read_file2));
  if (p.paired) {
    // For paired reads the prefix "out" gives out_1.fq and out_2.fq; for single reads it gives
    // out.fq. Interleaved input counts as paired here and so also gets two files.
    run.hybrid_name1 = prefix + "_1.fq";
    run.hybrid_name2 = prefix + "_2.fq";
    if (!open_hybrid_file(run.hybrid_name1, inputs, run.hybrid_file1)) return false;
    if (!open_hybrid_file(run.hybrid_name2, inputs, run.hybrid_file2)) return false;
  } else {
    run.hybrid_name1 = prefix + ".fq";
    if (!open_hybrid_file(run.hybrid_name1, inputs, run.hybrid_file1)) return false;
  }
  // Set only once the files are open. read_flags_with_echo relies on it to decide whether
  // --assemble applies.
  p.hybrid = true;
  std::cerr << "[-y] Writing reads less than " << p.hybrid_mapq << " MAPQ to file: " << prefix << "\n";
  std::cerr << "[-y] Reads with gaps larger than " << p.hybrid_gap << " will not be rejected\n";
  return true;
}

// Without --qual the format keeps its initial value. An unknown name is an error and does not fall
// back to that default.
bool read_quality_format(const param_reader& reader, pike_params_t& p) {
  const std::string text = reader.get_val("qual");
  if (text.empty()) return true;
  for (const auto& format : QUALITY_FORMATS) {
    if (text == format.name) {
      p.qual_format = format.code;
      return true;
    }
  }
  std::cerr << "[--qual] Invalid quality format: " << text << "\n"
            << "Choices are: \n"
            << "    sanger -- Sanger format (or illumina 1.8+) \n"
            << "    ill_13 -- illumina 1.3+ \n"
            << "    ill_15 -- illumina 1.5+ \n"
            << "    solexa -- solexa format \n";
  return false;
}

// Handles switches that cannot fail, hence no result. It has to run after read_hybrid, which sets
// the p.hybrid tested below; without -y, --assemble is passed over without a message.
void read_flags_with_echo(const param_reader& reader, pike_params_t& p) {
  if (is_given(reader, "pg")) p.add_pg = true;
  if (is_given(reader, "phase_seq_trim")) {
    p.phase_seq_trim = true;
    std::cerr << "Trimming special phase-seq primer... \n";
  }
  // --assemble only means something for the hybrid side files.
  if (is_given(reader, "assemble") && p.hybrid) {
    p.assemble = true;
    std::cerr << "Outputting reads for assembly\n";
  }
  if (is_given(reader, "all_hits")) {
    p.all_hits = true;
    std::cerr << "Outputting all hits instead of XA tag\n";
  }
  if (is_given(reader, "novo")) {
    p.novo = true;
    std::cerr << "Outputting in Novoalign format\n";
  }
  if (is_given(reader, "reproducible")) {
    p.reproducible = true;
    std::cerr << "[--reproducible] Random choices seeded by each read: the same output at any thread count\n";
  }
}

// Steps in the order the options are checked; each prints its own message.
bool read_options(const param_reader& reader, align_run_t& run) {
  // A reference into run, so values stored through p are already in place for the steps that are
  // handed the whole run.
  pike_params_t& p = run.params;

  run.read_file1 = reader.get_val("1");
  if (run.read_file1.empty()) return fail("Need at least one read file");
  if (!can_read(run.read_file1)) return fail("ERROR: Cannot open file: " + run.read_file1);
  run.read_file2 = reader.get_val("2");
  if (!run.read_file2.empty()) {
    if (!can_read(run.read_file2)) return fail("ERROR: Cannot open file: " + run.read_file2);
    // Giving -2 is what makes a run paired; there is no separate switch for it.
    p.paired = true;
  }
  // Has to follow the reading of -2: at this point p.paired can only mean that a second file was
  // named, which is the conflict refused here.
  if (is_given(reader, "interleaved")) {
    if (p.paired) return fail("[--interleaved] Both mates come from the -1 file: -2 cannot be given with it");
    // From here on interleaved input is paired like two files are; the interleaved field is what
    // tells the two apart, for instance when the read files are counted.
    p.paired = true;
    p.interleaved = true;
    std::cerr << "[--interleaved] Reading mate 1 and mate 2 alternately from " << run.read_file1 << "\n";
  }

  if (is_given(reader, "u")) p.ungapped = true;
  // Presets come before every numeric option so that explicit values win;
  // -a after -f, so the accurate one wins when both are given.
  if (is_given(reader, "f")) apply_preset(FAST_PRESET, p);
  // Giving both -f and -a is not an error.
  if (is_given(reader, "a")) apply_preset(ACCURATE_PRESET, p);

  if (!read_ints(reader, THREAD_AND_HIT_OPTIONS, p)) return false;

  // A scratch record: run.pen is not touched until all nine values have been read and the mismatch
  // cost has been accepted.
  pen_tester settings;  // collects the allowance values before the prototype is built
  if (!read_count_or_fraction(reader, "r", "[-r] Negative error prob", "[-r] Error prob must be less than 1",
                              settings.err_prob, settings.fixed_mm))
    return false;
  if (!read_count_or_fraction(reader, "o", "[-o] Negative gap rate", "[-o] Gap rate must be less than 1",
                              settings.gap_rate, settings.fixed_gaps))
    return false;
  if (!read_ints(reader, PENALTY_OPTIONS, settings)) return false;
  if (!check_mismatch_unit(settings)) return false;
  // Built through the constructor instead of copied from settings, so the values pass through it
  // together. For -r and -o both forms are handed over, a fixed count of -1 standing for a
  // fraction given on the command line.
  run.pen = pen_tester(settings.err_prob, settings.fixed_mm, settings.gap_rate, settings.fixed_gaps,
                       settings.ext_len, settings.nw_mat, settings.nw_sub, settings.nw_gap, settings.nw_ext);

  if (is_given(reader, "s")) p.no_sw_pair = true;
  if (!read_ints(reader, READ_AND_PAIR_OPTIONS, p)) return false;
  // The value alone cannot show whether it was typed, since a user may type the default. These two
  // marks keep the difference, which --infer_tlen needs in order to leave explicit sizes alone.
  p.max_tlen_given = is_given(reader, "i");
  p.avg_tlen_given = is_given(reader, "m");
  p.infer_tlen = is_given(reader, "infer_tlen");
  if (is_given(reader, "clip_ends")) {
    p.clip_ends = true;
    std::cerr << "[--clip_ends] Reads over contig ends and reads with loose ends are soft-clipped\n";
  }
  // Placed after the -g row has been read, because the message printed for -y quotes the gap
  // length.
  if (!read_hybrid(reader, run)) return false;

  if (!read_ints(reader, SCORE_AND_OCC_OPTIONS, p)) return false;
  // Compared only when given, and after --max_occ has its final value. With --max_occ 300
  // --max_occ_nw 400 this warns and raises max_occ to 400 rather than lowering the NW limit, so
  // the gapped stage keeps what was asked for.
  if (is_given(reader, MAX_OCC_NW_OPTION.name)) {
    if (!read_int(reader, MAX_OCC_NW_OPTION, p)) return false;
    if (p.max_occ_nw > p.max_occ) {
      std::cerr << "Warning: NW occ larger than occ\n";
      p.max_occ = p.max_occ_nw;
    }
  }
  if (!read_ints(reader, LOOK_AHEAD_OPTIONS, p)) return false;

  // Presence, not the number, turns trimming on: --trim 0 sets p.trim too, while leaving the
  // option out keeps it off.
  if (is_given(reader, TRIM_OPTION.name)) {
    if (!read_int(reader, TRIM_OPTION, p)) return false;
    p.trim = true;
    std::cerr << "[--trim] Trimming reads with limit Phred score: " << p.trim_qual << "\n";
  }
  if (!read_quality_format(reader, p)) return false;

  for (const auto& option : READ_GROUP_OPTIONS) {
    const std::string text = reader.get_val(option.name);
    // An absent text leaves its has_ field as it was, and nothing is echoed.
    if (text.empty()) continue;
    // The texts go into SAM fields and header lines verbatim, where a tab or
    // a line break would split them and shift every field after it.
    if (text.find_first_of("\t\n\r") != std::string::npos) {
      // Takes the echo text less its last two characters, so the sentence can continue after the
      // label.
      const std::string label(option.echo, std::strlen(option.echo) - 2);  // without ": "
      std::cerr << label << " must not contain a tab or a line break\n";
      return false;
    }
    p.*option.given = true;
    p.*option.text = text;
    std::cerr << option.echo << text << "\n";
  }
  // Left until the options that can be refused are done, so their echo lines do not appear ahead
  // of an error.
  read_flags_with_echo(reader, p);
  run.progress = is_given(reader, "progress");
  return true;
}

}  // namespace

// Builds the text afresh on each call and returns it, leaving the choice of stream to the caller.
// A changed default in either record shows up here by itself, but a new option needs its line
// added by hand.
std::string align_usage_text() {
  // Neither record is connected to a run, so the text shows the built-in defaults even if options
  // have been read already.
  const pike_params_t d;  // the record's initial values are the defaults shown
  const pen_tester pen;
  std::ostringstream u;
  u << "Usage: " << PROG_NAME << " align <index_file> [options] \n"
    << "  <index_file>    -- Index of genome\n"
    << "\n"
    << " -== Options ==-\n"
    << "    -1 <read.fq>  -- First pair or single read in FASTA/Q (can be gziped)\n"
    << "    -2 <read.fq>  -- Second pair\n"
    << "    -u            -- Ungapped alignment\n"
    << "    -f            -- Fast alignment\n"
    << "    -a            -- Accurate Alignment [Slooow]\n"
    << "    -p <int>      -- Number of threads, Default:[" << d.num_threads << "]\n"
    << "    -n <int>      -- Maximum number of hits to output per alignment, Default:[" << d.max_hits << "]\n"
    << "    --all_hits    -- Output all hits on a separate line (rather than XA, only for single-end)\n"
    << "    --novo        -- Output in Novoalign(tm) format (only for single-end)\n"
    << "    -r <int>      -- Max #diff (integer) or missing prob under " << pen_tester::base_error_rate
    << " err rate (float), Default:[" << pen.err_prob << "]\n"
    << "    -o <int>      -- Max number gap open (int) or gap open rate (float), Default:[" << pen.gap_rate
    << "]\n"
    << "    -e <int>      -- Maximum length of gap extension to be found, Default:[" << pen.ext_len << "]\n"
    << "    -h <int>      -- Penalize indels this close to edge like mismatch, Default:[" << d.end_pen_len << "]\n"
    << "    -b <int>      -- Length of barcode sequence, Default:[" << d.barcode_len << "]\n"
    << "    --trim <qual> -- Trim ends of reads until qual (Phred score) BWA style Default:[no trimming]\n"
    << "    --qual <type> -- Quality format, (sanger,ill_13,ill_15,solexa) Default:[sanger]\n"
    << "    --rg <rg_id>  -- Read group ID for alignment Default:[none]\n"
    << "    --pl <pu_id>  -- Platform for alignment (eg. ILLUMINA) Default:[none]\n"
    << "    --pu <pu_id>  -- Platform unit for alignment Default:[none]\n"
    << "    --lb <lb_id>  -- Library ID for alignment Default:[none]\n"
    << "    --sm <sm_id>  -- Sample name for alignment Default:[none]\n"
    << "    --cn <cn_id>  -- Sequencing center name for alignment Default:[none]\n"
    << "    --ds <lb_id>  -- Description for alignment Default:[none]\n"
    << "    --pg          -- Add PG tag to reads ie. PG:Z:" << PROG_NAME << "\n"
    << "    -l <length>   -- Reject reads shorter than this, Default:[" << d.min_len << "] \n"
    << "    --clip_ends   -- Soft-clip reads over contig ends and loose read ends (local placement)\n"
    << "\n"
    << " -== Paired-end Options ==-\n"
    << "    -i <int>          -- Maximum template size, Default:[" << d.max_tlen << "]\n"
    << "    -m <int>          -- Average template size, Default:[" << d.avg_tlen << "]\n"
    << "    -s                -- Disable Smith-Waterman pairing of unmapped reads\n"
    << "    -d <score>        -- Phred score pairing prior, Default:[" << d.pair_prior << "] \n"
    << "    -c <score>        -- Min percentage of read un-clipped, Default:[" << d.min_unclipped << "] \n"
    << "    --sec_num <score> -- Max number of secondary reads to consider when pairing, Default:[" << d.sec_num
    << "] \n"
    << "    --interleaved     -- Mate 1 and mate 2 alternate in the -1 file (no -2)\n"
    << "    --infer_tlen      -- Set -m and -i (unless given) from the first " << TEMPLATE_SAMPLE_PAIRS
    << " pairs\n"
    << "\n"
    << " -== Hybrid Mode [Experimental] Options ==-\n"
    << "    -y <out_prefix> -- Hybrid mode, output (out_prefix.fq) FASTQ of unreliable reads  \n"
    << "    -g <gap>        -- Do not reject reads with gaps greater than this, Default:[" << d.hybrid_gap
    << "] \n"
    << "    --assemble      -- Output all reads possibly overlapping large insertions for assembly then "
       "realignment.\n"
    << "\n"
    << " -== Advanced Options ==-\n"
    << "    --nw_mat <int>        -- Needleman-Wunsch match score, Default:[" << pen.nw_mat << "]\n"
    << "    --nw_sub <int>        -- Needleman-Wunsch mismatch penalty, Default:[" << pen.nw_sub << "]\n"
    << "    --nw_gap <int>        -- Needleman-Wunsch gap penalty, Default:[" << pen.nw_gap << "]\n"
    << "    --nw_ext <int>        -- Needleman-Wunsch gap extention penalty, Default:[" << pen.nw_ext << "]\n"
    << "\n"
    << "    --sw_mat <int>        -- Smith-Waterman match score, Default:[" << d.sw_mat << "]\n"
    << "    --sw_sub <int>        -- Smith-Waterman mismatch penalty, Default:[" << d.sw_sub << "]\n"
    << "    --sw_gap <int>        -- Smith-Waterman gap penalty, Default:[" << d.sw_gap << "]\n"
    << "    --sw_ext <int>        -- Smith-Waterman gap extention penalty, Default:[" << d.sw_ext << "]\n"
    << "\n"
    << "    --max_occ <int>       -- Ignore k-mer if it occurs more than this many times, Default:[" << d.max_occ
    << "]\n"
    << "    --max_occ_nw <int>    -- Ignore k-mer if it occurs more than this many times for the NW stage, "
       "Default:["
    << d.max_occ_nw << "]\n"
    << "    --look_ahead <int>    -- k-mer look ahead for ungapped, Default:[" << d.look_ahead << "]\n"
    << "    --kmer_pen <int>      -- Additional factor to look further ahead for reads with high mismatches, "
       "Default:["
    << d.kmer_pen << "]\n"
    << "    --look_ahead_nw <int> -- k-mer look ahead for gapped alignment, Default:[" << d.look_ahead_nw << "]\n"
    << "    --kmer_pen_nw <int>   -- Additional factor to look further ahead for reads with high mismatches in "
       "gapped alignment, Default:["
    << d.kmer_pen_nw << "]\n"
    << "    --phase_seq_trim      -- Trim the special phase-seq primer (grr...)\n"
    << "    --batch_size <int>    -- Reads (pairs) a thread takes at a time, Default:[" << d.batch_size << "]\n"
    << "    --reproducible        -- Random choices seeded by each read: the same output at any -p, batch size or "
       "split of the input\n"
    << "\n"
    << " -== Example ==-\n"
    << PROG_NAME << " align ~/genome/hg19/genome_25.pidx -p 2 -1 reads_1.fq -2 reads_2.fq > results.sam \n"
    << "\n";
  return u.str();
}

// Returns 0 when the run is ready and 3 when it was refused, after a message. align passes any
// nonzero status straight on, so a refused run never reaches run_alignment.
int read_align_options(const command_args& args, align_run_t& run) {
  pike_params_t& p = run.params;
  run.index_file = args.empty() ? std::string() : args[0];
  // Everything after the index name. With no arguments the offset is 0, because begin() + 1 would
  // lie past the end; the call then fails for want of a read file.
  run.option_args.assign(args.begin() + (args.empty() ? 0 : 1), args.end());

  param_reader reader(SHORT_FLAGS, LONG_FLAGS, SHORT_OPTIONS, LONG_OPTIONS);
  // A nonzero result is the position of the offending argument counted from 1, so a result of 2
  // names option_args[1]. The index name is not counted.
  if (int stop = reader.add_params(run.option_args); stop != 0) {
    std::cerr << "Error with parameter: " << run.option_args[static_cast<size_t>(stop - 1)] << "\n";
    return 3;
  }
  if (!read_options(reader, run)) return 3;

  // Pairing and file count are separate matters: two files for -1 with -2, one for single reads,
  // and one for interleaved pairs.
  p.num_read_files = p.paired && !p.interleaved ? 2 : 1;
  if (p.paired) std::cerr << "Reads are paired\n";
  // Done last, once every option has been accepted and the fields above are final; a refused run
  // returns before reaching it.
  bind_run(run);
  return 0;
}
