/*
 * Carries an align run from its parsed options to its exit status. run_alignment opens the index
 * and the reads, lets load_run_index fill the run's parameters and tables and write the SAM
 * header, then starts the workers, joins them and reports times, counts and failures. The workers
 * share one pike_params_t, so its tables and counters must be set before the first thread starts.
 * Results are read back only after the last join.
 */
#include "align/run_driver.hpp"

#include <sys/time.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <sstream>

#include "align/search_state.hpp"
#include "align/stdout_buffer.hpp"
#include "align/template_estimate.hpp"
#include "cli/program.hpp"
#include "cli/progress.hpp"

namespace {

constexpr int MIN_KMER_SIZE = 12;
constexpr int MM_TABLE_MAX_LEN = 500;  // longest read length in the allowance table

class wall_timer {
 public:
  wall_timer() { gettimeofday(&start_, nullptr); }
  double seconds() const {
    timeval end{};
    gettimeofday(&end, nullptr);
    // The microsecond part may be negative and then corrects the whole seconds: from 10.9 s to
    // 12.1 s this gives 2 - 0.8 = 1.2.
    return static_cast<double>(end.tv_sec - start_.tv_sec) +
           static_cast<double>(end.tv_usec - start_.tv_usec) / 1000000.0;
  }

 private:
  timeval start_{};
};

}  // namespace

// Reads one stream front to back, so the loads must keep this order: genome, table header, tables.
// A failed load gives 1, a k-mer size that is too small gives 3.
int load_run_index(align_run_t& run, gzFile in, std::ostream* sam_out) {
  pike_params_t& p = run.params;
  if (load_index_genome(in, run.index_file, p.mm_table, p.index_mode, p.genome_len, run.genome, run.chr_starts))
    return 1;
  // Must come before the header is written: sam_header takes the chromosome names and lengths from
  // the map that p.chr_by_start points to.
  run.chr_by_start = build_chr_by_start(run.chr_starts);

  if (sam_out) {
    std::vector<std::string> align_args = {run.index_file};
    align_args.insert(align_args.end(), run.option_args.begin(), run.option_args.end());
    *sam_out << sam_header(p, align_args);
  }

  std::cerr << "Record size: " << sizeof(twoint3_search) << " bytes\n";
  index_table_header header;
  if (load_index_table_header(in, run.index_file, header)) return 1;
  p.kmer_size = header.kmer_size;
  p.seed_gap = header.seed_gap;
  p.hash_bits = header.hash_bits;
  // Checked before the tables are read, so a refused index costs no table loading. A k of 11 ends
  // here, 12 goes on.
  if (p.kmer_size < MIN_KMER_SIZE) {
    std::cerr << "ERROR: k-mer size too small, should be at least: " << MIN_KMER_SIZE << "\n";
    return 3;
  }
  p.pen->print_mm_pens(std::cerr, p.kmer_size, MM_TABLE_MAX_LEN);

  if (load_index_tables(in, run.index_file, p.index_mode, header, run.index_entries, run.buckets, p.bucket_shift,
                        p.key_mask, p.bucket_count, p.genome_len))
    return 1;
  return 0;
}

namespace {

bool open_readers(align_run_t& run) {
  if (!run.reader1.open_file(run.read_file1)) {
    std::cerr << "ERROR: Cannot open file: " << run.read_file1 << "\n";
    return false;
  }
  // An interleaved run has no second file, so reader2 stays closed; run_alignment closes it under
  // the same condition.
  if (run.params.paired && !run.params.interleaved && !run.reader2.open_file(run.read_file2)) {
    std::cerr << "ERROR: Cannot open file: " << run.read_file2 << "\n";
    return false;
  }
  return true;
}

// Starts the workers and joins them in order. False when a thread could not
// be started (the ones that did start still finish the input).
bool run_workers(pike_params_t& p) {
  std::vector<pthread_t> threads;
  threads.reserve(static_cast<size_t>(p.num_threads));
  bool all_started = true;
  for (int t = 0; t < p.num_threads; ++t) {
    pthread_t thread;
    // pthread_create returns its error number and does not set errno, hence strerror on rc. Each
    // worker gets the same parameters, not a copy.
    if (int rc = pthread_create(&thread, nullptr, align_thread, &p); rc != 0) {
      std::cerr << "ERROR: Could not start worker thread: " << std::strerror(rc) << "\n";
      all_started = false;
      break;
    }
    threads.push_back(thread);
  }
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  // With zero threads asked for, the loop leaves all_started true though nothing was aligned; the
  // test for an empty list turns that into a failure.
  return all_started && !threads.empty();
}

// Closes one hybrid side file; false (after a message) when its text did not all reach the file.
bool close_hybrid_file(output_stream& file, const std::string& name) {
  // A side file that was never opened is no failure, so runs without hybrid output pass.
  if (!file.is_open()) return true;
  const bool ok = file.finish();
  if (!ok) std::cerr << "ERROR: Could not write hybrid file: " << name << "\n";
  return ok;
}

}  // namespace

