// CreatePng on zlib. The image data is cut into segments of rows that worker
// threads filter and deflate on their own: each segment is raw deflate ended
// on a byte boundary (Z_SYNC_FLUSH), primed with the 32 KB of filtered bytes
// before it, so that the pieces joined in order, behind one zlib header, are
// one zlib stream; its Adler-32 is joined from the pieces' with
// adler32_combine. A few segments are in flight at a time, so that memory
// stays a few megabytes whatever the image's height. The segments are tasks
// on the host's one thread pool.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <zlib.h>

#include "formats/file_formats.h"
#include "formats/file_writer.h"
#include "host_error.h"
#include "formats/image_writers.h"
#include "pipeline/image_io.h"
#include "files/output_file.h"
#include "pipeline/row_threads.h"

namespace huehost {

namespace {

// Filtered bytes per segment: large enough that the flush points and the
// restarted matching cost little, small enough to keep every thread busy.
constexpr std::size_t kSegmentBytes = 128 * 1024;
constexpr std::size_t kWindowBytes = 32 * 1024;
// Compressed data is gathered into IDAT chunks of about this size.
constexpr std::size_t kIdatBytes = 256 * 1024;
constexpr uint32_t kMaxChunkBytes = 0x7FFFFFFFu;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v)};
  out.insert(out.end(), bytes, bytes + 4);
}

void PutBytes(std::vector<uint8_t>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

uint8_t ColourType(int channels) {
  switch (channels) {
    case 1: return 0;
    case 2: return 4;
    case 3: return 2;
    default: return 6;
  }
}

// ---- Filtering ----

// A filtered byte's weight in the choice of filter: its magnitude read as
// signed, min(v, 256 - v), which stays in a byte and so vectorises.
inline uint8_t Cost(uint8_t v) { return std::min(v, static_cast<uint8_t>(-v)); }

inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  // Written without && so that it compiles to selects, not branches.
  const uint8_t b_or_c = pb <= pc ? b : c;
  const bool use_a = (pa <= pb) & (pa <= pc);
  return use_a ? a : b_or_c;
}

enum Filter : uint8_t { kNone, kSub, kUp, kAverage, kPaeth };

// Pixels left of the row and the row above are zeros.
template <std::size_t kBpp>
Filter ChooseFilter(const uint8_t* above, const uint8_t* row, std::size_t n) {
  unsigned long none = 0, sub = 0, up = 0, average = 0, paeth = 0;
  const std::size_t lead = std::min(kBpp, n);
  for (std::size_t i = 0; i < lead; ++i) {
    const uint8_t x = row[i], b = above[i];
    none += Cost(x);
    sub += Cost(x);
    up += Cost(static_cast<uint8_t>(x - b));
    average += Cost(static_cast<uint8_t>(x - (b >> 1)));
    paeth += Cost(static_cast<uint8_t>(x - b));
  }
  for (std::size_t i = lead; i < n; ++i) {
    const uint8_t x = row[i], a = row[i - kBpp], b = above[i], c = above[i - kBpp];
    none += Cost(x);
    sub += Cost(static_cast<uint8_t>(x - a));
    up += Cost(static_cast<uint8_t>(x - b));
    average += Cost(static_cast<uint8_t>(x - ((a + b) >> 1)));
    paeth += Cost(static_cast<uint8_t>(x - Paeth(a, b, c)));
  }
  const unsigned long sums[5] = {none, sub, up, average, paeth};
  int best = 0;
  for (int f = 1; f < 5; ++f) {
    if (sums[f] < sums[best]) best = f;
  }
  return static_cast<Filter>(best);
}

