#include "seq/fast_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {
constexpr size_t CHUNK = 1 << 18;
constexpr size_t CHUNKS = 4;  // read ahead by the reading thread
}

// The reading thread: it inflates the stream into a ring of chunks ahead of
// the parser, so that the workers (who parse under the input lock) never wait
// for zlib themselves. It starts with the first read; without a thread the
// parser reads on its own. The state is shared with the thread: a thread still
// blocked on a pipe or FIFO whose writer has gone quiet is not waited for at
// the end, it closes the stream itself once its read returns (or dies with
// the process).
struct chunk_reader : std::enable_shared_from_this<chunk_reader> {
  struct chunk_t {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(CHUNK);
    size_t length = 0;
    bool eof = false;     // the read that filled it ended the input
    bool failed = false;  // ... with a stream failure
    std::string error;
  };

  gzFile gz;
  std::vector<chunk_t> chunks = std::vector<chunk_t>(CHUNKS);
  size_t taken = 0;  // chunks handed to the parser
  bool started = false;
  std::mutex lock;
  std::condition_variable changed;
  size_t filled = 0;           // guarded by lock
  size_t released = 0;         // guarded by lock
  bool stop = false;           // guarded by lock
  bool exited = false;         // the thread is done with the stream (guarded by lock)
  bool close_on_exit = false;  // the thread closes the stream (guarded by lock)
  std::thread thread;

  explicit chunk_reader(gzFile in) : gz(in) {}

  // Stops the thread. True when the stream may be used (or closed) by the
  // caller now; false when the thread has taken over closing it.
  bool stop_thread(bool wait) {
    if (!thread.joinable()) return true;
    {
      const std::lock_guard<std::mutex> guard(lock);
      stop = true;
      if (!wait && !exited) close_on_exit = true;
    }
    changed.notify_all();
    if (wait || !close_on_exit) {
      thread.join();
      return true;
    }
    thread.detach();
    return false;
  }

  void read_into(chunk_t& c) {
    c.failed = false;
    c.error.clear();
    const int got = gzread(gz, c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
    if (got < 0) {
      c.length = 0;
      c.failed = c.eof = true;
      c.error = gz_error_text(gz);
      return;
    }
    c.length = static_cast<size_t>(got);
    c.eof = c.length < c.bytes.size();
    if (c.eof) {
      // A gzip member cut short shows only as an error state after the last read.
      int code = Z_OK;
      gzerror(gz, &code);
      if (code != Z_OK && code != Z_STREAM_END) {
        c.failed = true;
        c.error = gz_error_text(gz);
      }
    }
  }

  static void produce(std::shared_ptr<chunk_reader> self) {
    chunk_reader& r = *self;
    for (;;) {
      size_t slot;
      {
        std::unique_lock<std::mutex> guard(r.lock);
        r.changed.wait(guard, [&] { return r.stop || r.filled - r.released < CHUNKS; });
        if (r.stop) break;
        slot = r.filled % CHUNKS;
      }
      r.read_into(r.chunks[slot]);
      const bool last = r.chunks[slot].eof;
      {
        const std::lock_guard<std::mutex> guard(r.lock);
        ++r.filled;
      }
      r.changed.notify_all();
      if (last) break;
    }
    bool close = false;
    {
      const std::lock_guard<std::mutex> guard(r.lock);
      r.exited = true;
      close = r.close_on_exit;
    }
    if (close) gzclose(r.gz);
  }

  // The next chunk; the one handed out before it is given back.
  chunk_t& next() {
    if (!started) {
      started = true;
      try {
        thread = std::thread(produce, shared_from_this());
      } catch (const std::system_error&) {
        // No thread: read on this one.
      }
    }
    if (taken > 0) {
      {
        const std::lock_guard<std::mutex> guard(lock);
        ++released;
      }
      changed.notify_all();
    }
    chunk_t& c = chunks[taken % CHUNKS];
    if (thread.joinable()) {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [&] { return filled > taken; });
    } else {
      read_into(c);
    }
    ++taken;
    return c;
  }
};

// Word-at-a-time byte tests on eight bytes (the classic bit tricks).
constexpr uint64_t ONES = 0x0101010101010101ULL;
constexpr uint64_t HIGHS = 0x8080808080808080ULL;

inline uint64_t load_word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
inline bool has_byte_below(uint64_t w, unsigned n) { return ((w - ONES * n) & ~w & HIGHS) != 0; }  // n <= 128
inline bool has_byte_above(uint64_t w, unsigned n) { return (((w + ONES * (127 - n)) | w) & HIGHS) != 0; }  // n <= 127
inline bool has_byte(uint64_t w, unsigned char c) { return has_byte_below(w ^ (ONES * c), 1); }