std::map<long long, std::string> build_chr_by_start(const std::map<std::string, long long>& chr_starts) {
  std::map<long long, std::string> by_start;
  for (const auto& [name, start] : chr_starts) {
    auto [kept, added] = by_start.emplace(start, name);  // keeps the first in name order
    // Only a zero-length chromosome shares its start, and the index keeps no
    // file order to tell which of the two is the empty one: say which name wins.
    if (!added)
      std::cerr << "Warning: chromosomes " << kept->second << " and " << name << " start at the same position "
                << start << " (a zero-length chromosome); alignments there are reported on " << kept->second
                << "\n";
  }
  return by_start;
}

void report_short_reads(const pike_params_t& p, std::ostream& out) {
  const char* what = p.paired ? "mate" : "read";
  // Gives "1 read" but "2 reads"; in a paired run the mates are counted, not the pairs.
  auto count = [&](int64_t n) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
  if (p.below_min_len > 0)
    out << "Warning: " << count(p.below_min_len) << " shorter than " << p.min_len
        << " bases were left unaligned: -l <length> sets the shortest read to align\n";
  if (p.below_kmer_size > 0)
    out << "Warning: " << count(p.below_kmer_size) << " shorter than the index's k-mer size (" << p.kmer_size
        << ") were left unaligned: an index with a smaller k aligns them\n";
}

std::string sam_command_line(const std::vector<std::string>& align_args) {
  std::string line = PROG_NAME + " align";
  for (const std::string& arg : align_args) {
    line += ' ';
    for (const char c : arg) {
      // Where char is signed, bytes from 0x80 up are negative and would fail the test against
      // 0x20. As unsigned values they pass unchanged, so UTF-8 names stay readable, and the hex
      // digits below get valid indexes: byte 0x1b becomes \x1b.
      const auto u = static_cast<unsigned char>(c);
      if (u >= 0x20 && u != 0x7f) {
        line += c;
      } else if (c == '\t') {
        line += "\\t";
      } else if (c == '\n') {
        line += "\\n";
      } else if (c == '\r') {
        line += "\\r";
      } else {
        static const char HEX[] = "0123456789abcdef";
        line += "\\x";
        line += HEX[u >> 4];
        line += HEX[u & 15];
      }
    }
  }
  return line;
}

std::string sam_header(const pike_params_t& p, const std::vector<std::string>& align_args) {
  std::ostringstream h;
  h << "@HD\tVN:1.4\n";
  const auto& by_start = *p.chr_by_start;
  for (auto it = by_start.begin(); it != by_start.end(); ++it) {
    const auto next = std::next(it);
    // Starts are 1-based and a chromosome reaches to the next start. Starts 1 and 1001 with a
    // genome_len of 1500 give lengths 1000 and 1500 - 1001 + 1 = 500.
    const long long length = next != by_start.end() ? next->first - it->first : p.genome_len - it->first + 1;
    h << "@SQ\tSN:" << it->second << "\tLN:" << length << "\n";
  }
  if (p.has_rg) {
    h << "@RG\tID:" << p.rg_id;
    if (p.has_pu) h << "\tPU:" << p.pu;
    if (p.has_pl) h << "\tPL:" << p.pl;
    if (p.has_sm) h << "\tSM:" << p.sm;
    if (p.has_cn) h << "\tCN:" << p.cn;
    if (p.has_lb) h << "\tLB:" << p.lb;
    if (p.has_ds) h << "\tDS:" << p.ds;
    h << "\n";
  }
  h << "@PG\tID:" << PROG_NAME << "\tPN:" << PROG_NAME << "\tCL:" << sam_command_line(align_args) << "\tVN:" << BUILD
    << "\n";
  return h.str();
}

