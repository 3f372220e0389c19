/*
 * Measures the template lengths of a paired library and either sets -m and -i from them or warns
 * that they do not fit. Both paths start with unique_pair_template, which turns a searched pair
 * into a length or 0, and go through summarize_templates, which needs at least 30 lengths.
 * infer_template_lengths reads pairs ahead, searches them in up to two shares and writes the
 * parameters once the threads are joined. template_watch_t instead gathers lengths found by the
 * workers and reports at most once, when its sample is full or the run ends.
 */
#include "align/template_estimate.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "align/align_run.hpp"
#include "align/intake.hpp"
#include "align/mutex_lock.hpp"
#include "align/pairing.hpp"
#include "align/read_input.hpp"
#include "align/search_flow.hpp"
#include "align/search_state.hpp"

int64_t unique_pair_template(const search_state_t& st) {
  for (int m = 0; m < 2; ++m)
    if (st.skip[m] || !st.found[m] || st.mates[static_cast<size_t>(m)].store.best.size() != 1) return 0;
  // The loop has returned unless both lists hold exactly one placement, so front() has an element
  // to give.
  const align_loc_t& a = st.mates[0].store.best.front();
  const align_loc_t& b = st.mates[1].store.best.front();
  if (a.forward != b.forward || !same_chromosome(st.params, a.pos, b.pos)) return 0;
  const int64_t t = template_length(st.read_len, a.pos, b.pos, a.forward);
  return t >= 1 && t <= FARTHEST_TEMPLATE ? t : 0;
}