// All eight bytes are kept sequence characters (33..126, not '+', '>', '@').
inline bool plain_sequence_word(const char* p) {
  const uint64_t w = load_word(p);
  return !has_byte_below(w, 33) && !has_byte_above(w, 126) && !has_byte(w, '+') && !has_byte(w, '>') &&
         !has_byte(w, '@');
}

// All eight bytes are quality characters (33..127).
inline bool plain_quality_word(const char* p) {
  const uint64_t w = load_word(p);
  return !has_byte_below(w, 33) && (w & HIGHS) == 0;
}

struct fast_scanner {
  const unsigned char* buf = nullptr;  // the current chunk
  size_t begin = 0;
  size_t end = 0;
  bool eof = false;
  bool failed = false;
  std::string error;
  std::string name, comment, seq, qual;
  int pending = 0;  // header character already consumed for the next record
  std::shared_ptr<chunk_reader> reader;

  explicit fast_scanner(gzFile gz) : reader(std::make_shared<chunk_reader>(gz)) {}

  // Next character, or -1 at end of input (or on a stream failure).
  int get() {
    if (!fill()) return -1;
    return buf[begin++];
  }

  // True when unread bytes are buffered.
  bool fill() {
    if (begin < end) return true;
    if (eof) return false;
    refill();
    return begin < end;
  }

  // The hot loops below work on whole spans of the chunk; they read exactly
  // the characters the one-at-a-time rules would.

  // Appends the rest of the line, without its '\n', to out (nullptr: skips
  // it); returns '\n', or -1 when input ends first.
  int read_line(std::string* out) {
    while (fill()) {
      const char* start = reinterpret_cast<const char*>(buf) + begin;
      const size_t avail = end - begin;
      const void* nl = std::memchr(start, '\n', avail);
      const size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : avail;
      if (out) out->append(start, len);
      if (nl) {
        begin += len + 1;
        return '\n';
      }
      begin = end;
    }
    return -1;
  }

  // Sequence text up to the first '+', '>' or '@' (consumed and returned), or
  // -1 at end of input; only printable non-space characters are kept.
  int read_sequence(std::string& out) {
    while (fill()) {
      const char* data = reinterpret_cast<const char*>(buf);
      size_t i = begin, run = begin;
      while (i < end) {
        // Eight ordinary bases at a time; the word with anything else goes byte by byte.
        while (i + 8 <= end && plain_sequence_word(data + i)) i += 8;
        if (i >= end) break;
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c >= 33 && c <= 126 && c != '+' && c != '>' && c != '@') {
          ++i;
          continue;
        }
        out.append(data + run, i - run);
        ++i;
        run = i;
        if (c == '+' || c == '>' || c == '@') {
          begin = i;
          return c;
        }
      }
      out.append(data + run, i - run);
      begin = end;
    }
    return -1;
  }

  // Whole quality lines, keeping characters 33 to 127 (a carriage return or
  // a space is dropped), until out holds at least want of them or input ends.
  // Taking whole lines means a line one character short runs on into the
  // next header line and no longer matches the sequence, instead of taking
  // that header's '@' as its last quality value.
  void read_quality(std::string& out, size_t want) {
    while (out.size() < want && read_quality_line(out) != -1) {
    }
  }

  // One line of quality text, its newline consumed; returns '\n', or -1 when
  // input ends first.
  int read_quality_line(std::string& out) {
    while (fill()) {
      const char* data = reinterpret_cast<const char*>(buf);
      size_t i = begin, run = begin;
      while (i < end) {
        while (i + 8 <= end && plain_quality_word(data + i)) i += 8;
        if (i >= end) break;
        const unsigned char c = static_cast<unsigned char>(data[i]);
        ++i;
        if (c >= 33 && c <= 127) continue;
        out.append(data + run, i - 1 - run);
        run = i;
        if (c == '\n') {
          begin = i;
          return '\n';
        }
      }
      out.append(data + run, i - run);
      begin = end;
    }
    return -1;
  }

  void refill() {
    const chunk_reader::chunk_t& c = reader->next();
    buf = c.bytes.data();
    begin = 0;
    end = c.length;
    eof = c.eof;
    if (c.failed) {
      failed = true;
      error = c.error;
    }
  }
};

fast::fast() = default;

fast::fast(std::string name, bool trim) : trim_names(trim) { open_file(name); }

fast::~fast() { close(); }

