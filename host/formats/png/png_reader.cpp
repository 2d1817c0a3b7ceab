// PNG input through libspng, decoded row by row. Every chunk CRC of the
// image and the zlib checksum are checked; a damaged ancillary chunk is
// dropped, as libpng does, while a damaged critical chunk fails the file.
#include <spng.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "formats/file_formats.h"
#include "files/file_names.h"
#include "host_error.h"
#include "formats/image_readers.h"
#include "pipeline/row_buffer.h"

namespace huehost {

namespace {

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// How rows leave libspng for each kind of file, and what huehost holds
// them as. tRNS becomes an alpha channel, since a turned colour no longer
// matches its transparent key.
struct Layout {
  int fmt;
  int flags;
  int channels;
  bool sixteen;  // the decoded samples are 16-bit, in the machine's order
  bool palette;  // the decoded samples are the file's packed palette indices
};

Layout LayoutOf(const spng_ihdr& ihdr, bool has_trns) {
  const bool deep = ihdr.bit_depth == 16;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      if (deep) return has_trns ? Layout{SPNG_FMT_GA16, SPNG_DECODE_TRNS, 2, true, false} : Layout{SPNG_FMT_PNG, 0, 1, true, false};
      return has_trns ? Layout{SPNG_FMT_GA8, SPNG_DECODE_TRNS, 2, false, false} : Layout{SPNG_FMT_G8, 0, 1, false, false};
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return {SPNG_FMT_PNG, 0, 2, deep, false};
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      return {SPNG_FMT_RGBA8, 0, 4, false, false};
    case SPNG_COLOR_TYPE_INDEXED:
      // Looked up here, so that an index past the palette is refused.
      return {SPNG_FMT_PNG, 0, has_trns ? 4 : 3, false, true};
    default:  // truecolour
      return has_trns ? Layout{SPNG_FMT_RGBA8, SPNG_DECODE_TRNS, 4, false, false} : Layout{SPNG_FMT_RGB8, 0, 3, false, false};
  }
}

class PngReader final : public ImageReader {
 public:
  PngReader(const std::string& path, std::FILE* file) : path_(path), file_(file) {
    ctx_.reset(spng_ctx_new(0));
    if (!ctx_) throw HostError(path_ + ": does not fit in memory");
    Check(spng_set_crc_action(ctx_.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD));
    Check(spng_set_chunk_limits(ctx_.get(), kMetadataChunkLimit, kMetadataLimit));
    Check(spng_set_png_stream(ctx_.get(), &PngReader::Read, this));
    // Everything before the image data: the header and the metadata.
    Check(spng_decode_chunks(ctx_.get()));
    spng_ihdr ihdr{};
    Check(spng_get_ihdr(ctx_.get(), &ihdr));
    spng_trns trns{};
    const bool has_trns = spng_get_trns(ctx_.get(), &trns) == 0;
    layout_ = LayoutOf(ihdr, has_trns);
    format_.width = ihdr.width;
    format_.height = ihdr.height;
    format_.channels = layout_.channels;
    bit_depth_ = ihdr.bit_depth;
    reduced_from_16_bits_ = ihdr.bit_depth == 16;
    interlaced_ = ihdr.interlace_method != 0;
    if (layout_.palette) ReadPalette(has_trns ? &trns : nullptr);
    std::size_t image_bytes = 0;
    Check(spng_decoded_image_size(ctx_.get(), layout_.fmt, &image_bytes));
    decoded_row_bytes_ = image_bytes / ihdr.height;
    // Adam7 passes reach every row again, so such an image is held whole,
    // its rows stored as the passes reach them: memory follows what the
    // data holds, and an image that could never fit is refused first.
    if (interlaced_ && static_cast<double>(decoded_row_bytes_) * ihdr.height > PhysicalMemory()) {
      throw HostError(path_ + ": does not fit in memory: an interlaced " + std::to_string(ihdr.width) + "x" +
                      std::to_string(ihdr.height) + " image is decoded whole, " + Gigabytes(image_bytes) +
                      ", more than this machine has");
    }
    ReadMetadata();
    texts_before_ = metadata_.texts.size();
    Check(spng_decode_image(ctx_.get(), nullptr, 0, layout_.fmt, layout_.flags | SPNG_DECODE_PROGRESSIVE));
    if (!interlaced_) row_ = RowBuffer(decoded_row_bytes_);
  }

