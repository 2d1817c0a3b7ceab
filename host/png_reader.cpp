// PNG input through libspng, decoded row by row. Every chunk CRC of the
// image and the zlib checksum are checked; a damaged ancillary chunk is
// dropped, as libpng does, while a damaged critical chunk fails the file.
#include <spng.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "host_error.h"
#include "image_readers.h"

namespace huehost {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// PNG stores chunk lengths and CRCs this way: the bytes 0, 0, 0, 13 make 13.
uint32_t BigEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// How rows leave libspng for each kind of file, and what huehost holds
// them as. tRNS becomes an alpha channel, since a turned colour no longer
// matches its transparent key.
struct Layout {
  int fmt;
  int flags;
  int channels;
  bool sixteen;  // the decoded samples are 16-bit, in the machine's order
};

// Chooses by colour type, bit depth and transparency. 16-bit grey stays 16-bit here and is cut
// down by Convert, while 16-bit colour is asked of libspng as 8-bit samples. Palette images come
// out as RGB, or RGBA when they have tRNS.
Layout LayoutOf(const spng_ihdr& ihdr, bool has_trns) {
  const bool deep = ihdr.bit_depth == 16;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      if (deep) return has_trns ? Layout{SPNG_FMT_GA16, SPNG_DECODE_TRNS, 2, true} : Layout{SPNG_FMT_PNG, 0, 1, true};
      return has_trns ? Layout{SPNG_FMT_GA8, SPNG_DECODE_TRNS, 2, false} : Layout{SPNG_FMT_G8, 0, 1, false};
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return {SPNG_FMT_PNG, 0, 2, deep};
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      return {SPNG_FMT_RGBA8, 0, 4, false};
    default:  // truecolour and palette
      return has_trns ? Layout{SPNG_FMT_RGBA8, SPNG_DECODE_TRNS, 4, false} : Layout{SPNG_FMT_RGB8, 0, 3, false};
  }
}

// Call order matters: the constructor reads everything up to the image data, ReadRows must then
// hand out every row, and only then may Finish read the tail. Every byte libspng asks for passes
// through Read, where Track notes the position that Fail later uses to word its message.
class PngReader final : public ImageReader {
 public:
  // Takes ownership of the file, which is closed even if a check below throws, because file_ is
  // already constructed by then.
  PngReader(const std::string& path, std::FILE* file) : path_(path), file_(file) {
    ctx_.reset(spng_ctx_new(0));
    if (!ctx_) throw HostError(path_ + ": out of memory");
    Check(spng_set_crc_action(ctx_.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD));
    // libspng keeps this pointer for its Read calls, so the reader must stay at one address.
    Check(spng_set_png_stream(ctx_.get(), &PngReader::Read, this));
    // Everything before the image data: the header and the metadata.
    Check(spng_decode_chunks(ctx_.get()));
    spng_ihdr ihdr{};
    Check(spng_get_ihdr(ctx_.get(), &ihdr));
    spng_trns trns{};
    layout_ = LayoutOf(ihdr, spng_get_trns(ctx_.get(), &trns) == 0);
    format_.width = ihdr.width;
    format_.height = ihdr.height;
    format_.channels = layout_.channels;
    reduced_from_16_bits_ = ihdr.bit_depth == 16;
    interlaced_ = ihdr.interlace_method != 0;
    std::size_t image_bytes = 0;
    Check(spng_decoded_image_size(ctx_.get(), layout_.fmt, &image_bytes));
    // The decoded row can be longer than the row handed out: 100 pixels of 16-bit grey with alpha
    // take 400 bytes here but 200 in format_.
    decoded_row_bytes_ = image_bytes / ihdr.height;
    ReadMetadata();
    // Marks where the texts found before the image end, for Finish to tell the later ones apart.
    texts_before_ = metadata_.texts.size();
    if (!interlaced_) {
      // With no buffer and the progressive flag this only prepares decoding; ReadRows then fetches
      // the rows one by one. Interlaced files wait for the first ReadRows instead.
      Check(spng_decode_image(ctx_.get(), nullptr, 0, layout_.fmt, layout_.flags | SPNG_DECODE_PROGRESSIVE));
      row_.resize(decoded_row_bytes_);
    }
  }

