// CreateJpeg through libjpeg-turbo, a band of rows at a time. With Huffman
// tables made for the image, libjpeg holds its DCT coefficients until the
// last row, then codes them; past kJpegTablesMemory it codes each MCU row
// as it fills, with the standard tables, and memory stays small.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "formats/file_writer.h"
#include "host_error.h"
#include "formats/image_writers.h"
#include "formats/jpeg/jpeg_errors.h"
#include "files/output_file.h"

namespace huehost {

namespace {

// Compresses rows of grey or blue, green, red into a JPEG file. The constructor sets the
// parameters, starts compression and writes the metadata markers; WriteRows feeds the pixels and
// Finish completes the stream. libjpeg fills the buffer in Destination, whose callbacks pass it to
// the output file each time it is full and once more at the end. A failed write is kept as an
// exception, carried past libjpeg by longjmp and thrown again in Guarded.
constexpr std::size_t kOutputBuffer = 1 << 16;

// Warnings and trace messages do not stop a write; errors take the longjmp route instead.
void IgnoreMessage(j_common_ptr, int) {}

// Anything below 1 means the default, and anything above 100 becomes 100: 0 gives
// kDefaultJpegQuality, 150 gives 100, 85 stays.
int QualityOf(int asked) { return asked < 1 ? kDefaultJpegQuality : std::min(asked, 100); }

// An image exactly at the bound still gets its own tables. The quality must have been through
// QualityOf, as the chroma sampling, and so the size, can depend on it.
bool StandardTables(const ImageFormat& format, const ImageMetadata& metadata, int quality) {
  return JpegCoefficientBytes(format, ChromaSamplingFor(metadata, quality)) > kJpegTablesMemory;
}

// The compressed bytes go to the output file; its failures (a HostError)
// go round libjpeg's frames as `failure`.
struct Destination {
  // Must stay the first member: libjpeg hands back a pointer to it, which the callbacks cast to
  // the whole Destination.
  jpeg_destination_mgr manager;
  OutputFile* file;
  std::vector<JOCTET> buffer;
  std::exception_ptr failure;
};

std::jmp_buf& JumpOf(j_compress_ptr cinfo) { return reinterpret_cast<JpegErrors*>(cinfo->err)->jump; }

// libjpeg calls this as compression starts, and EmptyOutputBuffer calls it to begin the buffer
// again.
void InitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->manager.next_output_byte = d->buffer.data();
  d->manager.free_in_buffer = d->buffer.size();
}

bool WriteOut(j_compress_ptr cinfo, std::size_t size) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  try {
    d->file->Write(d->buffer.data(), size);
    // No exception may unwind through libjpeg's C frames, so each is caught and stored. The caller
    // does the longjmp, once the handler here has ended.
    return true;
  } catch (...) {
    d->failure = std::current_exception();
    return false;
  }
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  // The whole buffer is due whatever free_in_buffer says, as libjpeg does not keep it up to date
  // for this call.
  if (!WriteOut(cinfo, d->buffer.size())) std::longjmp(JumpOf(cinfo), 1);
  InitDestination(cinfo);
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  // Only the filled part goes out: with 60000 of 65536 bytes free, 5536 are written.
  if (!WriteOut(cinfo, d->buffer.size() - d->manager.free_in_buffer)) {
    std::longjmp(JumpOf(cinfo), 1);
  }
}