template <std::size_t kBpp>
void ApplyFilter(Filter filter, const uint8_t* above, const uint8_t* row, std::size_t n, uint8_t* out) {
  const std::size_t lead = std::min(kBpp, n);
  switch (filter) {
    case kNone:
      std::memcpy(out, row, n);
      break;
    case kSub:
      std::memcpy(out, row, lead);
      for (std::size_t i = lead; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - kBpp]);
      break;
    case kUp:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      break;
    case kAverage:
      for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - (above[i] >> 1));
      for (std::size_t i = lead; i < n; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - ((row[i - kBpp] + above[i]) >> 1));
      }
      break;
    case kPaeth:
      for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      for (std::size_t i = lead; i < n; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - Paeth(row[i - kBpp], above[i], above[i - kBpp]));
      }
      break;
  }
}

// Writes the filter byte and the filtered row to out[0 .. n]. The filter is
// the one whose bytes have the least sum of Cost: the usual estimate of what
// deflates best.
template <std::size_t kBpp>
void FilterRowOf(const uint8_t* above, const uint8_t* row, std::size_t n, bool adaptive, uint8_t* out) {
  const Filter filter = adaptive ? ChooseFilter<kBpp>(above, row, n) : kNone;
  out[0] = filter;
  ApplyFilter<kBpp>(filter, above, row, n, out + 1);
}

// With the pixel size fixed at compile time the loops vectorise.
void FilterRow(const uint8_t* above, const uint8_t* row, std::size_t n, std::size_t bpp, bool adaptive,
               uint8_t* out) {
  switch (bpp) {
    case 1: return FilterRowOf<1>(above, row, n, adaptive, out);
    case 2: return FilterRowOf<2>(above, row, n, adaptive, out);
    case 3: return FilterRowOf<3>(above, row, n, adaptive, out);
    default: return FilterRowOf<4>(above, row, n, adaptive, out);
  }
}

// ---- Segments ----

// The rows of one segment, preceded by `context` rows of the image above it
// (zeros above the top): the first is the row above the dictionary rows,
// the dictionary rows end just above the segment.
struct Segment {
  std::vector<uint8_t> rows;  // as the plug-in gave them, then in file order
  uint32_t context = 0;
  uint32_t count = 0;   // rows of the segment itself
  bool primed = false;  // the rows above are dictionary
  bool last = false;

  std::vector<uint8_t> compressed;
  uLong adler = 1;
  uLong crc = 0;  // of `compressed`, for the IDAT chunk's CRC
  std::size_t filtered_bytes = 0;
  ThreadPool::Handle task;  // encoding it
};

struct Deflater {
  z_stream stream{};
  bool ready = false;
  ~Deflater() {
    if (ready) deflateEnd(&stream);
  }
};

// What each thread keeps between segments.
struct Worker {
  std::vector<uint8_t> filtered;
  std::vector<uint8_t> dictionary;
  Deflater deflater;
};

struct EncodeSettings {
  std::size_t row_bytes = 0;
  std::size_t bpp = 0;
  bool colour = false;
  int level = kDefaultPngCompression;
  int strategy = Z_FILTERED;
  int mem_level = 9;
};

void SwapRedAndBlue(uint8_t* rows, std::size_t bytes, std::size_t bpp) {
  for (std::size_t i = 0; i + 2 < bytes; i += bpp) std::swap(rows[i], rows[i + 2]);
}

