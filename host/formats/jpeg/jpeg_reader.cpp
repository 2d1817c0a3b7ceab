// JPEG input through libjpeg-turbo. What libjpeg only warns about (corrupt
// data, a premature end) fails the file here, as a damaged PNG does.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/file_formats.h"
#include "files/file_names.h"
#include "host_error.h"
#include "formats/image_readers.h"
#include "formats/jpeg/jpeg_errors.h"
#include "pipeline/row_buffer.h"

namespace huehost {

namespace {

// Decodes a JPEG into rows of 8-bit grey or of blue, green, red. The constructor reads the header,
// takes the metadata from the saved markers, picks the output colours and starts decompression, so
// the format is known before a row is asked for. ReadRows then hands out rows strictly downwards,
// and Finish must follow the last one. Calls that can fail on the file's data run inside Guarded,
// where a libjpeg error, or a warning (a level below zero here), lands as a longjmp and leaves as
// a HostError.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) JpegErrors::Exit(cinfo);  // a warning: the data is damaged
}

// Destroyed even when the reader's constructor throws.
struct Decompressor {
  Decompressor() {
    // The error manager goes in first, because jpeg_create_decompress already reports through it;
    // the call clears the rest of the struct but keeps err.
    cinfo.err = errors.Manager(EmitMessage);
    jpeg_create_decompress(&cinfo);
  }
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
  // A copy's cinfo.err would still point into the errors of the object it was copied from.
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  JpegErrors errors{};
  jpeg_decompress_struct cinfo{};
};

constexpr unsigned kIccMarker = JPEG_APP0 + 2;
constexpr unsigned kExifMarker = JPEG_APP0 + 1;

class JpegReader final : public ImageReader {
 public:
  JpegReader(const std::string& path, std::FILE* file) : path_(path), file_(file) {
    Guarded([this] {
      jpeg_stdio_src(&cinfo_, file_.get());
      // libjpeg drops APP markers unless told to keep them before the header is read. 0xFFFF is
      // above any marker's data length, so none is cut short.
      jpeg_save_markers(&cinfo_, kIccMarker, 0xFFFF);
      jpeg_save_markers(&cinfo_, kExifMarker, 0xFFFF);
      jpeg_read_header(&cinfo_, TRUE);
    });
    ReadMetadata();
    // Tested on the file's own colour space, since out_color_space is not chosen until the switch
    // below.
    if ((cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK) &&
        IsCmykProfile(metadata_.icc_profile)) {
      // The rows are converted to RGB without it, so it would mislabel them.
      metadata_.icc_profile.clear();
      metadata_.icc_name.clear();
      dropped_cmyk_profile_ = true;
    }
    switch (cinfo_.jpeg_color_space) {
      case JCS_GRAYSCALE:
        cinfo_.out_color_space = JCS_GRAYSCALE;
        format_.channels = 1;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        // libjpeg turns YCCK into CMYK but neither of them into RGB, so four samples are decoded
        // per pixel and CmykToBgr makes the three that callers get.
        cinfo_.out_color_space = JCS_CMYK;
        format_.channels = 3;
        cmyk_ = true;
        break;
      default:
        cinfo_.out_color_space = JCS_EXT_BGR;
        format_.channels = 3;
        break;
    }
    Guarded([this] { jpeg_start_decompress(&cinfo_); });
    format_.width = cinfo_.output_width;
    format_.height = cinfo_.output_height;
    if (cmyk_) cmyk_row_ = RowBuffer(static_cast<std::size_t>(format_.width) * 4);
  }

  void ReadRows(uint8_t* rows, std::size_t stride, uint32_t count) override {
    // output_scanline counts the rows already decoded. With 100 rows and 90 read, a count of 10
    // passes and 11 is refused before anything is written to rows.
    if (count > format_.height - cinfo_.output_scanline) throw HostError(path_ + ": read past the last row");
    for (uint32_t k = 0; k < count; ++k) {
      uint8_t* out = rows + k * stride;
      JSAMPROW row = cmyk_ ? cmyk_row_.data() : out;
      Guarded([this, &row] { jpeg_read_scanlines(&cinfo_, &row, 1); });
      if (cmyk_) CmykToBgr(out);
    }
  }

  void Finish() override {
    if (cinfo_.output_scanline != format_.height) throw HostError(path_ + ": finished before the last row");
    // Reads on to the end-of-image marker, so damage after the last row still fails the file.
    Guarded([this] { jpeg_finish_decompress(&cinfo_); });
  }

