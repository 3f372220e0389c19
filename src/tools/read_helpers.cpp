// sample_reads, raw2fasta, subseq and merge_sam: sampling and small format helpers.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/program.hpp"
#include "cli/text.hpp"
#include "seq/fast_reader.hpp"
#include "seq/mt_random.hpp"
#include "seq/numbers.hpp"
#include "seq/reverse_complement.hpp"
#include "tools/checked_io.hpp"
#include "tools/read_helpers.hpp"
#include "tools/tool_commands.hpp"

namespace {

using checked_io::reader_failed;

// Bytes of sampled records held in memory before sample_reads reads its input twice instead.
constexpr uint64_t RECORD_MEMORY = 1ULL << 30;

}  // namespace

void sample_reads_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME << " sample_reads <num_reads> <output_prefix> <first_pair> [<second_pair>]\n"
      << "    num_reads      -- Number of reads to extract\n"
      << "    output_prefix  -- Output will be output_prefix.fq or output_prefix_1.fq,output_prefix_2.fq\n"
      << "    first_pair     -- First pair or single-end FASTQ/A file\n"
      << "    second_pair    -- Second pair of FASTQ/A file [optional]\n"
      << "Uniformly randomly extract reads from a FASTQ file"
      << "\n";
}

void raw2fasta_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME << " raw2fasta <raw_file>"
      << "    raw_file  -- Input text file, one line per read"
      << "Converts raw reads into FASTA file, Outputs to stdout"
      << "\n";
}

void subseq_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME << " subseq <chr_file> <start> <end>\n"
      << "    chr_file -- FASTA file containing only one sequence\n"
      << "    start    -- one based start position (inclusive)\n"
      << "    end      -- one based end position (inclusive)\n"
      << "Extract a sub-sequence from a FASTA file, must be only 1 sequence in the FASTA file"
      << "\n";
}

void merge_sam_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME << " merge_sam <sam_file> <other_sam_file>\n"
      << "    sam_file       -- First SAM file, the headers will be preserved\n"
      << "    other_sam_file -- Second SAM file\n"
      << "Merge two SAM files, probably generated from hybrid mode alignment"
      << "\n";
}

namespace {

// Lets a caller report the writer's error and leave with status 1 in one return statement. Status
// 1 stands for input and output failures in these commands; wrong arguments give 3.
int write_failure(const checked_io::writer& out) {
  std::cerr << out.failure_message() << "\n";
  return 1;
}

int read_failure(const fast& reader) {
  std::cerr << checked_io::reader_failure_message(reader) << "\n";
  return 1;
}

int read_failure(const checked_io::line_reader& reader) {
  std::cerr << reader.failure_message() << "\n";
  return 1;
}

// Standard input, a pipe or a process substitution cannot be read a second time.
void write_record(checked_io::writer& out, std::string_view name, std::string_view seq, std::string_view qual,
                  bool fastq, int mate) {
  std::string full(name);
  // Mate 0 means single-end and leaves the name as it is; mate 1 turns "r7" into "r7/1". The
  // suffix is built from one digit, so mate has to stay below 10.
  if (mate > 0) {
    full += '/';
    full += static_cast<char>('0' + mate);
  }
  if (fastq)
    out.write_fastq(full, seq, qual);
  else
    out.write_fasta(full, seq);
}

void write_record(checked_io::writer& out, const fast_t& rec, int mate) {
  write_record(out, rec.name, rec.seq, rec.qual, rec.is_fastq, mate);
}

// One reservoir slot. A kept record sits in one buffer that the next record
// drawn into the slot reuses, sparing the allocator most of the churn.
struct sampled_t {
  uint64_t number = 0;   // 1-based record number in the input
  std::string text;      // name, sequence and quality back to back, while kept
  size_t name_len = 0;   // length of the name at the start of text
  size_t seq_len = 0;    // length of the sequence after it
  bool fastq = true;     // a quality follows the sequence