void Encode(const EncodeSettings& settings, Segment& segment, Worker& worker) {
  const std::size_t rb = settings.row_bytes;
  const std::size_t stride = rb + 1;
  const uint32_t total_rows = segment.context + segment.count;
  if (settings.colour) SwapRedAndBlue(segment.rows.data(), total_rows * rb, settings.bpp);
  const bool adaptive = settings.level > 0;

  const uint8_t* rows = segment.rows.data();
  const auto row = [&](uint32_t k) { return rows + static_cast<std::size_t>(k) * rb; };

  Deflater& d = worker.deflater;
  if (!d.ready) {
    const int status = deflateInit2(&d.stream, settings.level, Z_DEFLATED, -15, settings.mem_level, settings.strategy);
    if (status != Z_OK) throw std::runtime_error(std::string("cannot start deflate: ") + zError(status));
    d.ready = true;
  } else {
    deflateReset(&d.stream);
  }

  if (segment.primed) {
    // The filter choice depends only on a row and the one above it, so these
    // are the bytes the previous segment's thread compressed.
    const uint32_t dict_rows = segment.context - 1;
    worker.dictionary.resize(dict_rows * stride);
    for (uint32_t k = 0; k < dict_rows; ++k) {
      FilterRow(row(k), row(k + 1), rb, settings.bpp, adaptive, &worker.dictionary[k * stride]);
    }
    const std::size_t n = std::min(kWindowBytes, worker.dictionary.size());
    deflateSetDictionary(&d.stream, worker.dictionary.data() + worker.dictionary.size() - n, static_cast<uInt>(n));
  }

  worker.filtered.resize(segment.count * stride);
  for (uint32_t k = 0; k < segment.count; ++k) {
    const uint32_t r = segment.context + k;
    FilterRow(row(r - 1), row(r), rb, settings.bpp, adaptive, &worker.filtered[k * stride]);
  }
  segment.filtered_bytes = worker.filtered.size();
  segment.adler = adler32(adler32(0, nullptr, 0), worker.filtered.data(), static_cast<uInt>(worker.filtered.size()));

  segment.compressed.resize(deflateBound(&d.stream, static_cast<uLong>(worker.filtered.size())) + 64);
  d.stream.next_in = worker.filtered.data();
  d.stream.avail_in = static_cast<uInt>(worker.filtered.size());
  std::size_t produced = 0;
  const int flush = segment.last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    d.stream.next_out = segment.compressed.data() + produced;
    d.stream.avail_out = static_cast<uInt>(segment.compressed.size() - produced);
    const int status = deflate(&d.stream, flush);
    produced = segment.compressed.size() - d.stream.avail_out;
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) {
      throw std::runtime_error(std::string("deflate failed: ") + zError(status));
    }
    if (d.stream.avail_out != 0 && d.stream.avail_in == 0 && flush == Z_SYNC_FLUSH) break;
    segment.compressed.resize(segment.compressed.size() * 2);
  }
  segment.compressed.resize(produced);
  segment.crc = crc32(0, segment.compressed.data(), static_cast<uInt>(produced));
}

// What the encoding tasks keep between segments, one for each task that
// runs at once.
class Workers {
 public:
  std::unique_ptr<Worker> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty()) return std::make_unique<Worker>();
    std::unique_ptr<Worker> w = std::move(idle_.back());
    idle_.pop_back();
    return w;
  }
  void Give(std::unique_ptr<Worker> w) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(w));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> idle_;
};

// ---- The writer ----

class PngWriter : public FileWriter {
 public:
  PngWriter(const std::string& path, const ImageFormat& format, const ImageMetadata& metadata,
            const WriteOptions& options)
      : FileWriter(path, format, options) {
    settings_.row_bytes = format.row_bytes();
    settings_.bpp = static_cast<std::size_t>(format.channels);
    settings_.colour = format.colour();
    settings_.level = options.compression < 0 ? kDefaultPngCompression : std::min(options.compression, 9);
    const std::size_t stride = settings_.row_bytes + 1;
    segment_rows_ = static_cast<uint32_t>(std::max<std::size_t>(1, kSegmentBytes / stride));
    segment_rows_ = std::min(segment_rows_, format.height);
    // Enough rows above a segment to rebuild the window of filtered bytes
    // that precedes it, plus the row those are filtered against.
    const uint32_t window_rows = static_cast<uint32_t>((kWindowBytes + stride - 1) / stride);
    context_rows_ = std::min(window_rows, segment_rows_) + 1;
    const unsigned threads = std::max(1u, options.threads);
    max_in_flight_ = threads <= 1 ? 1 : threads + 2;

    WriteHeader(metadata);
    pool_ = options.pool;
    if (!pool_) {
      own_pool_ = std::make_unique<ThreadPool>(threads <= 1 ? 0 : threads);
      pool_ = own_pool_.get();
    }
  }