 private:
  // Runs one libjpeg call; its errors and warnings become a HostError.
  template <typename Call>
  void Guarded(const Call& call) {
    // Set anew for each call, since a longjmp may only return to a frame that is still running.
    // The jump runs no destructors, so a call passed in must not create objects that need them.
    if (setjmp(errors_.jump) != 0) {
      // Asked first: libjpeg takes a failed read for an early end of file, and would have the file
      // called damaged.
      if (std::ferror(file_.get())) throw HostError("cannot read " + path_);
      if (errors_.manager.msg_code == JERR_OUT_OF_MEMORY) throw HostError(path_ + ": does not fit in memory");
      throw HostError(path_ + ": damaged: " + errors_.message);
    }
    call();
  }

  void ReadMetadata() {
    JOCTET* icc = nullptr;
    unsigned int icc_length = 0;
    bool have_icc = false;
    Guarded([&] { have_icc = jpeg_read_icc_profile(&cinfo_, &icc, &icc_length); });
    if (have_icc && icc) {
      // A JPEG stores no name for its profile, so a fixed one is given.
      metadata_.icc_name = "ICC profile";
      metadata_.icc_profile.assign(icc, icc + icc_length);
    }
    // libjpeg allocates the joined profile with malloc and leaves it to the caller; without a
    // profile this frees null.
    std::free(icc);
    for (jpeg_saved_marker_ptr m = cinfo_.marker_list; m; m = m->next) {
      // APP1 also carries other data, such as XMP, so the six-byte prefix decides, after the
      // length shows it is there. The first Exif block with content wins.
      if (m->marker == kExifMarker && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0 &&
          metadata_.exif.empty()) {
        metadata_.exif.assign(m->data + 6, m->data + m->data_length);
      }
    }
    const jpeg_component_info* c = cinfo_.comp_info;
    // With both chroma components at 1x1, the luma factors alone give the subsampling: 2x2 is
    // 4:2:0, 1x1 is 4:4:4. Other layouts are left unrecorded. The component count is tested before
    // c[1] and c[2] are touched.
    if (cinfo_.jpeg_color_space == JCS_YCbCr && cinfo_.num_components == 3 && c[1].h_samp_factor == 1 &&
        c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1) {
      metadata_.jpeg_sampling = ImageMetadata::Sampling{static_cast<uint8_t>(c[0].h_samp_factor),
                                                        static_cast<uint8_t>(c[0].v_samp_factor)};
    }
    if (cinfo_.saw_JFIF_marker && cinfo_.X_density > 0 && cinfo_.Y_density > 0) {
      const uint32_t x = cinfo_.X_density, y = cinfo_.Y_density;
      switch (cinfo_.density_unit) {
        case 1:  // per inch, to per metre as pHYs holds it
          // An inch is 0.0254 m, so this is x / 0.0254 with half the divisor added to round: 72
          // gives 720127 / 254 = 2835. The 16-bit densities keep the product within 32 bits.
          metadata_.density = ImageMetadata::Density{(x * 10000 + 127) / 254, (y * 10000 + 127) / 254, true};
          break;
        case 2:  // per centimetre
          metadata_.density = ImageMetadata::Density{x * 100, y * 100, true};
          break;
        default:  // an aspect ratio alone, worth keeping only when not square
          if (x != y) metadata_.density = ImageMetadata::Density{x, y, false};
          break;
      }
    }
  }

  // Adobe's files store CMYK inverted; either way a plain conversion
  // without a colour profile.
  void CmykToBgr(uint8_t* out) const {
    const bool inverted = cinfo_.saw_Adobe_marker;
    for (uint32_t x = 0; x < format_.width; ++x) {
      const uint8_t* p = cmyk_row_.data() + 4 * static_cast<std::size_t>(x);
      unsigned c = p[0], m = p[1], y = p[2], k = p[3];
      // Brings both kinds to the inverted form, where 255 means no ink. Plain 0, 255, 255, 0
      // becomes 255, 0, 0, 255, which comes out as pure red.
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      out[3 * x] = static_cast<uint8_t>(y * k / 255);
      out[3 * x + 1] = static_cast<uint8_t>(m * k / 255);
      out[3 * x + 2] = static_cast<uint8_t>(c * k / 255);
    }
  }

  std::string path_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  Decompressor decompressor_;
  // Declared after decompressor_, as these references bind to its members while the reader is
  // being built.
  jpeg_decompress_struct& cinfo_ = decompressor_.cinfo;
  JpegErrors& errors_ = decompressor_.errors;
  bool cmyk_ = false;
  RowBuffer cmyk_row_;
};

}  // namespace

// The stream must stand at the JPEG's first byte, and the reader closes it. A bad_alloc from the
// reader's own buffers gets the same message as libjpeg's out-of-memory error.
std::unique_ptr<ImageReader> OpenJpegReader(const std::string& path, std::FILE* file) {
  try {
    return std::make_unique<JpegReader>(path, file);
  } catch (const std::bad_alloc&) {
    throw HostError(path + ": does not fit in memory");
  }
}

}  // namespace huehost
