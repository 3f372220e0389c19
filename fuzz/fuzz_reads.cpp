// The read reader on any bytes. Beyond not crashing it must read the same
// records from the text as it is, from the text behind a run of filler that
// puts the reader's chunk boundary inside it, from the text gzip-compressed and
// into one record reused for all (as align's workers read); and a compressed
// file cut short must end in a read error, not in success.
#include <string>
#include <vector>

#include "fuzz_sandbox.hpp"
#include "fuzz_targets.hpp"
#include "seq/fast_reader.hpp"

namespace {

using fuzz_support::fail;

struct read_result {
  std::vector<fast_t> records;
  int status = 0;  // the negative status that ended the reading
};

bool same_record(const fast_t& a, const fast_t& b) {
  return a.name == b.name && a.seq == b.seq && a.qual == b.qual && a.is_fastq == b.is_fastq;
}

// What a record handed back with a non-negative status always looks like.
void check_record(const fast_t& r, int status) {
  if (r.seq.empty() || status != static_cast<int>(r.seq.size())) fail("status does not give the sequence length");
  for (unsigned char c : r.seq)
    if (c < 33 || c > 126 || c == '+' || c == '>' || c == '@') fail("a sequence holds a character it must drop");
  if (r.name.find('\n') != std::string::npos) fail("a name runs over its line");
  if (r.is_fastq ? r.qual.size() != r.seq.size() : r.qual != "*") fail("the quality does not fit the record");
}

// reuse reads every record into the same fast_t, whose buffers keep what the
// record before held.
read_result read_all(const std::string& path, bool trim, bool reuse = false) {
  read_result out;
  fast reader(path, trim);
  if (!reader.open) fail("cannot open " + path);
  fast_t reused;
  for (;;) {
    fast_t r;
    if (reuse) {
      reader.get_next_record(reused);
    } else {
      r = reader.get_next_record();
    }
    if (reader.status < 0) {
      if (reuse && !(reused.name.empty() && reused.seq.empty() && reused.qual.empty()))
        fail("a record is left in the reused one past the last");
      break;
    }
    check_record(reuse ? reused : r, reader.status);
    out.records.push_back(reuse ? reused : std::move(r));
  }
  out.status = reader.status;
  if (reader.records_read() != out.records.size()) fail("records_read miscounts");
  // Past the end the reader stays at its end (a malformed record, though,
  // may be followed by good ones).
  if (out.status == fast::END_OF_INPUT) {
    reader.get_next_record();
    if (reader.status != fast::END_OF_INPUT) fail("a record after the end of input");
  }
  return out;
}

void expect_same(const read_result& a, const read_result& b, const char* what) {
  if (a.status != b.status) fail(std::string(what) + ": the reading ends differently");
  if (a.records.size() != b.records.size()) fail(std::string(what) + ": a different number of records");
  for (size_t i = 0; i < a.records.size(); ++i)
    if (!same_record(a.records[i], b.records[i])) fail(std::string(what) + ": record " + std::to_string(i) + " differs");
}

void trim_names(std::vector<fast_t>& records) {
  for (auto& r : records) {
    const size_t cut = r.name.find_first_of(" \t/");
    if (cut != std::string::npos) r.name.resize(cut);
  }
}

// The reader's chunk holds 64 KiB; anything larger than one chunk will do.
constexpr size_t CHUNK_GUESS = size_t{1} << 16;

}  // namespace

int fuzz_reads(const uint8_t* data, size_t size) {
  fuzz_support::input_scope scope;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string plain = scope.file("reads.fq");
  fuzz_support::write_file(plain, text);
  const read_result as_is = read_all(plain, false);

  // Text that starts like a gzip member is read as one; the other forms would
  // compare a damaged stream with its own decompressed bytes.
  if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) return 0;

  // Filler before the first header is skipped, so the records stay the same
  // while the chunk boundary falls at a place of the input's choosing.
  const size_t shift = size == 0 ? 0 : (data[size - 1] * 131u + size) % size;
  const std::string padded = scope.file("padded.fq");
  fuzz_support::write_file(padded, std::string(CHUNK_GUESS - shift, '\n') + std::string(text));
  read_result shifted = read_all(padded, true);
  read_result trimmed = as_is;
  trim_names(trimmed.records);
  expect_same(trimmed, shifted, "behind filler");

  expect_same(as_is, read_all(plain, false, true), "into a reused record");

  const std::string packed = scope.file("reads.fq.gz");
  fuzz_support::write_gzip_file(packed, text);
  expect_same(as_is, read_all(packed, false), "gzip-compressed");

  // Cut inside the compressed data (past the ten-byte header, before the end).
  const std::string whole = fuzz_support::read_file(packed);
  if (whole.size() > 11) {
    const size_t cut = 10 + (size ? data[0] : 0) % (whole.size() - 11);
    const std::string cut_path = scope.file("cut.fq.gz");
    fuzz_support::write_file(cut_path, std::string_view(whole).substr(0, cut));
    if (read_all(cut_path, false).status != fast::READ_ERROR) fail("a gzip file cut short reads as complete");
  }
  return 0;
}

DUNMERE_FUZZ_ENTRY(fuzz_reads)