// Destroyed even when the writer's constructor throws.
struct Compressor {
  Compressor() {
    cinfo.err = errors.Manager(IgnoreMessage);
    jpeg_create_compress(&cinfo);
  }
  ~Compressor() { jpeg_destroy_compress(&cinfo); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  JpegErrors errors{};
  jpeg_compress_struct cinfo{};
};

class JpegWriter final : public FileWriter {
 public:
  JpegWriter(const std::string& path, const ImageFormat& format, const ImageMetadata& metadata,
             const WriteOptions& options)
      : FileWriter(path, format, options) {
    destination_.manager.init_destination = InitDestination;
    destination_.manager.empty_output_buffer = EmptyOutputBuffer;
    destination_.manager.term_destination = TermDestination;
    destination_.file = &file_;
    destination_.buffer.resize(kOutputBuffer);
    const int quality = QualityOf(options.quality);
    const JfifDensity density = JfifDensityOf(metadata);
    // Built outside Guarded, since a longjmp out of the lambda would skip the vector's destructor.
    const std::vector<uint8_t> segments = MetadataSegments(metadata);
    Guarded([&] {
      cinfo_.dest = &destination_.manager;
      cinfo_.image_width = format.width;
      cinfo_.image_height = format.height;
      cinfo_.input_components = format.channels;
      cinfo_.in_color_space = format.channels == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
      // Needs in_color_space set, and resets sampling, coding and density, so those are assigned
      // after it.
      jpeg_set_defaults(&cinfo_);
      jpeg_set_quality(&cinfo_, quality, TRUE);
      const ChromaSampling sampling = ChromaSamplingFor(metadata, quality);
      // The defaults leave chroma at 1x1, so the luma factors alone set the ratio: 2x2 halves
      // chroma both ways.
      cinfo_.comp_info[0].h_samp_factor = sampling.h;
      cinfo_.comp_info[0].v_samp_factor = sampling.v;
      cinfo_.optimize_coding = StandardTables(format, metadata, quality) ? FALSE : TRUE;
      cinfo_.write_JFIF_header = TRUE;
      cinfo_.density_unit = density.unit;
      cinfo_.X_density = density.x;
      cinfo_.Y_density = density.y;
      // Markers may be written only between this call and the first row.
      jpeg_start_compress(&cinfo_, TRUE);
      // The segments are whole markers; libjpeg writes each one's data.
      for (std::size_t at = 0; at < segments.size();) {
        // The big-endian length counts its own two bytes but not the two of the marker. For FF E1
        // 00 10 it is 16: 14 data bytes start at offset 4, and the next segment at 18.
        const std::size_t length = static_cast<std::size_t>(segments[at + 2]) << 8 | segments[at + 3];
        jpeg_write_marker(&cinfo_, segments[at + 1], &segments[at + 4], static_cast<unsigned>(length - 2));
        at += 2 + length;
      }
    });
  }

  void WriteRows(const uint8_t* rows, std::size_t stride, uint32_t count) override {
    CheckRowsFit(count);
    pointers_.resize(count);
    // libjpeg's row type is not const, but compression only reads the samples.
    for (uint32_t k = 0; k < count; ++k) pointers_[k] = const_cast<JSAMPROW>(rows + k * stride);
    Guarded([&] {
      // One call may take fewer rows than offered, so the rest are offered again.
      for (uint32_t done = 0; done < count;) done += jpeg_write_scanlines(&cinfo_, &pointers_[done], count - done);
    });
    rows_given_ += count;
  }

  // The metadata is ignored here because its markers went out in the constructor. With tables made
  // for the image, the coding itself happens in jpeg_finish_compress, so a write can still fail at
  // this point.
  void Finish(const ImageMetadata&) override {
    if (!Unfinished()) return;
    Guarded([&] { jpeg_finish_compress(&cinfo_); });
    Finished();
  }

 private:
  // Runs libjpeg calls; their errors become a HostError.
  template <typename Call>
  void Guarded(const Call& call) {
    if (setjmp(errors_.jump) != 0) {
      // Comes first because the callbacks jump without setting a libjpeg message; the file's own
      // error is the one to report.
      if (destination_.failure) std::rethrow_exception(destination_.failure);
      Fail(errors_.message);
    }
    call();
  }

  // Declared before compressor_, so it outlives the compressor, which points to it.
  Destination destination_{};
  Compressor compressor_;
  jpeg_compress_struct& cinfo_ = compressor_.cinfo;
  JpegErrors& errors_ = compressor_.errors;
  std::vector<JSAMPROW> pointers_;
};

}  // namespace

// Empty when the image gets its own tables. Uses the same QualityOf and StandardTables as the
// writer, so the two agree. The shift rounds down to whole MiB: 300000000 bytes show as 286.
std::string JpegStandardTablesReason(const ImageFormat& format, const ImageMetadata& metadata, int quality) {
  const int q = QualityOf(quality);
  if (!StandardTables(format, metadata, q)) return "";
  const uint64_t mb = JpegCoefficientBytes(format, ChromaSamplingFor(metadata, q)) >> 20;
  return "tables made for it, a few per cent smaller, would hold its " + std::to_string(mb) +
         " MiB of coefficients in memory, past huehost's bound of " + std::to_string(kJpegTablesMemory >> 20) + " MiB";
}

std::unique_ptr<ImageWriter> CreateJpeg(const std::string& path, const ImageFormat& format,
                                        const ImageMetadata& metadata, const WriteOptions& options) {
  // Checked before the writer, and the FileWriter beneath it, is built.
  CheckJpegFormat(path, format, options);
  return std::make_unique<JpegWriter>(path, format, metadata, options);
}

}  // namespace huehost