namespace {

// The value at fraction f of a sorted list (the nearest rank).
int64_t at_fraction(const std::vector<int64_t>& sorted, double f) {
  // Adding 0.5 before the cast rounds to the nearest index: with 30 values, 0.25 gives 7.75 and so
  // index 7, and 0.5 gives index 15. The list must not be empty, or size() - 1 wraps around;
  // summarize_templates checks the count first.
  const size_t i = static_cast<size_t>(f * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

std::string fixed1(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", x);
  return buf;
}

std::string quartiles_text(const template_summary_t& s) {
  return std::to_string(s.q1) + ", " + std::to_string(s.median) + ", " + std::to_string(s.q3);
}

}  // namespace

bool summarize_templates(std::vector<int64_t> lengths, template_summary_t& out) {
  if (lengths.size() < MIN_TEMPLATE_PAIRS) return false;
  // lengths is a copy, so sorting leaves the caller's order alone.
  std::sort(lengths.begin(), lengths.end());
  template_summary_t s;
  s.count = lengths.size();
  s.q1 = at_fraction(lengths, 0.25);
  s.median = at_fraction(lengths, 0.5);
  s.q3 = at_fraction(lengths, 0.75);
  const double iqr = static_cast<double>(s.q3 - s.q1);
  // Outliers (a chimeric fragment, a misplaced mate) stay out of the mean.
  const double low = static_cast<double>(s.q1) - 2 * iqr, high = static_cast<double>(s.q3) + 2 * iqr;
  double sum = 0, sum2 = 0;
  size_t n = 0;
  for (const int64_t t : lengths) {
    const double x = static_cast<double>(t);
    if (x < low || x > high) continue;
    sum += x;
    sum2 += x * x;
    ++n;
  }
  // n is at least 1: the quartiles are themselves elements of the list and lie within the bounds,
  // even when the interquartile range is 0.
  s.mean = sum / static_cast<double>(n);
  // The sample deviation from the running sums; rounding can push the difference slightly below
  // zero when the lengths are nearly equal, and max keeps sqrt from returning NaN.
  s.sd = n > 1 ? std::sqrt(std::max(0.0, (sum2 - sum * s.mean) / static_cast<double>(n - 1))) : 0;
  // With quartiles 280 and 360 the first limit is 360 + 3 * 80 = 600; a mean of 320 and a
  // deviation of 50 give 520, so 600 is used.
  const double max_proper = std::max(static_cast<double>(s.q3) + 3 * iqr, s.mean + 4 * s.sd);
  s.avg_tlen = static_cast<int32_t>(std::max(1.0, std::round(s.mean)));
  s.max_tlen = static_cast<int32_t>(std::clamp(std::ceil(max_proper), static_cast<double>(s.avg_tlen), 1e6));
  out = s;
  return true;
}

bool templates_fit(const std::vector<int64_t>& lengths, const template_summary_t& s, int32_t avg_tlen,
                   int32_t max_tlen, double& above) {
  // Counts over all lengths, outliers included, unlike the mean in s.
  const size_t longer = static_cast<size_t>(
      std::count_if(lengths.begin(), lengths.end(), [&](int64_t t) { return t > max_tlen; }));
  above = lengths.empty() ? 0 : 100.0 * static_cast<double>(longer) / static_cast<double>(lengths.size());
  const double off = std::fabs(static_cast<double>(s.median) - avg_tlen);
  // With -m 400 and quartiles 250, 300 and 350 the median is off by 100, and both allowances are
  // 100, so it still fits.
  return above <= 5.0 && off <= std::max(static_cast<double>(s.q3 - s.q1), avg_tlen / 4.0);
}

std::string template_warning(const std::vector<int64_t>& lengths, size_t pairs, int32_t avg_tlen,
                             int32_t max_tlen) {
  template_summary_t s;
  // Too few lengths give the same empty text as a good fit, so the caller cannot tell the two
  // apart.
  if (!summarize_templates(lengths, s)) return "";
  double above = 0;
  if (templates_fit(lengths, s, avg_tlen, max_tlen, above)) return "";
  return "Warning: the read pairs do not fit -m " + std::to_string(avg_tlen) + " -i " + std::to_string(max_tlen) +
         ": of " + std::to_string(s.count) + " pairs placed uniquely in proper orientation (of the first " +
         std::to_string(pairs) + "), " + fixed1(above) + "% have templates above " + std::to_string(max_tlen) +
         " and the quartiles are " + quartiles_text(s) + "; -m " + std::to_string(s.avg_tlen) + " -i " +
         std::to_string(s.max_tlen) + ", or --infer_tlen, would fit them";
}

void template_watch_t::add(std::vector<int64_t>& worker_lengths, size_t worker_pairs, const pike_params_t& params) {
  if (closed) return;
  lengths.insert(lengths.end(), worker_lengths.begin(), worker_lengths.end());
  pairs += worker_pairs;
  // Whole batches are added, so pairs can pass the sample size: 9900 and then 256 make 10156, and
  // the warning names that number.
  if (pairs >= TEMPLATE_SAMPLE_PAIRS) finish(params);
}

void template_watch_t::finish(const pike_params_t& params) {
  if (closed) return;
  // Set before the report, so the call at the end of the run does nothing if a full sample has
  // already closed the watch.
  closed = true;
  const std::string warning = template_warning(lengths, pairs, params.avg_tlen, params.max_tlen);
  if (!warning.empty()) std::cerr << warning << std::endl;
  lengths = {};
}

namespace {

// One thread of the estimate: the pairs first, first + step, ... of held.
struct estimate_job {
  pike_params_t* params;
  const held_reads_t* held;
  std::vector<int64_t>* templates;  // one per held pair, 0 where the pair does not count
  size_t first, step;
  bool failed = false;
};

// Leaves 0 in templates for a pair that intake or search turns down. Threads write to separate
// elements, since their indices differ modulo step, so the vector needs no lock.
void search_pairs(estimate_job& job) {
  auto st = std::make_unique<search_state_t>(job.params);
  std::string message;
  for (size_t i = job.first; i < job.held->mate1.size(); i += job.step) {
    // Copies: the held pairs go to the workers afterwards.
    fast_t mate1 = job.held->mate1[i], mate2 = job.held->mate2[i];
    // A pair with bad quality data stops the run when a worker meets it.
    if (take_in_read(*st, mate1, &mate2, message) != 0) continue;
    // Seeded afresh: the random draws of a pair never depend on the pairs before it.
    st->rng = MT_random(0);
    st->name = st->reads[0][0].name;
    if (search_mate(*st, 0) != search_status::done || search_mate(*st, 1) != search_status::done) continue;
    (*job.templates)[i] = unique_pair_template(*st);
  }
}

void* estimate_thread(void* arg) {
  auto& job = *static_cast<estimate_job*>(arg);
  try {
    search_pairs(job);
  } catch (...) {
    // An exception leaving a thread function would end the process; the flag is read only after
    // the join.
    job.failed = true;
  }
  return nullptr;
}

}  // namespace

void infer_template_lengths(align_run_t& run) {
  pike_params_t& p = run.params;
  if (!p.paired) {
    std::cerr << "[--infer_tlen] The reads are not paired: no template length to estimate\n";
    return;
  }
  // With just one of the two given, the estimate still runs and fills in the other.
  if (p.avg_tlen_given && p.max_tlen_given) {
    std::cerr << "[--infer_tlen] -m and -i are given: no estimate\n";
    return;
  }
  // The first pairs, read ahead; the workers take them before the readers' next ones.
  held_reads_t& held = run.held;
  {
    // p.held is null while the loop below fills held, and is put back before any search starts.
    held_reads_t* keep = p.held;
    p.held = nullptr;
    {
      mutex_lock guard(p.input_lock);
      fast_t a, b;
      // The size is tested first: a pair taken once the sample is full would be pushed nowhere and
      // lost to the run.
      while (held.mate1.size() < TEMPLATE_SAMPLE_PAIRS && take_next_read(&p, a, b)) {
        held.mate1.push_back(std::move(a));
        held.mate2.push_back(std::move(b));
      }
    }
    p.held = keep;
  }

  const size_t n = held.mate1.size();
  std::vector<int64_t> templates(n, 0);
  // Two threads at most: every thread makes a search state of its own, whose
  // tables cost more to set up than a share of a few thousand pairs saves.
  const size_t threads = std::max<size_t>(1, std::min<size_t>({static_cast<size_t>(p.num_threads), 2, n / 64 + 1}));
  std::vector<estimate_job> jobs;
  // All jobs are in place before the first thread starts, because threads keep pointers to them
  // and a growing vector would move them.
  for (size_t t = 0; t < threads; ++t) jobs.push_back({&p, &held, &templates, t, threads});
  std::vector<pthread_t> ids;
  for (estimate_job& job : jobs) {
    pthread_t id;
    if (pthread_create(&id, nullptr, estimate_thread, &job) == 0)
      ids.push_back(id);
    else
      estimate_thread(&job);  // no thread to be had: this one does the share
  }
  for (pthread_t id : ids) pthread_join(id, nullptr);
  // One failed share drops the whole estimate: the run is stopped and -m and -i stay unchanged.
  for (const estimate_job& job : jobs)
    if (job.failed) {
      mutex_lock guard(p.input_lock);
      p.status->stop_intake(run_failure::no_memory, {});
      return;
    }

  std::vector<int64_t> lengths;
  for (const int64_t t : templates)
    if (t > 0) lengths.push_back(t);
  template_summary_t s;
  if (!summarize_templates(lengths, s)) {
    std::cerr << "[--infer_tlen] Only " << lengths.size() << " of the first " << n
              << " pairs have both mates placed once in proper orientation: keeping -m " << p.avg_tlen << " -i "
              << p.max_tlen << "\n";
    return;
  }
  if (!p.avg_tlen_given) p.avg_tlen = s.avg_tlen;
  if (!p.max_tlen_given) p.max_tlen = s.max_tlen;
  std::cerr << "[--infer_tlen] Templates of " << s.count << " of the first " << n
            << " pairs (both mates placed once, in proper orientation): quartiles " << quartiles_text(s) << ", mean "
            << fixed1(s.mean) << ", sd " << fixed1(s.sd) << "; using -m " << p.avg_tlen
            << (p.avg_tlen_given ? " (given)" : "") << " -i " << p.max_tlen << (p.max_tlen_given ? " (given)" : "")
            << "\n";
}