  void ReadRows(uint8_t* rows, std::size_t stride, uint32_t count) override {
    // next_row_ never exceeds the height, so the subtraction cannot wrap, whereas adding count to
    // next_row_ could.
    if (count > format_.height - next_row_) throw HostError(path_ + ": read past the last row");
    if (interlaced_ && whole_.empty()) {
      // Passes reach every row again, so such a file is decoded at once.
      whole_.resize(decoded_row_bytes_ * format_.height);
      Check(spng_decode_image(ctx_.get(), whole_.data(), whole_.size(), layout_.fmt, layout_.flags));
    }
    for (uint32_t k = 0; k < count; ++k, ++next_row_) {
      const uint8_t* decoded;
      if (interlaced_) {
        decoded = whole_.data() + decoded_row_bytes_ * next_row_;
      } else {
        const int error = spng_decode_row(ctx_.get(), row_.data(), row_.size());
        // SPNG_EOI arrives together with the last row, whose pixels are valid.
        if (error != 0 && error != SPNG_EOI) Fail(error);
        decoded = row_.data();
      }
      Convert(decoded, rows + k * stride);
    }
  }

  void Finish() override {
    if (next_row_ != format_.height) throw HostError(path_ + ": finished before the last row");
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<uint8_t>().swap(whole_);
    // The chunks after the image data, through IEND.
    Check(spng_decode_chunks(ctx_.get()));
    if (!saw_iend_) throw HostError(path_ + ": damaged: the file ends before IEND");
    // libspng returns the earlier texts again along with the new ones, so the list is rebuilt, not
    // extended. With two texts before the image and three in all, only index 2 is marked.
    metadata_.texts.clear();
    ReadTexts();
    for (std::size_t i = texts_before_; i < metadata_.texts.size(); ++i) metadata_.texts[i].after_image = true;
  }

 private:
  // Reports success only for a full read. A short one is recorded as an I/O error or as the end of
  // the file, which Fail checks ahead of libspng's own code.
  static int Read(spng_ctx*, void* user, void* dest, std::size_t length) {
    auto* self = static_cast<PngReader*>(user);
    const std::size_t got = std::fread(dest, 1, length, self->file_.get());
    self->Track(static_cast<const uint8_t*>(dest), got);
    if (got == length) return 0;
    if (std::ferror(self->file_.get())) {
      self->read_errno_ = errno ? errno : EIO;
      return SPNG_IO_ERROR;
    }
    self->ended_ = true;
    return SPNG_IO_EOF;
  }

  // Follows the chunk boundaries in the bytes libspng asks for, so that a
  // message can name the chunk whose CRC failed.
  void Track(const uint8_t* bytes, std::size_t n) {
    // The offset decides what the next bytes are: the 8-byte signature, a chunk's length and type,
    // its data, or its CRC. A header chunk at 8 with 13 bytes of data ends its data at 8 + 8 + 13
    // = 29 and its CRC at 33, where the next chunk starts. One read may span several of these
    // parts, or cover only a piece of one.
    while (n > 0) {
      std::size_t take;
      if (offset_ < 8) {
        take = std::min<uint64_t>(n, 8 - offset_);
      } else if (offset_ < chunk_start_ + 8) {
        const std::size_t at = static_cast<std::size_t>(offset_ - chunk_start_);
        take = std::min<std::size_t>(n, 8 - at);
        // The length and type may arrive in pieces, so they are gathered in header_ until all 8
        // bytes are there.
        std::memcpy(header_ + at, bytes, take);
        if (at + take == 8) {
          data_end_ = chunk_start_ + 8 + BigEndian(header_);
          for (int i = 0; i < 4; ++i) {
            const char c = static_cast<char>(header_[4 + i]);
            // Anything but a letter becomes a question mark, so a damaged type still prints in a
            // message.
            chunk_[i] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '?';
          }
          if (std::memcmp(chunk_, "IEND", 4) == 0) saw_iend_ = true;
        }
      } else if (offset_ < data_end_) {
        take = std::min<uint64_t>(n, data_end_ - offset_);
      } else {
        take = std::min<uint64_t>(n, data_end_ + 4 - offset_);
        // chunk_ changes as soon as the next header has been read; this copy still names the chunk
        // whose CRC was read last.
        std::memcpy(crc_chunk_, chunk_, sizeof chunk_);
        if (offset_ + take == data_end_ + 4) chunk_start_ = data_end_ + 4;
      }
      offset_ += take;
      bytes += take;
      n -= take;
    }
  }