  // No task may outlive the segments and workers it uses.
  ~PngWriter() override {
    for (const std::unique_ptr<Segment>& s : in_flight_) {
      if (s->task) pool_->Wait(s->task);
    }
  }

  void WriteRows(const uint8_t* rows, std::size_t stride, uint32_t count) override {
    CheckRowsFit(count);
    const std::size_t rb = settings_.row_bytes;
    // The first segment's memory is taken once rows arrive: an input that
    // fails before its first band has cost the writer nothing.
    if (count > 0 && !filling_) StartSegment();
    while (count > 0) {
      Segment& s = *filling_;
      const uint32_t n = std::min(count, segment_rows_ - s.count);
      uint8_t* to = s.rows.data() + (s.context + s.count) * rb;
      if (stride == rb) {
        std::memcpy(to, rows, n * rb);
      } else {
        for (uint32_t k = 0; k < n; ++k) std::memcpy(to + k * rb, rows + k * stride, rb);
      }
      rows += n * stride;
      count -= n;
      s.count += n;
      rows_given_ += n;
      if (s.count == segment_rows_ || rows_given_ == format_.height) SubmitSegment();
    }
  }

  void Finish(const ImageMetadata& trailing) override {
    if (!Unfinished()) return;
    while (!in_flight_.empty()) WriteOldest();
    std::vector<uint8_t> trailer;
    PutU32(trailer, static_cast<uint32_t>(adler_));
    AppendIdat(trailer.data(), trailer.size());
    WriteChunk("IDAT", idat_, idat_crc_);
    for (const TextEntry& text : trailing.texts) {
      if (text.after_image) WriteText(text);
    }
    WriteChunk("IEND", {});
    Finished();
  }

 private:

  void WriteChunk(const char* type, const std::vector<uint8_t>& data) {
    // Not with a null pointer, which would ask for the initial value.
    WriteChunk(type, data, data.empty() ? 0 : crc32(0, data.data(), static_cast<uInt>(data.size())));
  }

  // `data_crc` is the CRC of `data` alone.
  void WriteChunk(const char* type, const std::vector<uint8_t>& data, uLong data_crc) {
    if (data.size() > kMaxChunkBytes) Fail(std::string(type) + " chunk too large");
    std::vector<uint8_t> head;
    PutU32(head, static_cast<uint32_t>(data.size()));
    head.insert(head.end(), type, type + 4);
    const uLong crc = crc32_combine(crc32(0, head.data() + 4, 4), data_crc, static_cast<z_off_t>(data.size()));
    file_.Write(head.data(), head.size());
    file_.Write(data.data(), data.size());
    std::vector<uint8_t> tail;
    PutU32(tail, static_cast<uint32_t>(crc));
    file_.Write(tail.data(), tail.size());
  }

  std::vector<uint8_t> Compress(const void* data, std::size_t size) const {
    uLongf n = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> out(n);
    if (compress2(out.data(), &n, static_cast<const Bytef*>(data), static_cast<uLong>(size), 9) != Z_OK) {
      Fail("cannot compress metadata");
    }
    out.resize(n);
    return out;
  }

  void CheckKeyword(const std::string& keyword, const char* what) const {
    if (keyword.empty() || keyword.size() > 79 || keyword.find('\0') != std::string::npos) {
      Fail(std::string(what) + " name \"" + keyword + "\" is not 1 to 79 bytes without NUL");
    }
  }

