#include "index/block_deflater.hpp"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <new>

namespace {

bool grow(std::vector<uint8_t>& out, size_t at_least) {
  try {
    if (out.size() < at_least) out.resize(at_least);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// zlib's and ISA-L's streams name their output fields alike: the stream's
// output is all of out (already sized).
template <typename Stream>
void aim_output(Stream& s, std::vector<uint8_t>& out) {
  s.next_out = out.data();
  s.avail_out = static_cast<decltype(s.avail_out)>(out.size());
}

// When the stream ran out of room: out doubled and the stream aimed past what
// it wrote; false when there is no memory for that.
template <typename Stream>
bool more_output(Stream& s, std::vector<uint8_t>& out) {
  const size_t used = out.size() - s.avail_out;
  if (!grow(out, out.size() * 2)) return false;
  s.next_out = out.data() + used;
  s.avail_out = static_cast<decltype(s.avail_out)>(out.size() - used);
  return true;
}

class zlib_deflater final : public block_deflater {
 public:
  zlib_deflater() = default;
  ~zlib_deflater() override {
    if (ready_) deflateEnd(&s_);
  }
  bool init(int level, int strategy) {
    // Negative window bits: raw deflate, the writer adds the gzip wrapper.
    ready_ = deflateInit2(&s_, level, Z_DEFLATED, -15, 8, strategy) == Z_OK;
    return ready_;
  }

  bool compress(const uint8_t* in, size_t len, bool last, std::vector<uint8_t>& out, size_t& out_len) override {
    out_len = 0;
    if (deflateReset(&s_) != Z_OK) return false;
    // Room for the worst case plus the few bytes of the closing flush.
    if (!grow(out, deflateBound(&s_, static_cast<uLong>(len)) + 64)) return false;
    s_.next_in = const_cast<uint8_t*>(in);
    s_.avail_in = static_cast<uInt>(len);
    aim_output(s_, out);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      const int rc = deflate(&s_, flush);
      const bool complete = last ? rc == Z_STREAM_END : (rc == Z_OK && s_.avail_in == 0 && s_.avail_out > 0);
      if (complete) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      if (!more_output(s_, out)) return false;
    }
    out_len = out.size() - s_.avail_out;
    return true;
  }

 private:
  z_stream s_{};
  bool ready_ = false;
};

// ISA-L's level 0 (fast hash matching, no history kept) with Huffman codes
// made for each block from a sample of it. Its levels 1 to 3 pick their
// matches in a way that, on some machines, differs now and then between runs
// of the same block (seen on AMD EPYC: about one block in ten thousand),
// which would make the file's bytes change from build to build.
class isal_deflater final : public block_deflater {
 public:
  bool compress(const uint8_t* in, size_t len, bool last, std::vector<uint8_t>& out, size_t& out_len) override {
    out_len = 0;
    // Codes for every literal (so any byte encodes), their lengths from a
    // few spread samples: a quarter of the block measures within 0.2 % of
    // the whole one's size, at a quarter of the counting.
    isal_huff_histogram histogram{};
    constexpr size_t SAMPLES = 4, SAMPLE_LEN = 4096;
    if (len <= SAMPLES * SAMPLE_LEN) {
      isal_update_histogram(const_cast<uint8_t*>(in), static_cast<int>(len), &histogram);
    } else {
      for (size_t i = 0; i < SAMPLES; ++i)
        isal_update_histogram(const_cast<uint8_t*>(in) + (len - SAMPLE_LEN) * i / (SAMPLES - 1),
                              static_cast<int>(SAMPLE_LEN), &histogram);
    }
    if (isal_create_hufftables(&codes_, &histogram) != 0) return false;
    // Room for a worse-than-stored block of literals; grown if even that
    // is short.
    if (!grow(out, len + len / 8 + 1024)) return false;
    isal_zstream s;
    isal_deflate_init(&s);
    s.level = 0;
    s.hufftables = &codes_;
    s.flush = last ? NO_FLUSH : SYNC_FLUSH;
    s.end_of_stream = last ? 1 : 0;
    s.next_in = const_cast<uint8_t*>(in);
    s.avail_in = static_cast<uint32_t>(len);
    aim_output(s, out);
    for (;;) {
      if (isal_deflate(&s) != COMP_OK) return false;
      const bool complete = last ? s.internal_state.state == ZSTATE_END : (s.avail_in == 0 && s.avail_out > 0);
      if (complete) break;
      if (!more_output(s, out)) return false;
    }
    out_len = out.size() - s.avail_out;
    return true;
  }

 private:
  isal_hufftables codes_{};
};

}  // namespace

std::unique_ptr<block_deflater> block_deflater::make(int level, int strategy) {
  try {
    if (level == 1 && strategy == Z_DEFAULT_STRATEGY) return std::make_unique<isal_deflater>();
    auto z = std::make_unique<zlib_deflater>();
    if (!z->init(level, strategy)) return nullptr;
    return z;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

uint32_t gzip_crc32(const uint8_t* data, size_t len) {
  // ISA-L's folding CRC: several times zlib's on the multi-gigabyte tables.
  return crc32_gzip_refl(0, data, len);
}
