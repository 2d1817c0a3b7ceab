// OpenImage on Windows, through the system's Windows Imaging Component. The
// PNG writer is the portable one on zlib (png_writer.cpp): WIC's PNG encoder
// has no grey+alpha pixel format, and Wine's writes no metadata but pHYs.
#include "formats/image_readers.h"

#include <windows.h>
#include <wincodec.h>
// The metadata format GUIDs are in no import library: defined here.
#include <initguid.h>
#include <wincodecsdk.h>
#include <wrl/client.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/file_formats.h"
#include "files/file_names.h"
#include "host_error.h"
#include "windows_text.h"
#include "windows/wic_platform.h"
#include "windows/windows_input.h"

namespace huehost {

namespace {

using Microsoft::WRL::ComPtr;

ComPtr<IWICImagingFactory> Factory() {
  EnterCom();
  ComPtr<IWICImagingFactory> factory;
  const HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_PPV_ARGS(&factory));
  if (FAILED(result)) throw HostError("cannot start the Windows Imaging Component (" + Hex(result) + ")");
  return factory;
}

// Owns a PROPVARIANT that a metadata call filled.
struct Variant : PROPVARIANT {
  Variant() { PropVariantInit(this); }
  ~Variant() { PropVariantClear(this); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

std::string Narrow(const Variant& v) {
  if (v.vt == VT_LPSTR && v.pszVal) return v.pszVal;
  if (v.vt == VT_LPWSTR && v.pwszVal) return hueh::Utf8FromWide(v.pwszVal);
  return {};
}

std::optional<uint32_t> Unsigned(const Variant& v) {
  switch (v.vt) {
    case VT_UI1: return v.bVal;
    case VT_UI2: return v.uiVal;
    case VT_UI4: return v.ulVal;
    default: return std::nullopt;
  }
}

// A compressed chunk that inflates past kMetadataChunkLimit.
struct ChunkPastLimit {
  std::string type;
};

// zlib data of a zTXt or a compressed iTXt; nullopt if it does not inflate.
// Throws ChunkPastLimit rather than inflate past the metadata limit.
std::optional<std::string> Inflate(const uint8_t* data, std::size_t size, const char* type) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int status = Z_OK;
  while (status == Z_OK) {
    char piece[16384];
    z.next_out = reinterpret_cast<Bytef*>(piece);
    z.avail_out = sizeof piece;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(piece, sizeof piece - z.avail_out);
    if (out.size() > kMetadataChunkLimit) {
      inflateEnd(&z);
      throw ChunkPastLimit{type};
    }
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// Splits a chunk body at its next NUL from `at`; false if there is none.
bool Field(const std::string& body, std::size_t& at, std::string& field) {
  const std::size_t end = body.find('\0', at);
  if (end == std::string::npos) return false;
  field = body.substr(at, end - at);
  at = end + 1;
  return true;
}

// A chunk that the codec hands over unparsed (Wine does so for iCCP, sRGB,
// zTXt, iTXt and eXIf): its length, type, body and CRC, as in the file. One
// whose CRC does not match is dropped, as libpng drops a damaged ancillary
// chunk.
void AddRawChunk(const uint8_t* chunk, std::size_t size, ImageMetadata& m) {
  if (size < 12 || BigEndian(chunk) != size - 12) return;
  if (crc32(0, chunk + 4, static_cast<uInt>(size - 8)) != BigEndian(chunk + size - 4)) return;
  const std::string type(reinterpret_cast<const char*>(chunk) + 4, 4);
  const std::string body(reinterpret_cast<const char*>(chunk) + 8, size - 12);
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
  std::size_t at = 0;
  TextEntry text;
  if (type == "iCCP") {
    Field(body, at, m.icc_name);  // the profile itself comes from the colour contexts
  } else if (type == "sRGB" && body.size() == 1) {
    m.srgb_intent = bytes[0];
  } else if (type == "eXIf") {
    m.exif.assign(bytes, bytes + body.size());
  } else if (type == "zTXt" && Field(body, at, text.keyword) && at < body.size() && bytes[at] == 0) {
    const std::optional<std::string> inflated = Inflate(bytes + at + 1, body.size() - at - 1, "zTXt");
    if (!inflated) return;
    text.kind = TextEntry::Kind::kCompressedText;
    text.text = *inflated;
    m.texts.push_back(text);
  } else if (type == "iTXt" && Field(body, at, text.keyword) && at + 2 <= body.size()) {
    text.kind = TextEntry::Kind::kInternationalText;
    text.compressed = bytes[at] != 0;
    at += 2;
    if (!Field(body, at, text.language) || !Field(body, at, text.translated_keyword)) return;
    if (text.compressed) {
      const std::optional<std::string> inflated = Inflate(bytes + at, body.size() - at, "iTXt");
      if (!inflated) return;
      text.text = *inflated;
    } else {
      text.text = body.substr(at);
    }
    m.texts.push_back(text);
  }
}

// One metadata block of a PNG frame, parsed by the codec or raw.
void AddBlock(IWICMetadataReader& block, ImageMetadata& m) {
  GUID format{};
  UINT count = 0;
  if (FAILED(block.GetMetadataFormat(&format)) || FAILED(block.GetCount(&count))) return;
  TextEntry itxt;
  itxt.kind = TextEntry::Kind::kInternationalText;
  std::array<uint32_t, 8> chromaticities{};
  UINT chromaticities_found = 0;
  static const wchar_t* const kChromaticityNames[8] = {L"WhitePointX", L"WhitePointY", L"RedX",  L"RedY",
                                                       L"GreenX",      L"GreenY",      L"BlueX", L"BlueY"};
  for (UINT i = 0; i < count; ++i) {
    Variant scheme, id, value;
    if (FAILED(block.GetValueByIndex(i, &scheme, &id, &value))) continue;
    const std::string name = Narrow(id);
    if (format == GUID_MetadataFormatChunktEXt) {
      TextEntry text;
      text.keyword = name;
      text.text = Narrow(value);
      m.texts.push_back(text);
    } else if (format == GUID_MetadataFormatChunkgAMA) {
      if (name == "ImageGamma") m.gamma = Unsigned(value);
    } else if (format == GUID_MetadataFormatChunkcHRM) {
      for (int k = 0; k < 8; ++k) {
        if (id.vt == VT_LPWSTR && std::wcscmp(id.pwszVal, kChromaticityNames[k]) == 0 && Unsigned(value)) {
          chromaticities[static_cast<std::size_t>(k)] = *Unsigned(value);
          ++chromaticities_found;
        }
      }
    } else if (format == GUID_MetadataFormatChunksRGB) {
      if (name == "RenderingIntent") m.srgb_intent = Unsigned(value);
    } else if (format == GUID_MetadataFormatChunkiCCP) {
      if (name == "ProfileName") m.icc_name = Narrow(value);
    } else if (format == GUID_MetadataFormatChunkiTXt) {
      if (name == "Keyword") itxt.keyword = Narrow(value);
      if (name == "CompressionFlag") itxt.compressed = Unsigned(value).value_or(0) != 0;
      if (name == "LanguageTag") itxt.language = Narrow(value);
      if (name == "TranslatedKeyword") itxt.translated_keyword = Narrow(value);
      if (name == "TextEntry") itxt.text = Narrow(value);
    } else if (format == GUID_MetadataFormatUnknown && value.vt == VT_BLOB) {
      AddRawChunk(value.blob.pBlobData, value.blob.cbSize, m);
    }
  }
  if (format == GUID_MetadataFormatChunkcHRM && chromaticities_found == 8) m.chromaticities = chromaticities;
  if (format == GUID_MetadataFormatChunkiTXt && !itxt.keyword.empty()) m.texts.push_back(itxt);
}

enum class Container { kPng, kJpeg };

struct Signature {
  Container container;
  int png_depth = 0;   // IHDR bit depth
  int png_type = -1;   // IHDR colour type
};

// Where the zlib data of an iCCP, zTXt or iTXt body starts; npos when it
// holds none (an uncompressed iTXt) or is malformed, which the codec judges.
std::size_t CompressedStart(const std::string& type, const std::vector<uint8_t>& body) {
  const auto nul = [&body](std::size_t from) {
    for (std::size_t i = from; i < body.size(); ++i) {
      if (body[i] == 0) return i;
    }
    return std::string::npos;
  };
  std::size_t at = nul(0);  // the keyword (or profile name), then the method
  if (at == std::string::npos) return at;
  if (type != "iTXt") return at + 2;
  if (at + 2 >= body.size() || body[at + 1] == 0) return std::string::npos;  // not compressed
  at = nul(at + 3);  // the language tag
  if (at == std::string::npos) return at;
  at = nul(at + 1);  // the translated keyword
  return at == std::string::npos ? at : at + 1;
}

// Walks a PNG's chunks to IEND before the codec sees it, for what the
// codec may not check: a compressed metadata chunk that inflates past the
// limit (a decompression bomb), and an IEND cut short or with a wrong CRC.
// Image data is skipped, not read.
bool Skip(IStream& stream, int64_t bytes) {
  LARGE_INTEGER move;
  move.QuadPart = bytes;
  return SUCCEEDED(stream.Seek(move, STREAM_SEEK_CUR, nullptr));
}

void ScanPngChunks(const std::string& path, IStream& file) {
  for (;;) {
    uint8_t header[8];
    if (ReadStream(file, header, sizeof header) != sizeof header) return;  // the codec names the fault
    const uint32_t length = BigEndian(header);
    const std::string type(reinterpret_cast<const char*>(header) + 4, 4);
    if (type == "IEND" && length == 0) {
      uint8_t crc[4];
      if (ReadStream(file, crc, sizeof crc) != sizeof crc) throw HostError(path + ": truncated: the file ends inside IEND");
      if (BigEndian(crc) != crc32(0, header + 4, 4)) throw HostError(path + ": damaged: CRC mismatch in IEND");
      return;
    }
    if ((type == "iCCP" || type == "zTXt" || type == "iTXt") && length > 0) {
      if (length > kMetadataChunkLimit) throw HostError(MetadataPastLimit(path, type));
      std::vector<uint8_t> body(length);
      if (ReadStream(file, body.data(), body.size()) != body.size()) return;
      const std::size_t at = CompressedStart(type, body);
      if (at <= body.size()) {
        try {
          Inflate(body.data() + at, body.size() - at, type.c_str());
        } catch (const ChunkPastLimit&) {
          throw HostError(MetadataPastLimit(path, type));
        }
      }
      if (!Skip(file, 4)) return;
    } else if (!Skip(file, static_cast<int64_t>(length) + 4)) {
      return;
    }
  }
}

// Tells PNG from JPEG by the first bytes, as the Linux readers do, and
// leaves `file` at its start again.
Signature Sniff(const std::string& path, IStream& file) {
  uint8_t head[26] = {};
  const std::size_t n = ReadStream(file, head, sizeof head);
  const auto rewind = [&] {
    if (FAILED(file.Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr))) throw HostError("cannot read " + path);
  };
  switch (KindOf(head, n)) {
    case FileKind::kPng:
      if (n < sizeof head) throw HostError(path + ": truncated");
      if (std::memcmp(head + 12, "IHDR", 4) != 0) throw HostError(path + ": damaged: no IHDR");
      rewind();
      if (!Skip(file, 8)) throw HostError("cannot read " + path);
      ScanPngChunks(path, file);
      rewind();
      return {Container::kPng, head[24], head[25]};
    case FileKind::kJpeg:
      rewind();
      return {Container::kJpeg};
    default:
      throw HostError(NeitherPngNorJpeg(path));
  }
}

class WicReader : public ImageReader {
 public:
  explicit WicReader(const std::string& path) : path_(InputName(path)) {
    // Opened by huehost, not by WIC, so that the output may replace it.
    input_ = OpenInputStream(path);
    IStream* const stream = input_.Get();
    const Signature signature = Sniff(path_, *stream);
    const bool png = signature.container == Container::kPng;
    const char* kind = png ? "PNG" : "JPEG";
    factory_ = Factory();

    ComPtr<IWICBitmapDecoder> decoder;
    HRESULT result = factory_->CreateDecoder(png ? GUID_ContainerFormatPng : GUID_ContainerFormatJpeg, nullptr, &decoder);
    if (FAILED(result)) throw HostError(std::string("no ") + kind + " decoder in this system (" + Hex(result) + ")");
    // Caching the metadata on load makes Wine's PNG decoder walk every chunk
    // up to IEND when the frame is taken, so a file without one fails there.
    result = decoder->Initialize(stream, WICDecodeMetadataCacheOnLoad);
    if (SUCCEEDED(result)) result = decoder->GetFrame(0, &frame_);
    if (FAILED(result)) throw DecodeError(std::string("the system's ") + kind + " decoder refuses it", result);

    UINT width = 0, height = 0;
    WICPixelFormatGUID pixels{};
    result = frame_->GetSize(&width, &height);
    if (SUCCEEDED(result)) result = frame_->GetPixelFormat(&pixels);
    if (FAILED(result)) throw DecodeError(std::string("the system's ") + kind + " decoder refuses it", result);
    format_.width = width;
    format_.height = height;
    format_.channels = Channels(signature, pixels);
    reduced_from_16_bits_ = signature.png_depth == 16;

    // Rows come straight from the decoder when it gives them as they are
    // handed out (grey, BGR or BGRA); else as BGRA, the one format Wine's
    // converter makes from every other, packed per band.
    static const WICPixelFormatGUID* const kDirect[5] = {
        nullptr, &GUID_WICPixelFormat8bppGray, nullptr, &GUID_WICPixelFormat24bppBGR, &GUID_WICPixelFormat32bppBGRA};
    const WICPixelFormatGUID* direct = kDirect[format_.channels];
    if (direct && pixels == *direct) {
      source_ = frame_;
    } else if (pixels == GUID_WICPixelFormat32bppBGRA) {
      source_ = frame_;
      packed_ = true;
    } else {
      ComPtr<IWICFormatConverter> converter;
      result = factory_->CreateFormatConverter(&converter);
      if (SUCCEEDED(result)) {
        result = converter->Initialize(frame_.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                       0.0, WICBitmapPaletteTypeCustom);
      }
      if (FAILED(result)) throw HostError(path_ + ": cannot convert its pixels to 8 bits (" + Hex(result) + ")");
      source_ = converter;
      packed_ = true;
    }
    ReadMetadata(png);
    if (!png && IsCmykProfile(metadata_.icc_profile)) {
      // The decoder hands out RGB, which that profile would mislabel.
      metadata_.icc_profile.clear();
      metadata_.icc_name.clear();
      dropped_cmyk_profile_ = true;
    }
  }

  ~WicReader() override {
    source_.Reset();
    frame_.Reset();
    if (input_) CloseInputStream(*input_.Get());
  }

  void ReadRows(uint8_t* rows, std::size_t stride, uint32_t count) override {
    if (count > format_.height - next_row_) throw HostError(path_ + ": read past the last row");
    if (count == 0) return;
    EnterCom();
    const WICRect band = {0, static_cast<INT>(next_row_), static_cast<INT>(format_.width), static_cast<INT>(count)};
    HRESULT result;
    if (packed_) {
      const std::size_t bgra_row = static_cast<std::size_t>(format_.width) * 4;
      bgra_.resize(bgra_row * count);
      result = source_->CopyPixels(&band, static_cast<UINT>(bgra_row), static_cast<UINT>(bgra_.size()), bgra_.data());
      for (uint32_t y = 0; SUCCEEDED(result) && y < count; ++y) Pack(bgra_.data() + y * bgra_row, rows + y * stride);
    } else {
      const std::size_t size = stride * (count - 1) + format_.row_bytes();
      result = source_->CopyPixels(&band, static_cast<UINT>(stride), static_cast<UINT>(size), rows);
    }
    if (FAILED(result)) {
      throw DecodeError("rows " + std::to_string(next_row_) + " to " + std::to_string(next_row_ + count - 1) +
                            " do not decode",
                        result);
    }
    next_row_ += count;
  }

  // WIC has read and checked what it needs of the file by the time the
  // frame opens; there is no separate tail to check.
  void Finish() override {}

 private:
  // The codecs name no fault but running out of memory, which a 32-bit
  // process meets first: Wine's decoders hold the whole decoded image.
  HostError DecodeError(const std::string& what, HRESULT result) const {
    if (result == E_OUTOFMEMORY) {
      return HostError(path_ + ": does not fit in memory (" + Hex(result) + ")");
    }
    return HostError(path_ + ": damaged: " + what + " (" + Hex(result) + ")");
  }

  // The channels the file holds, from the IHDR colour type for PNG (WIC
  // decodes grey+alpha as BGRA) with alpha added where the decoder found a
  // tRNS chunk (Wine makes 8-bit grey with tRNS a palette with alpha, RGB
  // with tRNS BGRA); for JPEG from the decoded format.
  int Channels(const Signature& signature, const WICPixelFormatGUID& pixels) const {
    if (signature.container == Container::kJpeg) return pixels == GUID_WICPixelFormat8bppGray ? 1 : 3;
    const bool alpha = pixels == GUID_WICPixelFormat32bppBGRA || pixels == GUID_WICPixelFormat32bppRGBA ||
                       pixels == GUID_WICPixelFormat64bppRGBA || PaletteHasAlpha();
    switch (signature.png_type) {
      case 0: return alpha ? 2 : 1;
      case 4: return 2;
      case 2: return alpha ? 4 : 3;
      case 6: return 4;
      case 3: return alpha ? 4 : 3;
      default: throw HostError(path_ + ": damaged: unknown PNG colour type " + std::to_string(signature.png_type));
    }
  }

  // One BGRA row as the channels handed out; grey is the blue of a grey BGRA.
  void Pack(const uint8_t* from, uint8_t* to) const {
    const int channels = format_.channels;
    for (uint32_t x = 0; x < format_.width; ++x, from += 4, to += channels) {
      switch (channels) {
        case 1: to[0] = from[0]; break;
        case 2: to[0] = from[0], to[1] = from[3]; break;
        case 3: to[0] = from[0], to[1] = from[1], to[2] = from[2]; break;
        default: std::memcpy(to, from, 4); break;
      }
    }
  }

  bool PaletteHasAlpha() const {
    ComPtr<IWICPalette> palette;
    BOOL alpha = FALSE;
    if (SUCCEEDED(factory_->CreatePalette(&palette)) && SUCCEEDED(frame_->CopyPalette(palette.Get()))) {
      palette->HasAlpha(&alpha);
    }
    return alpha != FALSE;
  }

  void ReadMetadata(bool png) {
    UINT contexts = 0;
    if (SUCCEEDED(frame_->GetColorContexts(0, nullptr, &contexts)) && contexts > 0) {
      std::vector<ComPtr<IWICColorContext>> owned(contexts);
      std::vector<IWICColorContext*> list(contexts);
      for (UINT i = 0; i < contexts; ++i) {
        factory_->CreateColorContext(&owned[i]);
        list[i] = owned[i].Get();
      }
      if (SUCCEEDED(frame_->GetColorContexts(contexts, list.data(), &contexts))) {
        for (UINT i = 0; i < contexts && metadata_.icc_profile.empty(); ++i) {
          WICColorContextType type;
          UINT size = 0;
          if (list[i] && SUCCEEDED(list[i]->GetType(&type)) && type == WICColorContextProfile &&
              SUCCEEDED(list[i]->GetProfileBytes(0, nullptr, &size)) && size > 0) {
            metadata_.icc_profile.resize(size);
            if (FAILED(list[i]->GetProfileBytes(size, metadata_.icc_profile.data(), &size))) {
              metadata_.icc_profile.clear();
            }
          }
        }
      }
    }
    // WIC gives resolution in dots per inch, 96 when the file states none
    // (no PNG pHYs, no JPEG JFIF density).
    double x_dpi = 0, y_dpi = 0;
    if (SUCCEEDED(frame_->GetResolution(&x_dpi, &y_dpi)) && x_dpi > 0 && y_dpi > 0 &&
        !(x_dpi == 96.0 && y_dpi == 96.0)) {
      ImageMetadata::Density density;
      density.x = static_cast<uint32_t>(std::lround(x_dpi / 0.0254));
      density.y = static_cast<uint32_t>(std::lround(y_dpi / 0.0254));
      density.per_metre = true;
      metadata_.density = density;
    }
    if (!png) return;

    ComPtr<IWICMetadataBlockReader> blocks;
    UINT count = 0;
    if (FAILED(frame_.As(&blocks)) || FAILED(blocks->GetCount(&count))) return;
    try {
      for (UINT i = 0; i < count; ++i) {
        ComPtr<IWICMetadataReader> block;
        if (SUCCEEDED(blocks->GetReaderByIndex(i, &block))) AddBlock(*block.Get(), metadata_);
      }
    } catch (const ChunkPastLimit& chunk) {
      throw HostError(MetadataPastLimit(path_, chunk.type));
    }
    if (metadata_.icc_profile.empty()) metadata_.icc_name.clear();
  }

  std::string path_;
  ComPtr<IStream> input_;  // closed by hand, once the codec's objects are released
  ComPtr<IWICImagingFactory> factory_;
  ComPtr<IWICBitmapFrameDecode> frame_;
  ComPtr<IWICBitmapSource> source_;
  bool packed_ = false;  // source_ gives BGRA, packed by ReadRows
  std::vector<uint8_t> bgra_;
  uint32_t next_row_ = 0;
};

}  // namespace

std::unique_ptr<ImageReader> OpenImage(const std::string& path) { return std::make_unique<WicReader>(path); }

}  // namespace huehost
