// The template lengths of a library, as its read pairs show them: the pairs
// whose mates were each placed once, on one strand and one chromosome, not
// farther apart than any paired-end library makes them. --infer_tlen sets -m
// and -i from the first pairs of the run; without it the run checks them
// against -m and -i and warns once when they do not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct align_run_t;
struct pike_params_t;
struct search_state_t;

constexpr int64_t FARTHEST_TEMPLATE = 10000;  // longer templates are not counted (mate-pair libraries, mistakes)
constexpr size_t TEMPLATE_SAMPLE_PAIRS = 10000;  // the first pairs of a run that the estimate and the check read
constexpr size_t MIN_TEMPLATE_PAIRS = 30;      // with fewer usable pairs nothing is estimated or said

// The template length of the pair in st after the search of both mates, or 0
// when the pair does not count: a mate skipped, not found or placed more than
// once, the mates on different strands (in the search's terms: a proper pair
// has both on one), on different chromosomes, or farther apart than
// FARTHEST_TEMPLATE.
int64_t unique_pair_template(const search_state_t& st);

// Robust statistics of template lengths: the quartiles, the mean and standard
// deviation of those within two interquartile ranges of the quartiles, and
// the -m and -i they call for: the mean rounded, and the larger of the upper
// quartile plus three interquartile ranges and the mean plus four standard
// deviations, rounded up.
struct template_summary_t {
  size_t count = 0;  // templates summarised
  int64_t q1 = 0, median = 0, q3 = 0;
  double mean = 0, sd = 0;
  int32_t avg_tlen = 0;  // the -m that fits
  int32_t max_tlen = 0;  // the -i that fits
};

// False (out untouched) with fewer than MIN_TEMPLATE_PAIRS lengths.
bool summarize_templates(std::vector<int64_t> lengths, template_summary_t& out);

// Whether a library with these templates fits -m avg_tlen -i max_tlen: no
// more than 5 % of the templates above max_tlen, and a median no farther
// from avg_tlen than the larger of the interquartile range and a quarter of
// avg_tlen. above is the share of lengths above max_tlen, in percent.
bool templates_fit(const std::vector<int64_t>& lengths, const template_summary_t& s, int32_t avg_tlen,
                   int32_t max_tlen, double& above);

// The first phase of a --infer_tlen run, after the index is loaded: takes the
// first TEMPLATE_SAMPLE_PAIRS pairs from the readers into the run's held
// reads (the workers align them first), searches both mates of each (on up
// to two threads), each pair with a generator seeded afresh so that the result
// does not depend on which thread took it, and sets -m and -i (those not
// given on the command line) from the templates. Prints the estimate once.
// A failure of the intake is recorded in the run status as by the workers.
void infer_template_lengths(align_run_t& run);

// The check of a run without --infer_tlen. The workers add the templates of
// their pairs until TEMPLATE_SAMPLE_PAIRS pairs were seen; then, or at the end
// of a shorter run, a warning is printed once when the library does not fit
// -m and -i.
struct template_watch_t {
  std::vector<int64_t> lengths;  // templates of the usable pairs so far
  size_t pairs = 0;              // pairs looked at so far
  bool closed = false;           // decided: nothing more is collected

  // Adds one worker's templates (of pairs pairs); closes and reports once
  // the sample is complete. Call under stats_lock.
  void add(std::vector<int64_t>& worker_lengths, size_t worker_pairs, const pike_params_t& params);
  // Closes and reports with what there is (the end of the run).
  void finish(const pike_params_t& params);
};

// The warning of the check, or "" when the templates fit.
std::string template_warning(const std::vector<int64_t>& lengths, size_t pairs, int32_t avg_tlen,
                             int32_t max_tlen);