  // Packs the record into text, keeping the lengths needed to cut it apart again. Name "r1",
  // sequence "ACGT" and quality "IIII" become "r1ACGTIIII" with name_len 2 and seq_len 4. The
  // quality needs no length of its own because it is whatever follows.
  void keep(const fast_t& rec) {
    text.assign(rec.name);
    text += rec.seq;
    if (rec.is_fastq) text += rec.qual;
    name_len = rec.name.size();
    seq_len = rec.seq.size();
    fastq = rec.is_fastq;
  }
  // Cuts text back into the pieces that keep() joined. It may be called only while text is kept:
  // once sample_to_files has emptied the string, the lengths still hold their old values and
  // substr would throw for a start past the end.
  void write(checked_io::writer& out, int mate) const {
    const std::string_view all(text);
    write_record(out, all.substr(0, name_len), all.substr(name_len, seq_len), all.substr(name_len + seq_len), fastq,
                 mate);
  }
};

// Writes the records whose numbers are listed (ascending) from the reader's
// current position on; 0, or 1 after a message when the input ends too soon.
int write_numbered(fast& reader, const std::vector<sampled_t>& picks, checked_io::writer& out, int mate,
                   const std::string& ends_early) {
  size_t next = 0;
  uint64_t number = 0;
  // Walks picks and input side by side, which is why the picks must be ascending. With picks 3 and
  // 7, records 1 and 2 are skipped, 3 is written, 4 to 6 are skipped and 7 is written. The loop
  // stops at the last pick, so the rest of the input is not read.
  while (next < picks.size()) {
    fast_t rec = reader.get_next_record();
    // Tested before the end of input, so that a read error is reported as such and not as an input
    // that ended too soon.
    if (reader_failed(reader)) return read_failure(reader);
    if (reader.status == fast::END_OF_INPUT) {
      std::cerr << ends_early << "\n";
      return 1;
    }
    if (++number != picks[next].number) continue;
    write_record(out, rec, mate);
    if (!out.ok()) return write_failure(out);
    ++next;
  }
  return 0;
}

}  // namespace

// Checks the arguments and hands the work to sample_to_files with the fixed memory limit. Wrong
// usage and an unusable number both return 3.
int sample_reads(command_args args) {
  if (args.size() != 3 && args.size() != 4) {
    sample_reads_usage(std::cerr);
    return 3;
  }
  long long wanted = 0;
  if (!parse_whole(args[0], wanted)) {
    std::cerr << "Error: Invalid number of reads: " << args[0] << "\n";
    return 3;
  }
  if (wanted < 0) {
    std::cerr << "Error: Invalid number of reads: " << static_cast<uint32_t>(wanted) << "\n";
    return 3;
  }
  // Everything from the third argument on is an input file; the count check above leaves one or
  // two of them, as sample_to_files needs.
  const std::vector<std::string> inputs(args.begin() + 2, args.end());
  return sample_to_files(static_cast<uint64_t>(wanted), inputs, args[1], RECORD_MEMORY);
}