bool fast::open_file(const std::string& name) {
  close();
  status = 0;
  records_ = 0;
  stream_error_.clear();
  open_error_.clear();
  id_ = {};
  filename = name;
  // One descriptor, opened once: a FIFO or pipe has nothing to give a second time.
  // A directory opens and then fails on the first read, reported as such.
  const int fd = open_input_fd(name, open_error_, false);
  if (fd < 0) return false;
  id_ = identify_fd(fd);
  // The gzip stream owns the descriptor from here on.
  gz = gzdopen(fd, "rb");
  if (!gz) {
    ::close(fd);
    open_error_ = "out of memory";
    return false;
  }
  gzbuffer(gz, 1 << 17);
  parser = std::make_unique<fast_scanner>(gz);
  open = true;
  return true;
}

bool fast::rewind() {
  if (!open || !id_.regular) return false;
  // The reading thread stops before the stream moves (a file's reads end).
  parser->reader->stop_thread(true);
  parser.reset();
  const bool rewound = gzrewind(gz) == 0;
  parser = std::make_unique<fast_scanner>(gz);
  if (!rewound) return false;
  status = 0;
  records_ = 0;
  stream_error_.clear();
  return true;
}

void fast::close() {
  if (!open) return;
  // A file's reads end soon; a pipe's may wait for a writer gone quiet.
  const bool ours = !parser || parser->reader->stop_thread(id_.regular);
  parser.reset();
  if (gz && ours) gzclose(gz);
  gz = nullptr;
  open = false;
}

std::string fast::failure_message() const {
  if (status == READ_ERROR)
    return "ERROR: cannot read " + filename + " after record " + std::to_string(records_) + ": " +
           stream_error_;
  if (status == MALFORMED)
    return "ERROR: malformed FASTQ record " + std::to_string(records_ + 1) + " in " + filename;
  return "";
}

fast_t fast::get_next_record() {
  fast_t rec;
  get_next_record(rec);
  return rec;
}

void fast::get_next_record(fast_t& rec) {
  // An empty record keeps the buffers of rec for the next call.
  auto empty = [&] {
    rec.name.clear();
    rec.seq.clear();
    rec.qual.clear();
    rec.is_fastq = true;
  };
  if (!open || !parser) {
    status = END_OF_INPUT;
    empty();
    return;
  }
  fast_scanner& p = *parser;
  auto stop = [&](int code) {
    // A failed stream outranks whatever the scanner made of the cut-off text.
    if (p.failed) {
      stream_error_ = p.error;
      status = READ_ERROR;
    } else {
      status = code;
    }
    empty();
  };
  for (;;) {
    p.name.clear();
    p.seq.clear();
    p.qual.clear();
    int c = 0;
    int header = p.pending;
    if (p.pending == 0) {
      do {
        c = p.get();
      } while (c != -1 && c != '>' && c != '@');
      if (c == -1) return stop(END_OF_INPUT);
      header = c;
    }
    p.pending = 0;
    // Raw name: rest of the header line.
    c = p.read_line(&p.name);
    // A Windows line end is not part of the name.
    if (!p.name.empty() && p.name.back() == '\r') p.name.resize(p.name.size() - 1);
    if (c == -1) {
      if (p.name.empty()) return stop(END_OF_INPUT);
      // The header ended at end of input: read one further line as a comment.
      p.comment.clear();
      p.read_line(&p.comment);
    }
    // Sequence up to '+', '>' or '@'.
    c = p.read_sequence(p.seq);
    if (c == '>' || c == '@') p.pending = c;
    if (c != '+') {
      if (p.failed) return stop(READ_ERROR);
      if (p.seq.empty()) {
        if (c == -1) return stop(END_OF_INPUT);
        continue;
      }
      // A FASTQ record whose file ends inside its sequence was cut short (a
      // file truncated while read, a writer that died): not a FASTA record.
      if (header == '@' && c == -1) return stop(MALFORMED);
      rec.name = p.name;
      rec.seq = p.seq;
      rec.qual.assign(1, '*');  // not = "*": GCC 12 warns falsely (-Wrestrict) on that form here
      rec.is_fastq = false;
      break;
    }
    // FASTQ: skip the rest of the '+' line.
    c = p.read_line(nullptr);
    if (c == -1) return stop(MALFORMED);
    p.read_quality(p.qual, p.seq.size());
    p.pending = 0;
    if (p.qual.size() != p.seq.size()) return stop(MALFORMED);
    if (p.seq.empty()) continue;
    rec.name = p.name;
    rec.seq = p.seq;
    rec.qual = p.qual;
    rec.is_fastq = true;
    break;
  }
  if (trim_names) {
    // A plain loop: find_first_of costs one memchr call per name character.
    size_t cut = 0;
    while (cut < rec.name.size() && rec.name[cut] != ' ' && rec.name[cut] != '\t' && rec.name[cut] != '/') ++cut;
    rec.name.resize(cut);
  }
  ++records_;
  status = static_cast<int>(rec.seq.size());
}