  void Check(int error) const {
    if (error != 0) Fail(error);
  }

  [[noreturn]] void Fail(int error) const {
    // A read error or an early end comes first, because the code libspng reports after one is only
    // its consequence.
    if (read_errno_) throw HostError("cannot read " + path_ + ": " + std::strerror(read_errno_));
    if (ended_) {
      // Once all rows are out, only the tail can be missing. The height test covers the
      // constructor, where both counts are still 0 and the file is simply truncated.
      throw HostError(path_ + (next_row_ == format_.height && format_.height > 0 ? ": damaged: the file ends before IEND"
                                                                                 : ": truncated"));
    }
    switch (error) {
      case SPNG_ECHUNK_CRC:
        throw HostError(path_ + ": damaged: CRC mismatch in " + crc_chunk_);
      case SPNG_EZLIB:
      case SPNG_EIDAT_STREAM:
      case SPNG_EIDAT_TOO_SHORT:
      case SPNG_EFILTER:
        // libspng inflates a chunk before it reaches the chunk's CRC, so a
        // flipped bit shows first as bad data: the CRC names the fault.
        if (!ChunkCrcMatches()) throw HostError(path_ + ": damaged: CRC mismatch in " + chunk_);
        throw HostError(path_ + ": damaged: corrupt image data (" + spng_strerror(error) + ")");
      case SPNG_EMEM:
        throw HostError(path_ + ": out of memory");
      default:
        throw HostError(path_ + ": damaged: " + spng_strerror(error));
    }
  }

  // Reads the chunk being decoded again, from its type to its CRC.
  bool ChunkCrcMatches() const {
    std::FILE* file = file_.get();
    // Returns true whenever the CRC cannot be checked, so that Fail blames it only on evidence.
    // The seek moves the file away from where libspng was reading, so decoding cannot go on
    // afterwards.
    if (offset_ < chunk_start_ + 8 || std::fseek(file, static_cast<long>(chunk_start_ + 4), SEEK_SET) != 0) return true;
    // The CRC covers the type and the data but not the length. For 13 bytes of data starting from
    // chunk offset 8 that is 29 - 8 - 4 = 17 bytes, plus 4 for the stored CRC.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(data_end_ - chunk_start_ - 4) + 4);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return true;
    const std::size_t covered = bytes.size() - 4;
    const uLong crc = crc32(0, bytes.data(), static_cast<uInt>(covered));
    return BigEndian(bytes.data() + covered) == crc;
  }

  void ReadMetadata() {
    spng_ctx* ctx = ctx_.get();
    spng_iccp iccp{};
    if (spng_get_iccp(ctx, &iccp) == 0) {
      metadata_.icc_name = iccp.profile_name;
      // Copied because the profile's memory belongs to the libspng context.
      metadata_.icc_profile.assign(iccp.profile, iccp.profile + iccp.profile_len);
    }
    uint8_t intent = 0;
    if (spng_get_srgb(ctx, &intent) == 0) metadata_.srgb_intent = intent;
    uint32_t gamma = 0;
    if (spng_get_gama_int(ctx, &gamma) == 0) metadata_.gamma = gamma;
    spng_chrm_int chrm{};
    if (spng_get_chrm_int(ctx, &chrm) == 0) {
      metadata_.chromaticities = std::array<uint32_t, 8>{chrm.white_point_x, chrm.white_point_y, chrm.red_x,
                                                         chrm.red_y, chrm.green_x, chrm.green_y,
                                                         chrm.blue_x, chrm.blue_y};
    }
    spng_phys phys{};
    if (spng_get_phys(ctx, &phys) == 0) {
      metadata_.density = ImageMetadata::Density{phys.ppu_x, phys.ppu_y, phys.unit_specifier == 1};
    }
    spng_exif exif{};
    if (spng_get_exif(ctx, &exif) == 0) metadata_.exif.assign(exif.data, exif.data + exif.length);
    ReadTexts();
  }