  void ReadRows(uint8_t* rows, std::size_t stride, uint32_t count) override {
    if (count > format_.height - next_row_) throw HostError(path_ + ": read past the last row");
    if (interlaced_ && !decoded_whole_) {
      try {
        DecodeAllPasses();
      } catch (const std::bad_alloc&) {
        passes_.clear();
        throw HostError(path_ + ": does not fit in memory: an interlaced " + std::to_string(format_.width) + "x" +
                        std::to_string(format_.height) + " image is decoded whole");
      }
    }
    for (uint32_t k = 0; k < count; ++k, ++next_row_) {
      const uint8_t* decoded;
      if (interlaced_) {
        RowBuffer& stored = passes_[next_row_];
        if (stored.empty()) stored = RowBuffer(decoded_row_bytes_);
        decoded = stored.data();
      } else {
        const int error = spng_decode_row(ctx_.get(), row_.data(), row_.size());
        if (error != 0 && error != SPNG_EOI) Fail(error);
        decoded = row_.data();
      }
      Convert(decoded, rows + k * stride);
      if (interlaced_) passes_[next_row_] = RowBuffer();
    }
  }

  void Finish() override {
    if (next_row_ != format_.height) throw HostError(path_ + ": finished before the last row");
    std::vector<RowBuffer>().swap(passes_);
    // The chunks after the image data, through IEND.
    Check(spng_decode_chunks(ctx_.get()));
    if (!saw_iend_) throw HostError(path_ + ": damaged: the file ends before IEND");
    // libspng takes an IEND whose CRC the file cuts short.
    if (!iend_whole_) throw HostError(path_ + ": truncated: the file ends inside IEND");
    metadata_.texts.clear();
    ReadTexts();
    for (std::size_t i = texts_before_; i < metadata_.texts.size(); ++i) metadata_.texts[i].after_image = true;
  }

