// A plain CreatePng through libspng's encoder, one thread, until the
// parallel writer replaces it.
#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "file_names.h"
#include "host_error.h"
#include "image_io.h"

namespace huehost {

namespace {

// Lowers ASCII letters by hand, so "shot.PNG" passes whatever the locale. A name shorter than four
// bytes is refused before the subtraction below could wrap around.
bool HasPngExtension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".png";
}

// Writes the picture to a temporary beside the output, in the order construct, WriteRows, Finish,
// Commit. Header and metadata are fixed at construction, and the output's own name is touched only
// when Commit renames the temporary.
class SpngWriter final : public ImageWriter {
 public:
  SpngWriter(const std::string& path, const ImageFormat& format, const ImageMetadata& metadata,
             const WriteOptions& options)
      : path_(path), temporary_(path + "." + std::to_string(getpid()) + ".tmp"), format_(format) {
    file_ = OpenFile(temporary_, "wb");
    if (!file_) throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
    ctx_ = spng_ctx_new(SPNG_CTX_ENCODER);
    Check(spng_set_png_file(ctx_, file_));
    // A negative level leaves the encoder's own default in place.
    if (options.compression >= 0) Check(spng_set_option(ctx_, SPNG_IMG_COMPRESSION_LEVEL, options.compression));
    // Indexed by channel count, so 3 gives truecolour; entry 0 only fills the place below the
    // first count.
    static const uint8_t kTypes[] = {0, SPNG_COLOR_TYPE_GRAYSCALE, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,
                                     SPNG_COLOR_TYPE_TRUECOLOR, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA};
    spng_ihdr ihdr{format.width, format.height, 8, kTypes[format.channels], 0, 0, 0};
    Check(spng_set_ihdr(ctx_, &ihdr));
    // An embedded profile wins over the sRGB intent, since PNG advises against carrying both.
    if (!metadata.icc_profile.empty()) {
      spng_iccp iccp{};
      std::snprintf(iccp.profile_name, sizeof iccp.profile_name, "%s",
                    metadata.icc_name.empty() ? "ICC profile" : metadata.icc_name.c_str());
      // The encoder is handed pointers, so the profile, and likewise the Exif block and the texts
      // below, is kept in a member that outlives this constructor.
      profile_ = metadata.icc_profile;
      iccp.profile_len = profile_.size();
      iccp.profile = reinterpret_cast<char*>(profile_.data());
      Check(spng_set_iccp(ctx_, &iccp));
    } else if (metadata.srgb_intent) {
      Check(spng_set_srgb(ctx_, *metadata.srgb_intent));
    }
    if (metadata.gamma) Check(spng_set_gama_int(ctx_, *metadata.gamma));
    if (metadata.chromaticities) {
      const auto& c = *metadata.chromaticities;
      spng_chrm_int chrm{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
      Check(spng_set_chrm_int(ctx_, &chrm));
    }
    if (metadata.density) {
      spng_phys phys{metadata.density->x, metadata.density->y, static_cast<uint8_t>(metadata.density->per_metre)};
      Check(spng_set_phys(ctx_, &phys));
    }
    if (!metadata.exif.empty()) {
      exif_ = metadata.exif;
      spng_exif exif{exif_.size(), reinterpret_cast<char*>(exif_.data())};
      Check(spng_set_exif(ctx_, &exif));
    }
    texts_ = metadata.texts;
    if (!texts_.empty()) {
      std::vector<spng_text> texts;
      for (TextEntry& t : texts_) {
        spng_text s{};
        std::snprintf(s.keyword, sizeof s.keyword, "%s", t.keyword.c_str());
        s.type = t.kind == TextEntry::Kind::kText ? SPNG_TEXT
                 : t.kind == TextEntry::Kind::kCompressedText ? SPNG_ZTXT : SPNG_ITXT;
        s.length = t.text.size();
        s.text = &t.text[0];
        s.compression_flag = t.compressed;
        s.language_tag = &t.language[0];
        s.translated_keyword = &t.translated_keyword[0];
        texts.push_back(s);
      }
      Check(spng_set_text(ctx_, texts.data(), static_cast<uint32_t>(texts.size())));
    }
    // Must follow all the settings above. With no image buffer, progressive mode starts the
    // encoder and leaves the pixels to WriteRows; the finalize flag has the end of the file
    // written after the last row.
    Check(spng_encode_image(ctx_, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    row_.resize(format.row_bytes());
  }

  ~SpngWriter() override {
    if (ctx_) spng_ctx_free(ctx_);
    if (file_) std::fclose(file_);
    // Drops the temporary whenever Commit has not succeeded, even after a good Finish.
    if (!committed_) std::remove(temporary_.c_str());
  }

  // The stride may exceed a row's bytes, as only row_.size() of them are copied. The copy is
  // needed because the input is const and the channels are swapped in place.
  void WriteRows(const uint8_t* rows, std::size_t stride, uint32_t count) override {
    for (uint32_t k = 0; k < count; ++k) {
      const uint8_t* in = rows + k * stride;
      std::memcpy(row_.data(), in, row_.size());
      if (format_.colour()) {
        // Exchanges the first and third channel, so 10 20 30 becomes 30 20 10; a fourth stays put.
        for (std::size_t i = 0; i < row_.size(); i += format_.channels) std::swap(row_[i], row_[i + 2]);
      }
      const int error = spng_encode_row(ctx_, row_.data(), row_.size());
      // SPNG_EOI reports that the last row is in, which is success here.
      if (error != 0 && error != SPNG_EOI) Check(error);
    }
  }

  void Finish(const ImageMetadata&) override {
    spng_ctx_free(ctx_);
    ctx_ = nullptr;
    // fclose flushes what is still buffered, so a full disk may show only now. Both handles are
    // cleared before the throw, which keeps the destructor from releasing them again.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
  }

  void Commit() override {
    // Both names share a directory, so the rename stays within it and replaces an earlier output
    // in one step.
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
      throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
    }
    committed_ = true;
  }

 private:
  void Check(int error) const {
    if (error != 0) throw HostError("cannot write " + path_ + ": " + spng_strerror(error));
  }

  std::string path_, temporary_;
  ImageFormat format_;
  std::FILE* file_ = nullptr;
  spng_ctx* ctx_ = nullptr;
  std::vector<uint8_t> row_, profile_, exif_;
  std::vector<TextEntry> texts_;
  bool committed_ = false;
};

}  // namespace

std::unique_ptr<ImageWriter> CreatePng(const std::string& path, const ImageFormat& format,
                                       const ImageMetadata& metadata, const WriteOptions& options) {
  // Checked before construction, so a refused name creates no temporary.
  if (!HasPngExtension(path)) throw HostError(path + ": output must be a .png file");
  return std::make_unique<SpngWriter>(path, format, metadata, options);
}

}  // namespace huehost