// Expects one or two inputs, since readers and outputs are arrays of two. The first pass samples
// the first file alone; the second file is read afterwards for the record numbers that were
// picked. Open, read and write errors return 1, too few records return 3.
int sample_to_files(uint64_t n, const std::vector<std::string>& inputs, const std::string& prefix,
                    uint64_t memory_limit) {
  const bool paired = inputs.size() == 2;
  fast readers[2];
  for (size_t m = 0; m < inputs.size(); ++m) {
    if (!readers[m].open_file(inputs[m])) {
      std::cerr << "Error: cannot open: " << inputs[m] << "\n";
      return 1;
    }
  }
  checked_io::writer outputs[2];
  const std::vector<std::string> out_paths =
      paired ? std::vector<std::string>{prefix + "_1.fq", prefix + "_2.fq"} : std::vector<std::string>{prefix + ".fq"};
  for (size_t m = 0; m < out_paths.size(); ++m) {
    // The inputs are opened first so that their ids can be passed along here. In a single-end run
    // the second id comes from a reader that was never opened.
    if (!outputs[m].open_file(out_paths[m], {readers[0].id(), readers[1].id()})) {
      std::cerr << "Error: cannot open: " << out_paths[m] << outputs[m].refusal_note() << "\n";
      return 1;
    }
  }
  checked_io::ignore_broken_pipe();

  // Reservoir over record numbers. The sampled records are kept too, which
  // saves reading the file again, until they outgrow memory_limit; an input
  // that cannot be read twice keeps them whatever their size.
  const bool once = !readers[0].id().regular;
  bool keep_records = true;
  uint64_t kept_bytes = 0;
  // The seed is fixed, so the same input and n give the same sample. The number and order of the
  // draws below are part of that result: one draw more or less shifts the picks that follow.
  MT_random rng(0);
  std::vector<sampled_t> reservoir;
  uint64_t k = 0;
  for (;;) {
    fast_t rec = readers[0].get_next_record();
    if (reader_failed(readers[0])) return read_failure(readers[0]);
    if (readers[0].status == fast::END_OF_INPUT) break;
    ++k;
    sampled_t* slot = nullptr;
    // The first n records fill the reservoir. Record k after that gets in with chance n/k, for
    // example 100/400 = 0.25 for the 400th record with n = 100, and takes the place of a slot
    // drawn at random. The pointer is used within this round only, because a later emplace_back
    // may move the slots.
    if (k <= n) {
      slot = &reservoir.emplace_back();
    } else if (static_cast<double>(n) / static_cast<double>(k) >= rng.uniform()) {
      const size_t at = n == 1 ? 0 : static_cast<size_t>(std::floor(rng.uniform() * static_cast<double>(n)));
      // Guards against an index outside the reservoir, such as index 0 into the empty reservoir of
      // n = 0.
      if (at < reservoir.size()) slot = &reservoir[at];
    }
    if (!slot) continue;
    // The number is recorded even when the text is no longer kept, since the second pass finds the
    // records by it.
    slot->number = k;
    if (keep_records) {
      kept_bytes -= slot->text.size();
      slot->keep(rec);
      kept_bytes += slot->text.size() + sizeof(sampled_t);
      if (!once && kept_bytes > memory_limit) {
        keep_records = false;
        // Swapping with an empty string gives the memory back, whereas clear() would usually keep
        // the capacity. From here on the run collects numbers only, and keep_records does not
        // become true again.
        for (sampled_t& pick : reservoir) std::string().swap(pick.text);
      }
    }
  }
  // The input must hold more than n records. With n = 5, five records are refused and six are
  // enough. For n = 0 this refuses an empty input.
  if (k <= n) {
    std::cerr << "Error: the number of reads in the file is not greater than num_reads\n";
    return 3;
  }
  // Replaced slots hold later records than their neighbours, so the reservoir is out of file
  // order. Both the output order and write_numbered depend on this sort.
  std::sort(reservoir.begin(), reservoir.end(),
            [](const sampled_t& a, const sampled_t& b) { return a.number < b.number; });

  const int mate1 = paired ? 1 : 0;
  if (keep_records) {
    for (const sampled_t& pick : reservoir) {
      pick.write(outputs[0], mate1);
      if (!outputs[0].ok()) return write_failure(outputs[0]);
    }
  } else {
    // The same open file again, so that it is the file that was sampled.
    if (!readers[0].rewind()) {
      std::cerr << "Error: cannot open: " << inputs[0] << "\n";
      return 1;
    }
    const int status = write_numbered(readers[0], reservoir, outputs[0], mate1,
                                      "Error: " + inputs[0] + " changed while it was sampled");
    if (status != 0) return status;
  }
  // The second file has no records in memory, so it goes through write_numbered in either case.
  // Pairing is by record number alone; the names of the two mates are not compared.
  if (paired) {
    const int status =
        write_numbered(readers[1], reservoir, outputs[1], 2, "Error: FASTQ files are different length");
    if (status != 0) return status;
  }
  // Finishing is where the last buffered bytes can still fail, so a status of 0 is returned only
  // after each output has finished.
  for (size_t m = 0; m < out_paths.size(); ++m)
    if (!outputs[m].finish()) return write_failure(outputs[m]);
  return 0;
}

// Turns each non-blank line into a FASTA record named by a running number. The lines "ACGT", ""
// and "GG" become the records 1 and 2, because a blank line does not use up a number.
int raw2fasta(command_args args) {
  if (args.size() != 1) {
    raw2fasta_usage(std::cerr);
    return 3;
  }
  checked_io::line_reader in;
  if (!in.open(args[0])) {
    std::cerr << "ERROR: Cannot open RAW file, " << args[0] << "\n";
    return 1;
  }
  checked_io::ignore_broken_pipe();
  checked_io::writer out;
  out.use_stdout();
  std::string line;
  long long number = 0;
  while (in.next(line)) {
    trim2(line);
    if (line.empty()) continue;
    out.put('>');
    out.write_number(++number);
    out.put('\n');
    out.write(line);
    out.put('\n');
    if (!out.ok()) return write_failure(out);
  }
  if (in.failed()) {
    // Pushes out the records converted so far before the read error is printed. The status is that
    // of the read failure.
    out.flush();
    return read_failure(in);
  }
  if (!out.finish()) return write_failure(out);
  return 0;
}