int run_alignment(align_run_t& run) {
  pike_params_t& p = run.params;
  // A closed pipe must show as a failed write, not end the process silently.
  std::signal(SIGPIPE, SIG_IGN);

  gzFile in = gzopen(run.index_file.c_str(), "rb");
  if (!in) {
    std::cerr << "Could not open hash file: " << run.index_file << "\n";
    return 1;
  }
  // Done before the index loads, so a wrong read path ends the run early and before any header is
  // written. From here on, each way out must close the index stream.
  if (!open_readers(run)) {
    gzclose(in);
    return 1;
  }

  const wall_timer index_timer;
  // Only single-end runs write Novoalign-style lines; a paired run writes SAM
  // records whatever --novo says, and those need their header.
  const bool novo_lines = p.novo && !p.paired;
  const int load_status = load_run_index(run, in, novo_lines ? nullptr : &std::cout);
  gzclose(in);
  if (load_status != 0) {
    std::cout.flush();  // the header may already be out
    return load_status;
  }
  std::cerr << "Total index loading time: " << index_timer.seconds() << "s.\n";
  std::cerr << "Number of threads: " << p.num_threads << "\n";

  p.nw_sw_count = 0;
  run.order.begin(batch_order_t::window_for(p.num_threads));
  progress_meter progress("[align]", choose_progress_style(run.progress));
  progress.phase("aligning", p.paired ? "pairs" : "reads");
  // Points to a local object, so it is set back to null once the workers are joined and before
  // this function returns.
  if (progress.on()) p.progress = &progress;
  p.too_long_count = 0;
  const wall_timer align_timer;
  // Runs before the workers start, and its time counts towards the total alignment time.
  if (p.infer_tlen) infer_template_lengths(run);
  progress.start();
  const bool workers_ok = run_workers(p);
  progress.finish();
  p.progress = nullptr;
  if (p.watch) p.watch->finish(p);
  std::cerr << "Total alignment time: " << align_timer.seconds() << "\n";
  std::cerr << "Number of NW and SW   " << p.nw_sw_count << "\n";
  report_short_reads(p, std::cerr);
  if (p.too_long_count > 0)
    std::cerr << "Reads longer than " << longest_read << " bases, written unmapped: " << p.too_long_count << "\n";

  run.reader1.close();
  if (p.paired && !p.interleaved) run.reader2.close();
  bool outputs_ok = close_hybrid_file(run.hybrid_file1, run.hybrid_name1);
  // The call stands before the && so that the second file is closed and its error printed even
  // when the first one failed.
  outputs_ok = close_hybrid_file(run.hybrid_file2, run.hybrid_name2) && outputs_ok;

  // Success is only claimed once every record has reached standard output.
  // What the workers aligned before a failure is written all the same.
  std::cout.flush();
  // The workers are joined, so the status can be read here without its locks.
  run_status_t& status = run.status;
  if (status.intake_stopped()) std::cerr << status.failure_message() << "\n";
  if (!std::cout) {
    const std::string cause = stdout_write_error();
    std::cerr << "ERROR: Could not write the alignments to standard output"
              << (cause.empty() ? "" : ": " + cause) << "\n";
  } else if (status.output_failed && outputs_ok) {
    std::cerr << "ERROR: Could not write the output\n";  // a failure no stream kept
  }
  // Puts stream failures into the status, where they give 1. A failure that stopped the intake
  // keeps its own code: bad quality together with a failed write still returns 2.
  if (!outputs_ok || !std::cout) status.output_failed = true;
  if (const int code = status.exit_status(); code != 0) return code;
  // Comes last: a thread that did not start decides the status only when nothing else failed, even
  // if the other workers aligned all the input.
  if (!workers_ok) return 1;
  std::cerr << "Alignment complete! \n";
  return 0;
}