  void WriteText(const TextEntry& text) {
    CheckKeyword(text.keyword, "text");
    std::vector<uint8_t> body;
    PutBytes(body, text.keyword);
    body.push_back(0);
    switch (text.kind) {
      case TextEntry::Kind::kText:
        PutBytes(body, text.text);
        WriteChunk("tEXt", body);
        break;
      case TextEntry::Kind::kCompressedText: {
        body.push_back(0);  // deflate
        const std::vector<uint8_t> packed = Compress(text.text.data(), text.text.size());
        body.insert(body.end(), packed.begin(), packed.end());
        WriteChunk("zTXt", body);
        break;
      }
      case TextEntry::Kind::kInternationalText: {
        body.push_back(text.compressed ? 1 : 0);
        body.push_back(0);
        PutBytes(body, text.language);
        body.push_back(0);
        PutBytes(body, text.translated_keyword);
        body.push_back(0);
        if (text.compressed) {
          const std::vector<uint8_t> packed = Compress(text.text.data(), text.text.size());
          body.insert(body.end(), packed.begin(), packed.end());
        } else {
          PutBytes(body, text.text);
        }
        WriteChunk("iTXt", body);
        break;
      }
    }
  }

  void WriteHeader(const ImageMetadata& m) {
    file_.Write(kPngSignature, sizeof kPngSignature);
    std::vector<uint8_t> ihdr;
    PutU32(ihdr, format_.width);
    PutU32(ihdr, format_.height);
    ihdr.insert(ihdr.end(), {8, ColourType(format_.channels), 0, 0, 0});
    WriteChunk("IHDR", ihdr);

    if (!m.icc_profile.empty()) {
      // A profile says all that sRGB, gAMA and cHRM would.
      std::vector<uint8_t> body;
      const std::string name = m.icc_name.empty() ? "ICC profile" : m.icc_name;
      CheckKeyword(name, "ICC profile");
      PutBytes(body, name);
      body.push_back(0);
      body.push_back(0);  // deflate
      const std::vector<uint8_t> packed = Compress(m.icc_profile.data(), m.icc_profile.size());
      body.insert(body.end(), packed.begin(), packed.end());
      WriteChunk("iCCP", body);
    } else {
      if (m.chromaticities) {
        std::vector<uint8_t> body;
        for (uint32_t v : *m.chromaticities) PutU32(body, v);
        WriteChunk("cHRM", body);
      }
      if (m.gamma) {
        std::vector<uint8_t> body;
        PutU32(body, *m.gamma);
        WriteChunk("gAMA", body);
      }
      if (m.srgb_intent) WriteChunk("sRGB", {*m.srgb_intent});
    }
    if (m.density) {
      std::vector<uint8_t> body;
      PutU32(body, m.density->x);
      PutU32(body, m.density->y);
      body.push_back(m.density->per_metre ? 1 : 0);
      WriteChunk("pHYs", body);
    }
    if (!m.exif.empty()) WriteChunk("eXIf", m.exif);
    for (const TextEntry& text : m.texts) {
      if (!text.after_image) WriteText(text);
    }

    // The zlib header: deflate with a 32 KB window, the level class that
    // zlib's own deflate would name, and the check bits that make the pair
    // a multiple of 31.
    const int l = settings_.level;
    const unsigned level_class = l < 2 ? 0 : l < 6 ? 1 : l == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (level_class << 6);
    header += 31 - header % 31;
    const uint8_t header_bytes[2] = {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
    AppendIdat(header_bytes, 2);
  }

  void AppendIdat(const uint8_t* data, std::size_t size) {
    idat_crc_ = crc32(idat_crc_, data, static_cast<uInt>(size));
    idat_.insert(idat_.end(), data, data + size);
  }

  std::unique_ptr<Segment> NewSegment() {
    if (!spare_.empty()) {
      std::unique_ptr<Segment> s = std::move(spare_.back());
      spare_.pop_back();
      return s;
    }
    auto s = std::make_unique<Segment>();
    s->rows.resize(static_cast<std::size_t>(context_rows_ + segment_rows_) * settings_.row_bytes);
    return s;
  }

  void StartSegment() {
    filling_ = NewSegment();
    Segment& s = *filling_;
    s.context = context_rows_;
    s.count = 0;
    s.primed = rows_given_ > 0;
    s.last = false;
    s.task = nullptr;
    const std::size_t context_bytes = context_rows_ * settings_.row_bytes;
    if (rows_given_ == 0) std::memset(s.rows.data(), 0, context_bytes);
  }

  void SubmitSegment() {
    std::unique_ptr<Segment> full = std::move(filling_);
    full->last = rows_given_ == format_.height;
    Segment* submitted = full.get();
    if (!full->last) {
      // The next segment's context is this one's last rows, copied before
      // a worker turns them into file order.
      StartSegment();
      const std::size_t context_bytes = context_rows_ * settings_.row_bytes;
      const std::size_t end = (full->context + full->count) * settings_.row_bytes;
      std::memcpy(filling_->rows.data(), full->rows.data() + end - context_bytes, context_bytes);
    }
    submitted->task = pool_->Submit([this, submitted] {
      std::unique_ptr<Worker> worker = workers_.Take();
      Encode(settings_, *submitted, *worker);
      workers_.Give(std::move(worker));
    });
    in_flight_.push_back(std::move(full));
    while (!in_flight_.empty() && (in_flight_.size() >= max_in_flight_ || pool_->Done(in_flight_.front()->task))) {
      WriteOldest();
    }
  }

  void WriteOldest() {
    std::unique_ptr<Segment> s = std::move(in_flight_.front());
    in_flight_.pop_front();
    const std::exception_ptr failure = pool_->Wait(s->task);
    s->task = nullptr;
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::bad_alloc&) {
        Fail("does not fit in memory");
      } catch (const std::exception& e) {
        Fail(e.what());
      }
    }
    // The workers' CRCs of their pieces, joined, spare this thread a pass
    // over the compressed bytes.
    idat_crc_ = crc32_combine(idat_crc_, s->crc, static_cast<z_off_t>(s->compressed.size()));
    idat_.insert(idat_.end(), s->compressed.begin(), s->compressed.end());
    adler_ = adler32_combine(adler_, s->adler, static_cast<z_off_t>(s->filtered_bytes));
    if (idat_.size() >= kIdatBytes && !s->last) {
      WriteChunk("IDAT", idat_, idat_crc_);
      idat_.clear();
      idat_crc_ = 0;
    }
    s->compressed.clear();
    spare_.push_back(std::move(s));
  }

  EncodeSettings settings_;
  uint32_t segment_rows_ = 1;
  uint32_t context_rows_ = 1;
  std::size_t max_in_flight_ = 1;
  std::unique_ptr<Segment> filling_;
  std::deque<std::unique_ptr<Segment>> in_flight_;
  std::vector<std::unique_ptr<Segment>> spare_;
  std::vector<uint8_t> idat_;  // the IDAT chunk being gathered
  uLong idat_crc_ = 0;          // and the CRC of its data
  uLong adler_ = 1;
  Workers workers_;
  std::unique_ptr<ThreadPool> own_pool_;
  ThreadPool* pool_ = nullptr;
};

}  // namespace

std::unique_ptr<ImageWriter> CreatePng(const std::string& path, const ImageFormat& format,
                                       const ImageMetadata& metadata, const WriteOptions& options) {
  if (format.width == 0 || format.height == 0 || format.width > 0x7FFFFFFFu || format.height > 0x7FFFFFFFu ||
      format.channels < 1 || format.channels > 4 || format.row_bytes() > (1u << 30)) {
    throw HostError("cannot write " + path + ": no PNG can hold a " + std::to_string(format.width) + "x" +
                    std::to_string(format.height) + " image of " + std::to_string(format.channels) + " channels");
  }
  return std::make_unique<PngWriter>(path, format, metadata, options);
}

}  // namespace huehost