// Prints the name, the length and the requested range, then the piece in upper case and its
// reverse complement on the next line. Arguments that are no numbers return 3, an impossible range
// 2, and file errors 1.
int subseq(command_args args) {
  if (args.size() != 3) {
    subseq_usage(std::cerr);
    return 3;
  }
  long long start = 0, end = 0;
  if (!parse_whole(args[1], start)) {
    std::cerr << "ERROR: Invalid start: " << args[1] << "\n";
    return 3;
  }
  if (!parse_whole(args[2], end)) {
    std::cerr << "ERROR: Invalid end: " << args[2] << "\n";
    return 3;
  }
  // Together with the next test this leaves 1 <= start <= end, so start - 1 cannot go below zero
  // and end - start + 1 cannot overflow.
  if (end < start) {
    std::cerr << "ERROR: End before Start!";
    return 2;
  }
  if (start < 1) {
    std::cerr << "ERROR: Start must be 1 or more (positions are one based)\n";
    return 2;
  }
  checked_io::line_reader in;
  if (!in.open(args[0])) {
    std::cerr << "ERROR: I'm sorry, the genome file cannot be opened. \n";
    return 1;
  }
  std::string line, header, seq;
  bool have_header = false;
  while (in.next(line)) {
    trim2(line);
    if (line.empty()) continue;
    if (!have_header) {
      if (line[0] != '>') {
        std::cerr << "ERROR: not a FASTA file: " << args[0] << "\n";
        return 1;
      }
      // The whole rest of the header line is kept, description included.
      header = line.substr(1);
      have_header = true;
      continue;
    }
    // A second record would otherwise be glued onto the first one's bases.
    if (line[0] == '>') {
      std::cerr << "ERROR: more than one sequence in " << args[0] << "\n";
      return 1;
    }
    seq += line;
  }
  if (in.failed()) return read_failure(in);
  if (!have_header) {
    std::cerr << "ERROR: no sequence in " << args[0] << "\n";
    return 1;
  }
  checked_io::ignore_broken_pipe();
  checked_io::writer out;
  out.use_stdout();
  out.write("Chromosone Name: ");
  out.write(header);
  out.write("\nChromosone Length: ");
  out.write_number(static_cast<long long>(seq.size()));
  out.write("\nParameters: [");
  out.write_number(start);
  out.put(',');
  out.write_number(end);
  out.write("]\n");
  const long long length = static_cast<long long>(seq.size());
  // A start just past the last base is allowed because substr accepts a position equal to the size
  // and returns nothing; anything further would make it throw. For a length of 10, start 11 prints
  // two empty lines and start 12 ends here.
  if (start > length + 1) {
    out.flush();
    std::cerr << "ERROR: Start is past the end of the sequence (length " << length << ")\n";
    return out.finish() ? 2 : write_failure(out);
  }
  // An end past the sequence is cut by substr: 8 to 20 of a sequence of 10 bases gives the three
  // bases 8, 9 and 10.
  std::string part = str_toupper(seq.substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start + 1)));
  out.write(part);
  out.put('\n');
  compleseq(part);
  out.write(part);
  out.put('\n');
  if (!out.finish()) return write_failure(out);
  return 0;
}

// Copies the first file, then the second without its header lines. Records are neither sorted nor
// matched, and blank lines are dropped from both.
int merge_sam(command_args args) {
  if (args.size() != 2) {
    merge_sam_usage(std::cerr);
    return 3;
  }
  checked_io::line_reader in[2];
  // Both files are opened before anything is written, so a missing second file leaves standard
  // output empty.
  for (int f = 0; f < 2; ++f) {
    if (!in[f].open(args[f])) {
      std::cerr << "Error cannot open: " << args[f] << "\n";
      return 1;
    }
  }
  checked_io::ignore_broken_pipe();
  checked_io::writer out;
  out.use_stdout();
  std::string line;
  for (int f = 0; f < 2; ++f) {
    while (in[f].next(line)) {
      trim2(line);
      if (line.empty()) continue;
      // The first character is enough to tell a header, since SAM does not allow a read name to
      // start with '@'.
      if (f == 1 && line[0] == '@') continue;
      out.write(line);
      out.put('\n');
      if (!out.ok()) return write_failure(out);
    }
    if (in[f].failed()) {
      out.flush();
      return read_failure(in[f]);
    }
  }
  if (!out.finish()) return write_failure(out);
  return 0;
}