  void ReadTexts() {
    uint32_t n = 0;
    // The first call, without an array, only asks for the number of texts; the second fills an
    // array of that size.
    if (spng_get_text(ctx_.get(), nullptr, &n) != 0 || n == 0) return;
    std::vector<spng_text> texts(n);
    if (spng_get_text(ctx_.get(), texts.data(), &n) != 0) return;
    for (const spng_text& t : texts) {
      TextEntry entry;
      entry.kind = t.type == SPNG_ZTXT   ? TextEntry::Kind::kCompressedText
                   : t.type == SPNG_ITXT ? TextEntry::Kind::kInternationalText
                                         : TextEntry::Kind::kText;
      entry.keyword = t.keyword;
      entry.text.assign(t.text ? t.text : "", t.text ? t.length : 0);
      if (t.type == SPNG_ITXT) {
        entry.compressed = t.compression_flag != 0;
        entry.language = t.language_tag ? t.language_tag : "";
        entry.translated_keyword = t.translated_keyword ? t.translated_keyword : "";
      }
      metadata_.texts.push_back(std::move(entry));
    }
  }

  // Samples to 8 bits (the high byte of 16) and colour to blue, green, red.
  void Convert(const uint8_t* decoded, uint8_t* out) const {
    const std::size_t samples = format_.row_bytes();
    // LayoutOf sets this only for grey files, so there are no colours to swap. The samples are in
    // the machine's order, so the shift yields the high byte on any machine: 0x1234 becomes 0x12.
    if (layout_.sixteen) {
      const auto* wide = reinterpret_cast<const uint16_t*>(decoded);
      for (std::size_t i = 0; i < samples; ++i) out[i] = static_cast<uint8_t>(wide[i] >> 8);
    } else if (format_.colour()) {
      const std::size_t step = static_cast<std::size_t>(format_.channels);
      // Swaps the outer two samples of each pixel: red 10, green 20, blue 30 is stored as 30, 20,
      // 10. Alpha, if present, stays fourth.
      for (std::size_t i = 0; i < samples; i += step) {
        out[i] = decoded[i + 2];
        out[i + 1] = decoded[i + 1];
        out[i + 2] = decoded[i];
        if (step == 4) out[i + 3] = decoded[i + 3];
      }
    } else {
      std::memcpy(out, decoded, samples);
    }
  }

  std::string path_;
  // Declared before ctx_, so that the context is freed while the file is still open.
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::unique_ptr<spng_ctx, ContextFree> ctx_;
  Layout layout_{};
  bool interlaced_ = false;
  std::size_t decoded_row_bytes_ = 0;
  std::vector<uint8_t> row_;
  // Holds the entire decoded image of an interlaced file; empty until its first ReadRows.
  std::vector<uint8_t> whole_;
  uint32_t next_row_ = 0;
  std::size_t texts_before_ = 0;

  uint64_t offset_ = 0;
  // The first chunk follows the 8-byte signature.
  uint64_t chunk_start_ = 8;
  uint64_t data_end_ = 0;
  uint8_t header_[8] = {};
  char chunk_[5] = "????";
  char crc_chunk_[5] = "????";
  bool saw_iend_ = false;
  bool ended_ = false;
  int read_errno_ = 0;
};

}  // namespace

std::unique_ptr<ImageReader> OpenPngReader(const std::string& path, std::FILE* file) {
  // A 64 KiB buffer lets many small reads by libspng share one system call.
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  return std::make_unique<PngReader>(path, file);
}

}  // namespace huehost