 private:
  static double PhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) : 1e300;
  }

  static std::string Gigabytes(std::size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
  }

  // Every pass of an interlaced image, each row stored once a pass reaches it.
  void DecodeAllPasses() {
    decoded_whole_ = true;
    for (;;) {
      spng_row_info info{};
      int error = spng_get_row_info(ctx_.get(), &info);
      if (error == SPNG_EOI) break;
      if (error != 0) Fail(error);
      if (info.row_num >= format_.height) Fail(SPNG_EINTERNAL);
      if (passes_.size() <= info.row_num) passes_.resize(static_cast<std::size_t>(info.row_num) + 1);
      RowBuffer& stored = passes_[info.row_num];
      if (stored.empty()) stored = RowBuffer(decoded_row_bytes_);
      error = spng_decode_row(ctx_.get(), stored.data(), stored.size());
      if (error == SPNG_EOI) break;
      if (error != 0) Fail(error);
    }
    passes_.resize(format_.height);
  }

  void ReadPalette(const spng_trns* trns) {
    spng_plte plte{};
    Check(spng_get_plte(ctx_.get(), &plte));
    palette_size_ = plte.n_entries;
    for (uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
      uint8_t* entry = palette_[i];
      entry[0] = plte.entries[i].blue;
      entry[1] = plte.entries[i].green;
      entry[2] = plte.entries[i].red;
      entry[3] = trns && i < trns->n_type3_entries ? trns->type3_alpha[i] : 255;
    }
  }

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
    while (n > 0) {
      std::size_t take;
      if (offset_ < 8) {
        take = std::min<uint64_t>(n, 8 - offset_);
      } else if (offset_ < chunk_start_ + 8) {
        const std::size_t at = static_cast<std::size_t>(offset_ - chunk_start_);
        take = std::min<std::size_t>(n, 8 - at);
        std::memcpy(header_ + at, bytes, take);
        if (at + take == 8) {
          data_end_ = chunk_start_ + 8 + BigEndian(header_);
          for (int i = 0; i < 4; ++i) {
            const char c = static_cast<char>(header_[4 + i]);
            chunk_[i] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '?';
          }
          if (std::memcmp(chunk_, "IEND", 4) == 0) saw_iend_ = true;
        }
      } else if (offset_ < data_end_) {
        take = std::min<uint64_t>(n, data_end_ - offset_);
        for (std::size_t i = 0; i < take; ++i) {
          const uint64_t at = offset_ + i;
          if (chunk_start_ == 8 && at >= 16 && at < 26) ihdr_[at - 16] = bytes[i];
        }
      } else {
        take = std::min<uint64_t>(n, data_end_ + 4 - offset_);
        std::memcpy(crc_chunk_, chunk_, sizeof chunk_);
        if (offset_ + take == data_end_ + 4) {
          chunk_start_ = data_end_ + 4;
          if (std::memcmp(chunk_, "IEND", 4) == 0) iend_whole_ = true;
        }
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
    if (read_errno_) throw HostError("cannot read " + path_ + ": " + std::strerror(read_errno_));
    if (ended_) {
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
        throw HostError(path_ + ": does not fit in memory");
      case SPNG_ECHUNK_LIMITS:
        throw HostError(MetadataPastLimit(path_, chunk_));
      case SPNG_EOVERFLOW:
        if (RowBytesInFile() >= UINT32_MAX) {
          throw HostError(path_ + ": its rows of " + std::to_string(BigEndian(ihdr_)) + " pixels (" +
                          std::to_string(RowBytesInFile()) + " bytes) reach the 4 GiB a row that huehost reads");
        }
        throw HostError(path_ + ": damaged: " + spng_strerror(error));
      default:
        throw HostError(path_ + ": damaged: " + spng_strerror(error));
    }
  }

  // The bytes of a row as the file stores them, from the IHDR seen.
  uint64_t RowBytesInFile() const {
    static const int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
    const int type = ihdr_[9];
    const uint64_t bits = static_cast<uint64_t>(BigEndian(ihdr_)) * ihdr_[8] * (type <= 6 ? kSamples[type] : 0);
    return (bits + 7) / 8;
  }

  // Reads the chunk being decoded again, from its type to its CRC, a piece
  // at a time (its length is the file's word).
  bool ChunkCrcMatches() const {
    std::FILE* file = file_.get();
    if (offset_ < chunk_start_ + 8 || std::fseek(file, static_cast<long>(chunk_start_ + 4), SEEK_SET) != 0) return true;
    uLong crc = crc32(0, nullptr, 0);
    uint8_t piece[1 << 14];
    for (uint64_t left = data_end_ - chunk_start_ - 4; left > 0;) {
      const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(left, sizeof piece));
      if (std::fread(piece, 1, take, file) != take) return true;
      crc = crc32(crc, piece, static_cast<uInt>(take));
      left -= take;
    }
    uint8_t stored[4];
    if (std::fread(stored, 1, 4, file) != 4) return true;
    return BigEndian(stored) == crc;
  }

  void ReadMetadata() {
    spng_ctx* ctx = ctx_.get();
    spng_iccp iccp{};
    if (spng_get_iccp(ctx, &iccp) == 0) {
      metadata_.icc_name = iccp.profile_name;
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

  // Samples to 8 bits (the high byte of 16) and colour to blue, green, red;
  // palette indices looked up, refused past the palette's end as libpng does.
  void Convert(const uint8_t* decoded, uint8_t* out) const {
    const std::size_t samples = format_.row_bytes();
    if (layout_.palette) {
      const int depth = bit_depth_;
      const unsigned mask = (1u << depth) - 1;
      const std::size_t step = static_cast<std::size_t>(format_.channels);
      for (uint32_t x = 0; x < format_.width; ++x) {
        const std::size_t bit = static_cast<std::size_t>(x) * depth;
        const unsigned index = (decoded[bit / 8] >> (8 - depth - bit % 8)) & mask;
        if (index >= palette_size_) {
          throw HostError(path_ + ": damaged: palette index " + std::to_string(index) + " past the " +
                          std::to_string(palette_size_) + " colours of PLTE (row " + std::to_string(next_row_) + ")");
        }
        std::memcpy(out + x * step, palette_[index], step);
      }
    } else if (layout_.sixteen) {
      const auto* wide = reinterpret_cast<const uint16_t*>(decoded);
      for (std::size_t i = 0; i < samples; ++i) out[i] = static_cast<uint8_t>(wide[i] >> 8);
    } else if (format_.colour()) {
      const std::size_t step = static_cast<std::size_t>(format_.channels);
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
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::unique_ptr<spng_ctx, ContextFree> ctx_;
  Layout layout_{};
  int bit_depth_ = 8;
  bool interlaced_ = false;
  std::size_t decoded_row_bytes_ = 0;
  RowBuffer row_;
  bool decoded_whole_ = false;
  std::vector<RowBuffer> passes_;  // an interlaced image's rows, by row number
  uint8_t palette_[256][4] = {};               // blue, green, red, alpha
  uint32_t palette_size_ = 0;
  uint32_t next_row_ = 0;
  std::size_t texts_before_ = 0;

  uint64_t offset_ = 0;
  uint64_t chunk_start_ = 8;
  uint64_t data_end_ = 0;
  uint8_t header_[8] = {};
  char chunk_[5] = "????";
  char crc_chunk_[5] = "????";
  uint8_t ihdr_[10] = {};  // IHDR's width to its colour type, as the file has them
  bool saw_iend_ = false;
  bool iend_whole_ = false;
  bool ended_ = false;
  int read_errno_ = 0;
};

}  // namespace

std::unique_ptr<ImageReader> OpenPngReader(const std::string& path, std::FILE* file) {
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  try {
    return std::make_unique<PngReader>(path, file);
  } catch (const std::bad_alloc&) {
    throw HostError(path + ": does not fit in memory");
  }
}

}  // namespace huehost
